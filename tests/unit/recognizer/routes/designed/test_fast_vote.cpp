// The bounded vote against the full one: random tables of duels (ties, every
// count, any order of people), trained machines on random and on real faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "recognizer/routes/designed/face_naming.hpp"
#include "recognizer/routes/designed/fast_vote.hpp"
#include "testing/face_set_fixtures.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"
#include "testing/trained_face_sets.hpp"

namespace {

void expectSameOutcome(const VoteOutcome& fast, const VoteOutcome& full, bool withRunnerUp) {
  EXPECT_EQ(fast.winner, full.winner);
  EXPECT_EQ(fast.top, full.top);
  EXPECT_EQ(fast.topVotes, full.topVotes);
  if (withRunnerUp) {
    EXPECT_EQ(fast.runnerUp, full.runnerUp);
    EXPECT_EQ(fast.runnerUpVotes, full.runnerUpVotes);
  } else {
    EXPECT_EQ(fast.runnerUp, -1);
  }
}

// Duel outcomes wins[g][k]; counts are the row sums.
struct DuelTable {
  std::vector<std::vector<char>> wins;
  std::vector<int> counts() const {
    std::vector<int> c;
    for (const auto& row : wins) c.push_back(static_cast<int>(std::count(row.begin(), row.end(), 1)));
    return c;
  }
};

// Few distinct probabilities per table make equal counts, the ties the vote
// breaks by class order, common.
DuelTable randomTable(int n, cv::RNG& rng) {
  DuelTable table;
  table.wins.assign(static_cast<size_t>(n), std::vector<char>(static_cast<size_t>(n), 0));
  const double levels[] = {0.0, 0.2, 0.5, 0.8, 1.0};
  for (int g = 0; g < n; g++) {
    double p = levels[rng.uniform(0, 5)];
    for (int k = 0; k < n; k++) {
      if (k != g) table.wins[static_cast<size_t>(g)][static_cast<size_t>(k)] = rng.uniform(0.0, 1.0) < p;
    }
  }
  return table;
}

struct TrainedSet {
  TrainedRecognizer recognizer;
  std::vector<cv::Mat> queries;  // projected faces
};

void trainMachines(TrainedSet& t) {
  testing::internal::CaptureStdout();
  t.recognizer.svmClassifier = std::make_unique<SVMOneVsOneClassifier>(t.recognizer.trainingSet.get());
  t.recognizer.nnClassifier = std::make_unique<NNClassifier>(t.recognizer.trainingSet.get(), 100.0);
  testing::internal::GetCapturedStdout();
}

// The verdicts of both searches, query for query; returns the machines the
// bounded one asked over all queries.
long long expectSameVerdicts(const TrainedSet& t, bool withRunnerUp) {
  long long asked = 0;
  const SVMOneVsOneClassifier& svm = *t.recognizer.svmClassifier;
  for (size_t q = 0; q < t.queries.size(); q++) {
    SCOPED_TRACE("query " + std::to_string(q));
    const cv::Mat& query = t.queries[q];
    FaceVerdict full = verdictOfProjection(t.recognizer, query);
    FaceVerdict fast = verdictOfProjection(t.recognizer, query, VoteSearch::bounded, withRunnerUp);
    EXPECT_EQ(fast.name, full.name);
    EXPECT_EQ(fast.votes, full.votes);
    EXPECT_EQ(fast.person, full.person);
    EXPECT_EQ(fast.nearestDistance, full.nearestDistance);
    if (withRunnerUp) {
      EXPECT_EQ(fast.runnerUp, full.runnerUp);
    }
    std::vector<int> order = nearestPeopleOrder(*t.recognizer.nnClassifier, svm.labels, query);
    VoteOutcome outcome = fastVote(svm, query.t(), order, withRunnerUp);
    expectSameOutcome(outcome, fullVote(svm, query.t()), withRunnerUp);
    asked += outcome.machinesAsked;
  }
  return asked;
}

}  // namespace

