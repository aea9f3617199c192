// A face crop of a dataset photo, made the way lorvex makes one from a video frame
// that shows this single photo: the photo is scaled and centred on a black canvas,
// lorvex's own detector (face_detect.hpp) searches it, and the detection on the
// photo is marked and cut out as the frame's first face (blue circle, 40 x 40).
//
// Requires: `photo` is 8-bit BGR; `cascade` is loaded.
// Ensures: an empty Mat when no detection has its centre on the photo; otherwise
// the crop of the largest such detection.
#pragma once

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "recognizer/core/face_detect.hpp"

struct CanvasPhoto {
  cv::Mat canvas;  // 8-bit BGR
  cv::Rect photo;  // where the scaled photo lies on the canvas
};

// The canvas is at least 640 x 480 and 1.5 times the scaled photo, so that the
// cascade sees a dark border all round (ORL's own background is dark).
inline CanvasPhoto placeOnBlackCanvas(const cv::Mat& photo, double scale) {
  cv::Mat scaled;
  cv::resize(photo, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR);
  int width = std::max(640, cvRound(scaled.cols * 1.5));
  int height = std::max(480, cvRound(scaled.rows * 1.5));
  CanvasPhoto placed;
  placed.canvas = cv::Mat::zeros(height, width, CV_8UC3);
  placed.photo = cv::Rect((width - scaled.cols) / 2, (height - scaled.rows) / 2, scaled.cols, scaled.rows);
  scaled.copyTo(placed.canvas(placed.photo));
  return placed;
}

// `interpolation`: how the face is brought to 40 x 40, as lorvex --resize does.
inline cv::Mat canvasFaceCrop(const cv::Mat& photo, double scale, cv::CascadeClassifier& cascade,
                              bool drawMarker, int interpolation = cv::INTER_CUBIC) {
  CanvasPhoto placed = placeOnBlackCanvas(photo, scale);
  const cv::Rect* best = nullptr;
  std::vector<cv::Rect> faces = findFaces(placed.canvas, cascade);
  for (const cv::Rect& r : faces) {
    cv::Point center(r.x + r.width / 2, r.y + r.height / 2);
    if (placed.photo.contains(center) && (!best || r.area() > best->area())) best = &r;
  }
  if (!best) return cv::Mat();
  if (drawMarker) return markAndCrop(placed.canvas, {*best}, interpolation)[0];
  cv::Mat resized;
  cv::resize(placed.canvas(*best), resized, cv::Size(kCropSize, kCropSize), 0, 0, interpolation);
  return resized;
}
