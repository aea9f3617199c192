/*
 * Keeps a sum and a count of looks for each stranger id, so a centroid is their quotient and a new
 * look is placed by its Euclidean distance to the centroids.
 */
#include "recognizer/strangers/stranger_clusters.hpp"

#include <algorithm>

namespace {

cv::Mat wide(const cv::Mat& look) {
  cv::Mat row;
  look.reshape(1, 1).convertTo(row, CV_64F);
  return row;
}

}  // namespace

void StrangerClusters::add(int id, const cv::Mat& look) {
  reserve(id);
  Sum& sum = sums_[id];
  if (sum.looks++ == 0) sum.total = wide(look);
  else sum.total += wide(look);
}

void StrangerClusters::reserve(int id) { highest_ = std::max(highest_, id); }

cv::Mat StrangerClusters::centroid(int id) const {
  auto found = sums_.find(id);
  if (found == sums_.end() || found->second.looks == 0) return cv::Mat();
  return found->second.total / static_cast<double>(found->second.looks);
}

NearestStranger StrangerClusters::nearest(const cv::Mat& look) const {
  NearestStranger best;
  const cv::Mat at = wide(look);
  for (const auto& [id, sum] : sums_) {  // in id order: a tie keeps the lower id
    const double d = cv::norm(at, sum.total / static_cast<double>(sum.looks));
    // The id test lets the first stranger in: `distance` starts at -1, and no norm is below that.
    if (best.id == 0 || d < best.distance) best = {id, d};
  }
  return best;
}

int StrangerClusters::assign(const cv::Mat& look) {
  NearestStranger found = nearest(look);
  // With a join of 0.32 and highest id 4, a look 0.30 away joins; one 0.35 away founds stranger 5.
  const int id = found.id != 0 && found.distance <= join_ ? found.id : highest_ + 1;
  add(id, look);
  return id;
}
