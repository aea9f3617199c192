// The 128-number face embedding: a small residual network, built layer by layer
// in OpenCV's DNN module from the published weights. A face goes in as 150 x 150
// RGB; faces of one person come out close together (Euclidean distance).
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "recognizer/embedding/embedding_weights.hpp"

inline constexpr int kEmbeddingSide = 150;
inline constexpr int kEmbeddingSize = 128;
using FaceEmbedding = std::array<float, kEmbeddingSize>;

// Owns one network; not shared between threads (each worker builds its own).
class FaceEmbedder {
 public:
  // Throws std::runtime_error when a tensor the network needs is missing or of
  // the wrong shape.
  explicit FaceEmbedder(const EmbeddingWeights& weights);

  // One embedding per face, in order, the faces run through the network as one
  // batch. Every face must be 150 x 150, 8-bit RGB (std::invalid_argument).
  std::vector<FaceEmbedding> embedFaces(const std::vector<cv::Mat>& faces150x150rgb);

 private:
  cv::dnn::Net net_;
};
