// What a named face carries for the user beyond its name: the vote's winner
// before the stranger rule, the runner-up, the rule's score and threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "recognizer/routes/designed/designed_route.hpp"
#include "recognizer/routes/designed/fast_vote.hpp"
#include "recognizer/routes/designed/track_naming.hpp"
#include "testing/named_faces.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"
#include "testing/trained_face_sets.hpp"

namespace {

struct Named {
  TrainedRecognizer recognizer;
  std::vector<cv::Mat> crops;  // later images of the known people, then unseen people
};

// Scratch folders named after the test: ctest runs the tests of a file side by side.
Named trainedOrl() {
  const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
  OrlFaceSet orl = orlFaceSet("FaceScoresOrl" + test, 6, 4);
  Named named;
  named.recognizer.trainingSet = std::make_unique<ImageSet>(orl.set);
  testing::internal::CaptureStdout();
  named.recognizer.svmClassifier = std::make_unique<SVMOneVsOneClassifier>(named.recognizer.trainingSet.get());
  named.recognizer.nnClassifier = std::make_unique<NNClassifier>(named.recognizer.trainingSet.get(), 100.0);
  testing::internal::GetCapturedStdout();
  OrlFaceSet others = orlFaceSet("FaceScoresOthers" + test, 9, 6);
  for (const auto& labelled : others.crops) named.crops.push_back(labelled.second);
  return named;
}

// The full counts of a crop's vote.
std::vector<int> countsOf(const TrainedRecognizer& recognizer, const cv::Mat& crop) {
  cv::Mat query = projectFace(*recognizer.trainingSet, faceSample(crop));
  return recognizer.svmClassifier->countVotes(query.t());
}

}  // namespace

// Without a rule: the vote's name is also `voted`, the runner-up is the most
// voted other person, the score is the default rule's (the one --reject T
// would compare) against the vote's person, and there is no threshold.
TEST(FaceScores, WithoutARuleTheScoreIsTheDefaultRulesAndNoThreshold) {
  SKIP_WITHOUT_SHARED_DATA();
  Named t = trainedOrl();
  ASSERT_EQ(readyToName(t.recognizer), "");
  const RejectionReferences references = rejectionReferences(t.recognizer);
  const std::vector<std::string>& labels = t.recognizer.svmClassifier->labels;
  for (size_t c = 0; c < t.crops.size(); c++) {
    SCOPED_TRACE("crop " + std::to_string(c));
    FaceVerdict verdict = nameCrop(t.recognizer, t.crops[c]);
    std::vector<int> counts = countsOf(t.recognizer, t.crops[c]);
    VoteOutcome outcome = voteOutcome(counts);
    EXPECT_EQ(verdict.voted, verdict.name);
    EXPECT_EQ(verdict.person, outcome.top);
    EXPECT_EQ(verdict.runnerUp, outcome.runnerUp < 0 ? "" : labels[static_cast<size_t>(outcome.runnerUp)]);
    ASSERT_TRUE(verdict.score.has_value());
    JudgedFace judged = judgeSample(t.recognizer, references, faceSample(t.crops[c]));
    EXPECT_DOUBLE_EQ(*verdict.score, judged.scores.of(kDefaultRejectionRule));
    EXPECT_FALSE(verdict.threshold.has_value());
  }
}

