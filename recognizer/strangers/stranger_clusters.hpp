// Strangers as identities (--strangers): the tracks no known person was named
// in, grouped into stranger 1, 2, ... by how their faces look. A track's look
// is the mean of its faces' embeddings (the embedding route's track pool);
// each stranger is the centroid of the looks given their id. Tracks come one
// at a time, as they end: a look joins the stranger whose centroid lies
// nearest, when that is within the join distance, else it founds a new one,
// numbered one past the highest id ever given. Ties go to the lower id.
//
// The join distance, kStrangerJoin, is calibrated so that no stranger holds
// two people on the splits of bench_stranger_clusters (docs/results.md,
// "Strangers as identities"): ORL and Yale A people, their faces under light
// that changes from frame to frame and, for Yale, from side to side.
//
// Requires: looks of one kind (the same network and cut), 1 x D CV_32F.
// Ensures: the same looks in the same order give the same ids, whatever
// thread or process adds them.
#pragma once

#include <map>
#include <vector>

#include <opencv2/core.hpp>

inline constexpr double kStrangerJoin = 0.32;

struct NearestStranger {
  int id = 0;             // 0: none
  double distance = -1;   // to its centroid; -1 without any stranger
};

class StrangerClusters {
 public:
  explicit StrangerClusters(double join = kStrangerJoin) : join_(join) {}

  double join() const { return join_; }

  // A look already given `id` (a gallery read back); ids up to `id` are taken.
  void add(int id, const cv::Mat& look);
  // An id given once, whose looks are gone (a track named again since): never given again.
  void reserve(int id);

  NearestStranger nearest(const cv::Mat& look) const;
  // The stranger the look joins, or a new one; the look is added to it.
  int assign(const cv::Mat& look);

  int highestId() const { return highest_; }
  int strangers() const { return static_cast<int>(sums_.size()); }
  // The centroid of stranger `id` (empty when it holds no look).
  cv::Mat centroid(int id) const;

 private:
  struct Sum {
    cv::Mat total;  // 1 x D CV_64F
    long long looks = 0;
  };
  double join_;
  std::map<int, Sum> sums_;
  int highest_ = 0;
};
