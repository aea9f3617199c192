// Following faces across frames: the tracker's links by overlap (crossing
// people, a face missed within the gap, one who leaves for longer and comes
// back) and the pooled naming of a track's faces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/routes/designed/track_naming.hpp"
#include "recognizer/routes/lbp_hog/lbp_hog_route.hpp"
#include "recognizer/video/tracks.hpp"

namespace {

cv::Rect faceAt(int x, int y, int width = 100) { return cv::Rect(x - width / 2, y - width / 2, width, width); }

// The tracks of every frame's rectangles, and every track that ended, in order.
struct Followed {
  std::vector<std::vector<int>> tracks;
  std::vector<int> ended;
};

Followed follow(const std::vector<std::vector<cv::Rect>>& frames, TrackSettings settings = {}) {
  FaceTracker tracker(settings);
  Followed followed;
  for (size_t f = 0; f < frames.size(); f++) {
    followed.tracks.push_back(tracker.follow(static_cast<int>(f), frames[f], followed.ended));
  }
  for (int id : tracker.endAll()) followed.ended.push_back(id);
  return followed;
}

}  // namespace

TEST(RectIou, OverlapOverUnion) {
  EXPECT_DOUBLE_EQ(rectIou(cv::Rect(0, 0, 10, 10), cv::Rect(0, 0, 10, 10)), 1.0);
  EXPECT_DOUBLE_EQ(rectIou(cv::Rect(0, 0, 10, 10), cv::Rect(5, 0, 10, 10)), 50.0 / 150.0);
  EXPECT_DOUBLE_EQ(rectIou(cv::Rect(0, 0, 10, 10), cv::Rect(10, 0, 10, 10)), 0.0);
  EXPECT_DOUBLE_EQ(rectIou(cv::Rect(), cv::Rect()), 0.0);
}

// Two faces walk towards each other and through each other's place: while they
// overlap, each still overlaps its own last rectangle more, so neither swaps.
TEST(FaceTracker, CrossingPeopleKeepTheirTracks) {
  std::vector<std::vector<cv::Rect>> frames;
  for (int f = 0; f <= 20; f++) frames.push_back({faceAt(100 + 20 * f, 200), faceAt(500 - 20 * f, 230)});
  Followed followed = follow(frames);
  for (size_t f = 0; f < frames.size(); f++) EXPECT_EQ(followed.tracks[f], (std::vector<int>{1, 2})) << "frame " << f;
  // The detector's order changes: the tracks follow the places, not the order.
  std::vector<std::vector<cv::Rect>> swapped = frames;
  for (size_t f = 10; f < swapped.size(); f++) std::swap(swapped[f][0], swapped[f][1]);
  followed = follow(swapped);
  EXPECT_EQ(followed.tracks[9], (std::vector<int>{1, 2}));
  EXPECT_EQ(followed.tracks[10], (std::vector<int>{2, 1}));
  EXPECT_EQ(followed.tracks[20], (std::vector<int>{2, 1}));
}

// A face missing for up to `gap` frames keeps its track; missing longer, it
// comes back as a new one, and the old track has ended before it.
TEST(FaceTracker, GapDecidesWhetherAReturningFaceContinues) {
  struct Case {
    int gap, missing;
    bool sameTrack;
  } cases[] = {{1, 1, true}, {1, 2, false}, {0, 1, false}, {3, 3, true}, {3, 4, false}};
  for (const Case& c : cases) {
    std::vector<std::vector<cv::Rect>> frames(3, {faceAt(200, 200)});
    for (int m = 0; m < c.missing; m++) frames.push_back({});
    frames.push_back({faceAt(205, 200)});
    Followed followed = follow(frames, {kDefaultTrackIou, c.gap});
    EXPECT_EQ(followed.tracks.back(), std::vector<int>{c.sameTrack ? 1 : 2}) << c.gap << " " << c.missing;
    EXPECT_EQ(followed.ended, c.sameTrack ? std::vector<int>{1} : (std::vector<int>{1, 2})) << c.gap;
  }
}

