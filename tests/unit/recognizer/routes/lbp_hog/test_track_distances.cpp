// The lbp-hog route's pooled naming of a track's faces: the mean distances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/routes/lbp_hog/lbp_hog_route.hpp"

namespace {

DistanceEvidence distant(std::vector<double> distances) {
  DistanceEvidence face;
  face.distances = std::move(distances);
  return face;
}

PooledName pooledDistances(const std::vector<DistanceEvidence>& faces, double threshold) {
  DistancePool track({"ada", "boris", "chen"}, threshold);
  for (const DistanceEvidence& face : faces) track.add(face);
  return track.decide();
}

}  // namespace

// The lbp-hog route pools distances: the mean distance to each person names
// the track, so one face nearer boris does not; the route's test runs once, on
// the mean nearest over the mean second nearest.
TEST(TrackEvidence, DescriptorRouteTestsTheTracksMeanDistancesOnce) {
  const std::vector<DistanceEvidence> track = {
      distant({1.0, 3.0, 4.0}),
      distant({2.5, 2.0, 4.0}),  // this face alone is boris's
      distant({1.5, 3.0, 4.0}),
  };
  PooledName answered = pooledDistances(track, -1);
  EXPECT_EQ(answered.name, "ada");
  EXPECT_FALSE(answered.score);
  PooledName judged = pooledDistances(track, 0.7);
  EXPECT_EQ(judged.name, "ada");
  EXPECT_DOUBLE_EQ(*judged.score, (5.0 / 3) / (8.0 / 3));  // means 5/3, 8/3, 4
  EXPECT_EQ(pooledDistances(track, 0.6).name, "none");
  // A stranger near nobody in particular: every face's nearest is far from its second.
  EXPECT_EQ(pooledDistances({distant({2.0, 2.2, 2.4}), distant({2.3, 2.0, 2.4})}, 0.7).name, "none");
  EXPECT_EQ(pooledDistances({}, 0.7).name, "none");
}
