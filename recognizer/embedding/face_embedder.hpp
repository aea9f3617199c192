// The 128-number face embedding: a small residual network, built layer by layer
// in OpenCV's DNN module from the published weights. A face goes in as 150 x 150
// RGB; faces of one person come out close together (Euclidean distance).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "recognizer/embedding/embedding_weights.hpp"

inline constexpr int kEmbeddingSide = 150;
inline constexpr int kEmbeddingSize = 128;
using FaceEmbedding = std::array<float, kEmbeddingSize>;

// The network's layer weights as the DNN module takes them (each convolution
// folded with its scale and shift), made once from the published tensors. A
// network reads them as they are and never writes them, so that every network
// built from one set shares it: a network of its own then costs a worker a few
// MB of buffers instead of the 24 MB of weights.
struct NetworkBlobs {
  std::map<std::string, std::vector<cv::Mat>> layers;
};

// Owns one network; not shared between threads (each worker builds its own).
class FaceEmbedder {
 public:
  // Throws std::runtime_error when a tensor the network needs is missing or of
  // the wrong shape.
  explicit FaceEmbedder(const EmbeddingWeights& weights);
  // A network over the blobs of another (blobs()), sharing them.
  explicit FaceEmbedder(std::shared_ptr<const NetworkBlobs> blobs);

  std::shared_ptr<const NetworkBlobs> blobs() const { return blobs_; }

  // One embedding per face, in order, the faces run through the network as one
  // batch. Every face must be 150 x 150, 8-bit RGB (std::invalid_argument).
  std::vector<FaceEmbedding> embedFaces(const std::vector<cv::Mat>& faces150x150rgb);

 private:
  void build(const EmbeddingWeights* weights, NetworkBlobs& blobs);

  std::shared_ptr<const NetworkBlobs> blobs_;
  cv::dnn::Net net_;
};