// With a rule on, for the Fisher rule and a vote rule: the score is that
// rule's, the threshold is given, and a refused face keeps who the vote named.
TEST(FaceScores, ARefusedFaceKeepsTheVotesWinnerScoreAndThreshold) {
  SKIP_WITHOUT_SHARED_DATA();
  Named t = trainedOrl();
  TrainedRecognizer& off = t.recognizer;
  ASSERT_EQ(readyToName(off), "");
  const RejectionReferences references = rejectionReferences(off);
  for (RejectionRule rule : {RejectionRule::fisherRatio, RejectionRule::voteMargin}) {
    SCOPED_TRACE(rejectionRuleName(rule));
    std::vector<double> scores;
    for (const cv::Mat& crop : t.crops) {
      JudgedFace judged = judgeSample(off, references, faceSample(crop));
      if (judged.verdict.name != "none") scores.push_back(judged.scores.of(rule));
    }
    ASSERT_FALSE(scores.empty());
    std::sort(scores.begin(), scores.end());
    // Named faces on it are kept, over it refused; vote margins are whole and often all alike.
    double median = scores[scores.size() / 2];
    // Vote margins are at most 0, below what a model keeps: the rule is applied as the route applies it.
    RejectionSetting on;
    on.off = false;
    on.rule = rule;
    on.threshold = scores.back() > median ? median : scores.front() - 0.5;
    int refused = 0;
    for (const cv::Mat& crop : t.crops) {
      FaceVerdict plain = nameCrop(off, crop);
      FaceVerdict judged = verdictWithRejection(off, references, faceSample(crop), on);
      EXPECT_EQ(judged.voted, plain.name);
      EXPECT_EQ(judged.runnerUp, plain.runnerUp);
      ASSERT_TRUE(judged.score.has_value());
      EXPECT_DOUBLE_EQ(*judged.score, judgeSample(off, references, faceSample(crop)).scores.of(rule));
      ASSERT_TRUE(judged.threshold.has_value());
      EXPECT_EQ(*judged.threshold, on.threshold);
      bool over = *judged.score > *judged.threshold;
      EXPECT_EQ(judged.name, plain.name == "none" || over ? "none" : plain.name);
      refused += plain.name != "none" && over;
    }
    EXPECT_GT(refused, 0);
  }
}

// The bounded vote gives the same scores and runner-up as the full one, and so
// does the namer that keeps each face's evidence for its track (it takes the
// full vote once, for both), with a Fisher rule, a PCA rule and a vote rule on
// or none. The evidence's score for the person the face's own vote named is
// the face's own score, so a track of that one face is named and judged as the
// face is: known faces stay known by track as they do face by face.
TEST(FaceScores, BoundedVoteAndTrackEvidenceKeepEveryField) {
  SKIP_WITHOUT_SHARED_DATA();
  Named t = trainedOrl();
  NamerSettings bounded, evidence;
  bounded.fastVote = true;
  evidence.evidence = true;
  for (const char* rule : {"off", "fisher-voted", "fisher-ratio", "pca-ratio", "decision"}) {
    SCOPED_TRACE(rule);
    t.recognizer.route = nullptr;
    t.recognizer.settings.rejectionRule = rule;
    t.recognizer.settings.rejectionThreshold = 0.8;
    ASSERT_EQ(readyToName(t.recognizer), "");
    std::vector<NamedFace> a = namedCrops(t.recognizer, t.crops);
    for (const NamerSettings& settings : {bounded, evidence}) {
      std::vector<NamedFace> b = namedCrops(t.recognizer, t.crops, settings);
      ASSERT_EQ(a.size(), b.size());
      for (size_t c = 0; c < a.size(); c++) {
        EXPECT_EQ(a[c].verdict.name, b[c].verdict.name) << c;
        EXPECT_EQ(a[c].verdict.votes, b[c].verdict.votes) << c;
        EXPECT_EQ(a[c].verdict.voted, b[c].verdict.voted) << c;
        EXPECT_EQ(a[c].verdict.runnerUp, b[c].verdict.runnerUp) << c;
        EXPECT_EQ(a[c].verdict.score, b[c].verdict.score) << c;
        EXPECT_EQ(a[c].verdict.threshold, b[c].verdict.threshold) << c;
        EXPECT_EQ(b[c].evidence != nullptr, settings.evidence) << c;
        if (!b[c].evidence || b[c].verdict.voted == "none") continue;
        const auto& face = static_cast<const VoteEvidence&>(*b[c].evidence);
        std::unique_ptr<TrackPool> alone = t.recognizer.route->trackPool();
        alone->add(face);
        PooledName pooled = alone->decide();
        EXPECT_EQ(pooled.name, b[c].verdict.name) << c;
        if (std::string(rule) == "off") {
          EXPECT_TRUE(face.scoreFor.empty()) << c;
          continue;
        }
        ASSERT_EQ(face.scoreFor.size(), t.recognizer.svmClassifier->labels.size()) << c;
        ASSERT_GE(b[c].verdict.person, 0) << c;
        EXPECT_DOUBLE_EQ(face.scoreFor[static_cast<size_t>(b[c].verdict.person)], *b[c].verdict.score) << c;
        EXPECT_EQ(pooled.score, b[c].verdict.score) << c;
      }
    }
  }
}