// One-to-one, best overlap first: two faces near one track's last place give
// the track to the nearer one and a new track to the other; a face that moved
// too far (overlap under the threshold) starts a new track.
TEST(FaceTracker, OneFacePerTrackBestOverlapFirst) {
  Followed followed = follow({{faceAt(200, 200)}, {faceAt(240, 200), faceAt(210, 200)}});
  EXPECT_EQ(followed.tracks[1], (std::vector<int>{2, 1}));
  followed = follow({{faceAt(200, 200)}, {faceAt(280, 200)}}, {0.3, 1});  // IoU 20/180
  EXPECT_EQ(followed.tracks[1], std::vector<int>{2});
  followed = follow({{faceAt(200, 200)}, {faceAt(280, 200)}}, {0.1, 1});
  EXPECT_EQ(followed.tracks[1], std::vector<int>{1});
}

namespace {

// A face's votes and, with a rule, its score for every person.
VoteEvidence voted(std::vector<int> votes, std::vector<double> scoreFor = {}) {
  VoteEvidence face;
  face.votes = std::move(votes);
  face.scoreFor = std::move(scoreFor);
  return face;
}

DistanceEvidence distant(std::vector<double> distances) {
  DistanceEvidence face;
  face.distances = std::move(distances);
  return face;
}

// The designed route's pool of `faces` under `rejection`.
PooledName pooledVotes(const std::vector<VoteEvidence>& faces, const RejectionSetting& rejection) {
  TrackEvidence track({"ada", "boris", "chen"}, rejection);
  for (const VoteEvidence& face : faces) track.add(face);
  return track.decide();
}

PooledName pooledDistances(const std::vector<DistanceEvidence>& faces, double threshold) {
  DistancePool track({"ada", "boris", "chen"}, threshold);
  for (const DistanceEvidence& face : faces) track.add(face);
  return track.decide();
}

}  // namespace

// Pooled naming: the votes summed over the track outvote a wrong face, and the
// stranger rule judges the lower quartile of the track's scores for its person:
// neither one far-off face of a known person nor one near face of a stranger decides.
TEST(TrackEvidence, SummedVotesAndLowerQuartileScoreNameTheTrack) {
  RejectionSetting off;
  RejectionSetting rule;
  rule.off = false;
  rule.threshold = 1.0;
  const std::vector<VoteEvidence> track = {
      voted({2, 1, 0}, {0.8, 1.5, 2.0}),
      voted({0, 2, 1}, {1.3, 0.9, 2.0}),  // one face named boris on its own, and too far from ada
      voted({2, 0, 1}, {0.7, 1.6, 2.0}),
      voted({2, 1, 0}, {1.2, 1.6, 2.0}),
  };
  EXPECT_EQ(pooledVotes(track, off).name, "ada");
  EXPECT_FALSE(pooledVotes(track, off).score);
  PooledName judged = pooledVotes(track, rule);
  EXPECT_EQ(judged.name, "ada");
  EXPECT_DOUBLE_EQ(*judged.score, 0.7);  // nearest rank ceil(4 / 4) = 1 of 0.7, 0.8, 1.2, 1.3
  rule.threshold = 0.65;
  EXPECT_EQ(pooledVotes(track, rule).name, "none");
  // A stranger: one face near ada, seven far; the quartile (2nd of 8) stays far.
  std::vector<VoteEvidence> stranger;
  for (double score : {0.5, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.1}) stranger.push_back(voted({2, 1, 0}, {score, 3.0, 3.0}));
  rule.threshold = 1.0;
  EXPECT_EQ(pooledVotes(stranger, rule).name, "none");
  EXPECT_DOUBLE_EQ(*pooledVotes(stranger, rule).score, 1.5);
  // A tie goes to the first in the vote's order; crops that were none add nothing.
  EXPECT_EQ(pooledVotes({voted({1, 1, 1}), voted({})}, off).name, "ada");
  EXPECT_EQ(pooledVotes({}, off).name, "none");
}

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