// Every table of duels, in any order of people: the winner, the top count and
// (when asked for) the runner-up of the full counts, never more duels than
// machines.
TEST(FastVote, RandomDuelTablesGiveTheFullCountsOutcome) {
  cv::RNG rng(20);
  for (int n : {1, 2, 3, 4, 5, 8, 13, 40}) {
    for (int trial = 0; trial < 300; trial++) {
      SCOPED_TRACE("n " + std::to_string(n) + " trial " + std::to_string(trial));
      DuelTable table = randomTable(n, rng);
      std::vector<int> order(static_cast<size_t>(n));
      std::iota(order.begin(), order.end(), 0);
      for (int i = n - 1; i > 0; i--) std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(rng.uniform(0, i + 1))]);
      VoteOutcome full = voteOutcome(table.counts());
      for (bool withRunnerUp : {false, true}) {
        long long calls = 0;
        VoteOutcome fast = boundedVote(
            order,
            [&](int g, int k) {
              calls++;
              EXPECT_NE(g, k);
              return table.wins[static_cast<size_t>(g)][static_cast<size_t>(k)] == 1;
            },
            withRunnerUp);
        expectSameOutcome(fast, full, withRunnerUp);
        EXPECT_EQ(fast.machinesAsked, calls);
        EXPECT_LE(calls, static_cast<long long>(n) * (n - 1));
      }
    }
  }
}

