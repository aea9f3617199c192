// The faces the embedding network is checked on, made the same way by the tool
// that writes them for the reference run (make_embedding_faces) and by the
// tests that compare against its numbers: synthetic demo people drawn straight
// at 150 x 150, and ORL photos (92 x 112, grey) padded to a square and resized.
#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "testing/synthetic_face.hpp"

// Demo person `person` facing the camera, as 150 x 150 BGR.
inline cv::Mat syntheticEmbeddingFace(size_t person) {
  cv::Mat frame(150, 150, CV_8UC3, cv::Scalar(150, 160, 165));
  FacePose pose;
  pose.centre = {75, 68};
  pose.width = 96;
  renderFace(frame, demoPeople().at(person), pose);
  return frame;
}

// An ORL photo, black bars left and right to a square, resized to 150 x 150
// BGR; an empty Mat when the file cannot be read.
inline cv::Mat orlEmbeddingFace(const std::string& path) {
  cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (grey.empty()) return grey;
  int side = std::max(grey.cols, grey.rows);
  cv::Mat square;
  cv::copyMakeBorder(grey, square, (side - grey.rows) / 2, side - grey.rows - (side - grey.rows) / 2,
                     (side - grey.cols) / 2, side - grey.cols - (side - grey.cols) / 2, cv::BORDER_CONSTANT,
                     cv::Scalar(0));
  cv::Mat face;
  cv::resize(square, face, cv::Size(150, 150), 0, 0, cv::INTER_LINEAR);
  cv::cvtColor(face, face, cv::COLOR_GRAY2BGR);
  return face;
}
