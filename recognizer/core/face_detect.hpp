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
inline const std::vector<cv::Scalar>& faceColors() {
  static const std::vector<cv::Scalar> colors = {
      cv::Scalar(255, 0, 0, 0),   cv::Scalar(255, 128, 0, 0), cv::Scalar(255, 255, 0, 0),
      cv::Scalar(0, 255, 0, 0),   cv::Scalar(0, 128, 255, 0), cv::Scalar(0, 255, 255, 0),
      cv::Scalar(0, 0, 255, 0),   cv::Scalar(255, 0, 255, 0)};
  return colors;
}

// Draws the circle of each face into `img`, then cuts the face out: the crop of
// face i holds its own circle and the parts of earlier circles that reach into
// it, never a later one (each crop is resized into a new image at once).
// Requires: every rectangle lies inside `img`.
inline std::vector<cv::Mat> markAndCrop(cv::Mat& img, const std::vector<cv::Rect>& faces) {
  const std::vector<cv::Scalar>& colors = faceColors();
  std::vector<cv::Mat> detections;
  int i = 0;
  for (const cv::Rect& r : faces) {
    FaceMarker marker = faceMarker(r);
    cv::Scalar color = colors[i % 8];
    cv::circle(img, marker.center, marker.radius, color, 3, cv::LINE_8, 0);
    cv::Mat cropped = img(r);
    cv::Mat resized;
    cv::resize(cropped, resized, cv::Size(kCropSize, kCropSize), 0, 0, cv::INTER_CUBIC);
    detections.push_back(resized);
    i++;
  }
  return detections;
}

// The image the detector searches: the frame in equalised gray at its own size
// (no down-scaling, so rectangles are in frame coordinates).
inline cv::Mat detectorImage(const cv::Mat& img) {
  cv::Mat gray;
  cv::Mat smallImg(cvRound(img.rows), cvRound(img.cols), CV_8UC1);
  cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
  cv::resize(gray, smallImg, smallImg.size(), 0, 0, cv::INTER_LINEAR);
  cv::equalizeHist(smallImg, smallImg);
  return smallImg;
}

inline std::vector<cv::Rect> detectFaces(const cv::Mat& smallImg, cv::CascadeClassifier& cascade) {
  std::vector<cv::Rect> faces;
  if (cascade.empty()) return faces;  // detectMultiScale asserts on an empty cascade
  cascade.detectMultiScale(smallImg, faces, 1.1, 2, cv::CASCADE_SCALE_IMAGE, cv::Size(30, 30));
  return faces;
}

// The face rectangles of a three- or four-channel 8-bit frame.
inline std::vector<cv::Rect> findFaces(const cv::Mat& img, cv::CascadeClassifier& cascade) {
  if (cascade.empty()) return {};
  return detectFaces(detectorImage(img), cascade);
}

// Whether `img` is a frame the detector can search; an 8-bit gray frame is
// made three-channel in place first, so that its crops suit the classifier.
inline bool toSearchableFrame(cv::Mat& img) {
  if (img.empty() || img.depth() != CV_8U) return false;
  if (img.channels() == 1) {
    cv::Mat bgr;
    cv::cvtColor(img, bgr, cv::COLOR_GRAY2BGR);
    img = bgr;
  }
  return img.channels() == 3 || img.channels() == 4;
}

// One frame's faces: the rectangles in the detector's order and one crop per
// rectangle, in the same order.
struct FrameDetections {
  std::vector<cv::Rect> faces;
  std::vector<cv::Mat> detections;
};

// detectAndDraw's work without its line: finds, marks and crops the faces of
// `img`. Touches nothing but `img` and `cascade`, so frames searched with a
// cascade each may run side by side.
inline FrameDetections findMarkAndCrop(cv::Mat& img, cv::CascadeClassifier& cascade) {
  FrameDetections found;
  if (!toSearchableFrame(img)) return found;
  found.faces = findFaces(img, cascade);
  found.detections = markAndCrop(img, found.faces);
  return found;
}

inline std::vector<cv::Mat> detectAndDraw(cv::Mat& img, cv::CascadeClassifier& cascade) {
  std::vector<cv::Mat> detections = findMarkAndCrop(img, cascade).detections;
  std::printf("done detecting.\n");
  return detections;
}