// The vote's own rules read from the counts: ties go to the first in class
// order whichever is tried first, two people need their one duel, nobody
// over the bar is "none" with the top count kept, a runner-up needs a vote.
TEST(FastVote, OutcomeOfCountsFollowsTheVoteRule) {
  struct Case {
    std::vector<int> counts;
    int winner, top, topVotes, runnerUp;
  };
  const Case cases[] = {
      {{2, 2, 0}, 0, 0, 2, 1},        // a tie for the top: class order
      {{1, 2, 2}, 1, 1, 2, 2},
      {{1, 1, 1, 1}, -1, 0, 1, 1},    // 3 duels need more than 2
      {{3, 2, 0, 0}, 0, 0, 3, 1},
      {{1, 0}, 0, 0, 1, -1},          // two people: the one duel; the loser has no vote
      {{0, 0}, -1, 0, 0, -1},
      {{0}, -1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    VoteOutcome outcome = voteOutcome(c.counts);
    EXPECT_EQ(outcome.winner, c.winner);
    EXPECT_EQ(outcome.top, c.top);
    EXPECT_EQ(outcome.topVotes, c.topVotes);
    EXPECT_EQ(outcome.runnerUp, c.runnerUp);
    std::vector<std::string> labels;
    for (size_t i = 0; i < c.counts.size(); i++) labels.push_back("p" + std::to_string(i));
    EXPECT_EQ(winningClassOf(c.counts, labels), c.winner < 0 ? "none" : labels[static_cast<size_t>(c.winner)]);
  }
}

// Trained machines on random faces of 9 people, asked about training faces,
// blends of two people and noise: the same verdicts as every machine.
TEST(FastVote, MachinesOnRandomFacesGiveTheFullVerdicts) {
  std::vector<LabelledSample> samples;
  for (int p = 0; p < 9; p++) {
    for (int i = 0; i < 4; i++) samples.push_back({"p" + std::to_string(p), randomSample(400, 100 * p + i)});
  }
  TrainedSet t;
  testing::internal::CaptureStdout();
  t.recognizer.trainingSet = std::make_unique<ImageSet>(makeSet(samples));
  t.recognizer.trainingSet->computeS();
  t.recognizer.trainingSet->computeWopt();
  testing::internal::GetCapturedStdout();
  trainMachines(t);
  const ImageSet& set = *t.recognizer.trainingSet;
  for (size_t s = 0; s < samples.size(); s++) {
    cv::Mat blend;
    cv::addWeighted(samples[s].second, 0.6, samples[(s + 5) % samples.size()].second, 0.4, 0, blend);
    t.queries.push_back(projectFace(set, samples[s].second));
    t.queries.push_back(projectFace(set, blend));
    t.queries.push_back(projectFace(set, randomSample(400, 9000 + s)));
  }
  expectSameVerdicts(t, true);
  expectSameVerdicts(t, false);
}

// Machines that failed to train (here every machine of one person, and one
// more) cast no vote and are not counted among the machines asked: the
// verdicts stay the full vote's, the count is that of the trained machines
// the search called, and with none trained it asks nothing.
TEST(FastVote, UntrainedMachinesAreNeitherVotesNorCounted) {
  std::vector<LabelledSample> samples;
  for (int p = 0; p < 6; p++) {
    for (int i = 0; i < 4; i++) samples.push_back({"p" + std::to_string(p), randomSample(400, 500 + 10 * p + i)});
  }
  TrainedSet t;
  testing::internal::CaptureStdout();
  t.recognizer.trainingSet = std::make_unique<ImageSet>(makeSet(samples));
  t.recognizer.trainingSet->computeS();
  t.recognizer.trainingSet->computeWopt();
  testing::internal::GetCapturedStdout();
  trainMachines(t);
  SVMOneVsOneClassifier& svm = *t.recognizer.svmClassifier;
  const int n = 6;
  for (int k = 0; k < n - 1; k++) svm.svmModels[static_cast<size_t>(2 * (n - 1) + k)] = untrainedSvm();
  svm.svmModels[7] = untrainedSvm();
  for (size_t s = 0; s < samples.size(); s++) {
    t.queries.push_back(projectFace(*t.recognizer.trainingSet, samples[s].second));
    t.queries.push_back(projectFace(*t.recognizer.trainingSet, randomSample(400, 7000 + s)));
  }
  expectSameVerdicts(t, true);
  for (const cv::Mat& query : t.queries) {
    std::vector<int> order = nearestPeopleOrder(*t.recognizer.nnClassifier, svm.labels, query);
    long long trainedCalled = 0;
    boundedVote(order, [&](int g, int k) {
      const cv::ml::SVM& model = *svm.svmModels[static_cast<size_t>(g * (n - 1) + (k < g ? k : k - 1))];
      if (!model.isTrained()) return false;
      trainedCalled++;
      return model.predict(query.t()) > 0;
    }, true);
    EXPECT_EQ(fastVote(svm, query.t(), order, true).machinesAsked, trainedCalled);
  }
  for (auto& machine : svm.svmModels) machine = untrainedSvm();
  for (const cv::Mat& query : t.queries) {
    std::vector<int> order = nearestPeopleOrder(*t.recognizer.nnClassifier, svm.labels, query);
    EXPECT_EQ(fastVote(svm, query.t(), order, true).machinesAsked, 0);
    EXPECT_EQ(fastVote(svm, query.t(), order, false).machinesAsked, 0);
  }
}

// Real faces: 20 ORL people trained on 5 images each, asked about their other
// 5 images and about 20 people never seen. Same verdicts, and on these faces
// far fewer machines than the 380 of the full vote.
TEST(FastVote, RealFacesGiveTheFullVerdictsFromFewerMachines) {
  SKIP_WITHOUT_SHARED_DATA();
  OrlFaceSet orl = orlFaceSet("FastVoteOrl", 20, 5);
  TrainedSet t;
  t.recognizer.trainingSet = std::make_unique<ImageSet>(orl.set);
  trainMachines(t);
  const ImageSet& set = *t.recognizer.trainingSet;
  for (int person = 1; person <= 40; person++) {
    for (int image = person <= 20 ? 6 : 1; image <= (person <= 20 ? 10 : 3); image++) {
      cv::Mat face = cv::imread(kSharedDataDir + "/att_faces/s" + std::to_string(person) + "/" +
                                std::to_string(image) + ".pgm");
      ASSERT_FALSE(face.empty());
      cv::resize(face, face, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
      t.queries.push_back(projectFace(set, faceSample(face)));
    }
  }
  long long withRunnerUp = expectSameVerdicts(t, true);
  long long winnerOnly = expectSameVerdicts(t, false);
  const long long full = static_cast<long long>(t.queries.size()) * 380;
  EXPECT_LT(winnerOnly, withRunnerUp + 1);
  EXPECT_LT(withRunnerUp, full / 2);
}

