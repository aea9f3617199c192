// Stranger ids from drawn looks: points of a plane standing for the 128
// numbers, each person a centre with the track's own wobble around it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "recognizer/strangers/stranger_clusters.hpp"

namespace {

cv::Mat look(double x, double y) { return (cv::Mat_<float>(1, 2) << static_cast<float>(x), static_cast<float>(y)); }

// The people of the drawings, 1 apart (far beyond the join), and a wobble
// well inside it.
const cv::Mat kAnn = look(0, 0), kBob = look(1, 0), kCid = look(0, 1);
cv::Mat wobbled(const cv::Mat& person, double dx, double dy) {
  return person + look(dx, dy);
}

}  // namespace

TEST(StrangerClusters, DrawnTracksGetOneIdPerPerson) {
  struct Case {
    std::string what;
    std::vector<cv::Mat> tracks;  // as they end
    std::vector<int> ids;
  } cases[] = {
      // Ann and Bob cross: the tracker ends both tracks where their boxes meet
      // and starts two new ones after; Ann comes back later.
      {"two strangers crossing, one coming back",
       {wobbled(kAnn, 0.02, 0), wobbled(kBob, -0.03, 0.01), wobbled(kBob, 0.01, -0.02), wobbled(kAnn, -0.01, 0.03),
        wobbled(kAnn, 0.05, -0.04)},
       {1, 2, 2, 1, 1}},
      {"a third person between them, far from both", {kAnn, kBob, look(0.5, 0), kCid}, {1, 2, 3, 4}},
      // The centroid moves with the looks it holds: a look that is nearer the
      // drifted centroid than the first look joins.
      {"a look within the join of the centroid, beyond it of the first look",
       {look(0, 0), look(0.3, 0), look(0.45, 0)},
       {1, 1, 1}},
      {"just beyond the join is a new stranger", {look(0, 0), look(kStrangerJoin + 0.01, 0)}, {1, 2}},
      {"a look exactly between two strangers takes the lower id", {look(0, 0), look(0.6, 0), look(0.3, 0)}, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StrangerClusters clusters;
    std::vector<int> ids;
    for (const cv::Mat& track : c.tracks) ids.push_back(clusters.assign(track));
    EXPECT_EQ(ids, c.ids);
  }
}

// A gallery read back gives its ids to the clusters: a new look joins them,
// and a new stranger is numbered past every id ever given, also one whose
// looks are gone.
TEST(StrangerClusters, IdsReadBackAreJoinedAndNeverGivenAgain) {
  StrangerClusters clusters;
  clusters.add(4, kAnn);
  clusters.add(2, kBob);
  clusters.reserve(7);
  EXPECT_EQ(clusters.assign(wobbled(kBob, 0.02, 0.02)), 2);
  EXPECT_EQ(clusters.assign(kCid), 8);
  EXPECT_EQ(clusters.highestId(), 8);
  EXPECT_EQ(clusters.strangers(), 3);
  NearestStranger nearest = clusters.nearest(wobbled(kAnn, 0.1, 0));
  EXPECT_EQ(nearest.id, 4);
  EXPECT_NEAR(nearest.distance, 0.1, 1e-6);
  EXPECT_TRUE(StrangerClusters().centroid(1).empty());
}

// "Within the join distance" holds its bound: a look exactly that far from a
// stranger's centroid joins it; one a hair farther founds a new stranger.
TEST(StrangerClusters, ALookExactlyAtTheJoinDistanceJoins) {
  for (const auto& [x, id] : {std::make_pair(0.5, 1), std::make_pair(0.5 + 1e-6, 2)}) {
    StrangerClusters clusters(0.5);
    ASSERT_EQ(clusters.assign(kAnn), 1);
    EXPECT_EQ(clusters.assign(look(x, 0)), id) << x;
  }
}
