// What a named face carries for the user beyond its name: the vote's winner
// before the stranger rule, the runner-up, the rule's score and threshold; and
// the auto threshold lorvex reports on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "recognizer/naming/face_naming_rules.hpp"
#include "recognizer/naming/fast_vote.hpp"
#include "tests/demo_clips.hpp"
#include "tests/run_program.hpp"
#include "tests/shared_data.hpp"
#include "tests/trained_face_sets.hpp"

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
  FaceNamingRules rules;
  ASSERT_EQ(faceNamingRules(t.recognizer, rules), "");
  const std::vector<std::string>& labels = t.recognizer.svmClassifier->labels;
  for (size_t c = 0; c < t.crops.size(); c++) {
    SCOPED_TRACE("crop " + std::to_string(c));
    FaceVerdict verdict = nameFaceWith(t.recognizer, rules, t.crops[c]);
    std::vector<int> counts = countsOf(t.recognizer, t.crops[c]);
    VoteOutcome outcome = voteOutcome(counts);
    EXPECT_EQ(verdict.voted, verdict.name);
    EXPECT_EQ(verdict.person, outcome.top);
    EXPECT_EQ(verdict.runnerUp, outcome.runnerUp < 0 ? "" : labels[static_cast<size_t>(outcome.runnerUp)]);
    ASSERT_TRUE(verdict.score.has_value());
    JudgedFace judged = judgeSample(t.recognizer, rules.references, faceSample(t.crops[c]));
    EXPECT_DOUBLE_EQ(*verdict.score, judged.scores.of(kDefaultRejectionRule));
    EXPECT_FALSE(verdict.threshold.has_value());
  }
}

// With a rule on, for the Fisher rule and a vote rule: the score is that
// rule's, the threshold is given, and a refused face keeps who the vote named.
TEST(FaceScores, ARefusedFaceKeepsTheVotesWinnerScoreAndThreshold) {
  SKIP_WITHOUT_SHARED_DATA();
  Named t = trainedOrl();
  for (RejectionRule rule : {RejectionRule::fisherRatio, RejectionRule::voteMargin}) {
    SCOPED_TRACE(rejectionRuleName(rule));
    FaceNamingRules off, on;
    ASSERT_EQ(faceNamingRules(t.recognizer, off), "");
    on = off;
    on.rejection.off = false;
    on.rejection.rule = rule;
    std::vector<double> scores;
    for (const cv::Mat& crop : t.crops) {
      JudgedFace judged = judgeSample(t.recognizer, off.references, faceSample(crop));
      if (judged.verdict.name != "none") scores.push_back(judged.scores.of(rule));
    }
    ASSERT_FALSE(scores.empty());
    std::sort(scores.begin(), scores.end());
    // Named faces on it are kept, over it refused; vote margins are whole and often all alike.
    double median = scores[scores.size() / 2];
    on.rejection.threshold = scores.back() > median ? median : scores.front() - 0.5;
    int refused = 0;
    for (const cv::Mat& crop : t.crops) {
      FaceVerdict plain = nameFaceWith(t.recognizer, off, crop);
      FaceVerdict judged = nameFaceWith(t.recognizer, on, crop);
      EXPECT_EQ(judged.voted, plain.name);
      EXPECT_EQ(judged.runnerUp, plain.runnerUp);
      ASSERT_TRUE(judged.score.has_value());
      EXPECT_DOUBLE_EQ(*judged.score, judgeSample(t.recognizer, on.references, faceSample(crop)).scores.of(rule));
      ASSERT_TRUE(judged.threshold.has_value());
      EXPECT_EQ(*judged.threshold, on.rejection.threshold);
      bool over = *judged.score > *judged.threshold;
      EXPECT_EQ(judged.name, plain.name == "none" || over ? "none" : plain.name);
      refused += plain.name != "none" && over;
    }
    EXPECT_GT(refused, 0);
  }
}

// The bounded vote gives the same scores and runner-up as the full one.
TEST(FaceScores, BoundedVoteKeepsEveryField) {
  SKIP_WITHOUT_SHARED_DATA();
  Named t = trainedOrl();
  FaceNamingRules full, bounded;
  ASSERT_EQ(faceNamingRules(t.recognizer, full), "");
  bounded = full;
  bounded.vote = VoteSearch::bounded;
  for (const cv::Mat& crop : t.crops) {
    FaceVerdict a = nameFaceWith(t.recognizer, full, crop), b = nameFaceWith(t.recognizer, bounded, crop);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.votes, b.votes);
    EXPECT_EQ(a.voted, b.voted);
    EXPECT_EQ(a.runnerUp, b.runnerUp);
    EXPECT_EQ(a.score, b.score);
  }
}

// Training with --reject auto says the threshold it found on standard error;
// standard output keeps only the designed lines.
TEST(FaceScores, AutoThresholdIsPrintedOnStandardError) {
  std::string dir = makeScratchDir("FaceScoresAuto");
  std::string clip = demoClip(dir, 20);
  ASSERT_FALSE(clip.empty());
  ProgramRun run = runProgram({LORVEX_BIN, "--training", kDemoTrainingList, "--video", clip, "--reject", "auto",
                               "--progress=false"},
                              LORVEX_BUILD_DIR, {}, 600);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("stranger rule fisher-ratio: auto threshold "), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("threshold"), std::string::npos);
}
