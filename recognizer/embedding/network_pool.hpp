// Networks a run's frame workers share: a network's weights are shared already
// (NetworkBlobs), but each network keeps the buffers of every layer's output
// for its batch (some 4.6 MB for a frame's faces), and a frame's faces take it
// a few milliseconds against the frame's face search of 30 to 200, so a few
// networks serve many workers. A worker borrows an idle network for one
// frame's faces and gives it back; while every network is busy it waits.
// Networks are built as they are first needed, at most `most` of them.
//
// Ensures: the same faces give the same embeddings whichever network runs
// them, so every worker count gives the same answers. Safe to call from any
// number of threads.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/embedding/face_embedder.hpp"

// One network for every kWorkersPerNetwork frame workers, at least one.
inline constexpr int kWorkersPerNetwork = 4;
int networksForWorkers(int workers);

class NetworkPool {
 public:
  NetworkPool(std::shared_ptr<const NetworkBlobs> blobs, int most);

  // FaceEmbedder::embedFaces on a borrowed network.
  std::vector<FaceEmbedding> embedFaces(const std::vector<cv::Mat>& faces150x150rgb);

  int most() const { return most_; }
  // How many networks were built so far.
  int built() const;

 private:
  std::unique_ptr<FaceEmbedder> borrow();
  void giveBack(std::unique_ptr<FaceEmbedder> network);

  std::shared_ptr<const NetworkBlobs> blobs_;
  const int most_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::unique_ptr<FaceEmbedder>> networks_;  // the idle ones
  int built_ = 0;
};
