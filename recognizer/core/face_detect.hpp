// Frame face detection: finds the faces of one video frame with the Haar cascade,
// marks each with a circle drawn into the frame, and returns each face cut out
// (circle included) at 40 x 40.
//
// Requires: a loaded cascade (an empty one finds nothing). The frame is 8-bit
// with three (or four) channels in blue-green-red order, as a video capture
// delivers it; an 8-bit gray frame is first turned into a three-channel one in
// place, and a frame of any other type is searched for nothing.
// Ensures: one crop per face, in the detector's order; every crop is 40 x 40 with
// the frame's channels and owns its pixels, so it outlives the frame. Prints
// "done detecting." once per call.
#pragma once

#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

constexpr int kCropSize = 40;

struct FaceMarker {
  cv::Point center;
  int radius;
};

// The circle around a face: centred in its rectangle, radius a quarter of
// width plus height (added as integers first). cvRound rounds halves to even.
inline FaceMarker faceMarker(const cv::Rect& r) {
  FaceMarker marker;
  marker.center = cv::Point(cvRound(r.x + r.width * 0.5), cvRound(r.y + r.height * 0.5));
  marker.radius = cvRound((r.width + r.height) * 0.25);
  return marker;
}

// Marker colours in blue-green-red order, built on first use and kept.
const std::vector<cv::Scalar>& faceColors();

// Draws the circle of each face into `img`, then cuts the face out: the crop of
// face i holds its own circle and the parts of earlier circles that reach into
// it, never a later one (each crop is resized into a new image at once).
// Requires: every rectangle lies inside `img`.
// `interpolation`: how each face is brought to 40 x 40 (the designed INTER_CUBIC, or INTER_AREA).
std::vector<cv::Mat> markAndCrop(cv::Mat& img, const std::vector<cv::Rect>& faces,
                                 int interpolation = cv::INTER_CUBIC);

// The image the detector searches: the frame in equalised gray at its own size
// (no down-scaling, so rectangles are in frame coordinates).
cv::Mat detectorImage(const cv::Mat& img);

std::vector<cv::Rect> detectFaces(const cv::Mat& smallImg, cv::CascadeClassifier& cascade);

// The face rectangles of a three- or four-channel 8-bit frame.
std::vector<cv::Rect> findFaces(const cv::Mat& img, cv::CascadeClassifier& cascade);

// Whether `img` is a frame the detector can search; an 8-bit gray frame is
// made three-channel in place first, so that its crops suit the classifier.
bool toSearchableFrame(cv::Mat& img);

// One frame's faces: the rectangles in the detector's order and one crop per
// rectangle, in the same order.
struct FrameDetections {
  std::vector<cv::Rect> faces;
  std::vector<cv::Mat> detections;
};

// detectAndDraw's work without its line: finds, marks and crops the faces of
// `img`. Touches nothing but `img` and `cascade`, so frames searched with a
// cascade each may run side by side.
FrameDetections findMarkAndCrop(cv::Mat& img, cv::CascadeClassifier& cascade);

std::vector<cv::Mat> detectAndDraw(cv::Mat& img, cv::CascadeClassifier& cascade);
