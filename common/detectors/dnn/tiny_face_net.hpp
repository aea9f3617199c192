// The tiny face detector of the face-api package (tiny_face_detector, a
// YOLO v2 head on a small depthwise-separable network: 9 layers, 193 k
// weights), rebuilt layer by layer in OpenCV's DNN module from the package's
// weights, and its short decode: a grid of 32-pixel cells, five anchor boxes a
// cell, each box's score and place, then the package's own overlap
// suppression (IoU 0.4, highest score first).
//
// The network is fully convolutional: it takes any picture whose sides are
// multiples of 32 (the package squares and resizes every picture first; here a
// frame is searched as it is), and answers rows x columns cells of 32 pixels.
// One net is used by one thread at a time.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "common/network_weights.hpp"

inline const char* const kTinyFaceWeightsFile = "tiny_face_detector_model.bin";
inline const char* const kTinyFaceManifestFile = "tiny_face_detector_model-weights_manifest.json";

constexpr int kTinyFaceCell = 32;  // pixels of the picture per output cell
constexpr int kTinyFaceAnchors = 5;

// A box the network found, in pixels of the picture it was given.
struct ScoredBox {
  cv::Rect2d box;
  double score = 0;
};

class TinyFaceNet {
 public:
  // Throws std::runtime_error when a tensor is missing or of the wrong shape.
  explicit TinyFaceNet(const NetworkWeights& weights);

  // The network's raw output for an 8-bit RGB picture whose sides are
  // multiples of 32: rows x columns x 25 floats in TensorFlow's order (cell by
  // cell, anchor by anchor: x, y, w, h, score), as a rows x (columns * 25) Mat.
  // Throws std::invalid_argument on another picture.
  cv::Mat forward(const cv::Mat& rgb);

  // The boxes of a raw output scoring above `minScore`, after the overlap
  // suppression, highest score first.
  static std::vector<ScoredBox> decode(const cv::Mat& raw, double minScore);

  std::vector<ScoredBox> detect(const cv::Mat& rgb, double minScore) { return decode(forward(rgb), minScore); }

 private:
  cv::dnn::Net net_;
};
