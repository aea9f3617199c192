// The designed route's pooled naming of a track's faces: the summed votes and
// the stranger rule on the lower quartile of the track's scores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/routes/designed/track_naming.hpp"

namespace {

// A face's votes and, with a rule, its score for every person.
VoteEvidence voted(std::vector<int> votes, std::vector<double> scoreFor = {}) {
  VoteEvidence face;
  face.votes = std::move(votes);
  face.scoreFor = std::move(scoreFor);
  return face;
}

// The designed route's pool of `faces` under `rejection`.
PooledName pooledVotes(const std::vector<VoteEvidence>& faces, const RejectionSetting& rejection) {
  TrackEvidence track({"ada", "boris", "chen"}, rejection);
  for (const VoteEvidence& face : faces) track.add(face);
  return track.decide();
}

}  // namespace

// Pooled naming: the votes summed over the track outvote a wrong face, and the
// stranger rule judges the lower quartile of the track's scores for its person:
// neither one far-off face of a known person nor one near face of a stranger
// decides, and a score exactly at the threshold is kept.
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
  rule.threshold = 0.7;  // a score at the threshold keeps its name, as a face's does
  EXPECT_EQ(pooledVotes(track, rule).name, "ada");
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

