/*
 * Each embedFaces call borrows one network for its batch and gives it back, also when the run
 * throws. An idle network is taken first, then a new one is built, and at the limit the caller
 * waits. mutex_ guards the idle list and built_, but is free while networks are built or run.
 */
#include "recognizer/embedding/network_pool.hpp"

#include <algorithm>
#include <utility>

// Rounds up: 5 workers give (5 + 3) / 4 = 2.
int networksForWorkers(int workers) { return std::max(1, (workers + kWorkersPerNetwork - 1) / kWorkersPerNetwork); }

NetworkPool::NetworkPool(std::shared_ptr<const NetworkBlobs> blobs, int most)
    : blobs_(std::move(blobs)), most_(std::max(1, most)) {}

int NetworkPool::built() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return built_;
}

std::unique_ptr<FaceEmbedder> NetworkPool::borrow() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (networks_.empty() && built_ < most_) {
    // Counted before unlocking, so that threads building at once cannot together pass most_.
    built_++;
    lock.unlock();
    try {
      return std::make_unique<FaceEmbedder>(blobs_);
    } catch (...) {
      std::lock_guard<std::mutex> relock(mutex_);
      built_--;
      throw;
    }
  }
  idle_.wait(lock, [this] { return !networks_.empty(); });
  std::unique_ptr<FaceEmbedder> network = std::move(networks_.back());
  networks_.pop_back();
  return network;
}

void NetworkPool::giveBack(std::unique_ptr<FaceEmbedder> network) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    networks_.push_back(std::move(network));
  }
  idle_.notify_one();
}

std::vector<FaceEmbedding> NetworkPool::embedFaces(const std::vector<cv::Mat>& faces150x150rgb) {
  if (faces150x150rgb.empty()) return {};
  std::unique_ptr<FaceEmbedder> network = borrow();
  std::vector<FaceEmbedding> embedded;
  try {
    embedded = network->embedFaces(faces150x150rgb);
  } catch (...) {
    giveBack(std::move(network));
    throw;
  }
  giveBack(std::move(network));
  return embedded;
}
