#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/routes/designed/parallel_training.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"
#include "testing/single_thread_environment.hpp"
#include "testing/trained_face_sets.hpp"

namespace {

// ORL people s1.. with `counts[p]` images each (40 x 40, as a training list holds
// them), and the crops of their images 6 to 10, which training never sees.
struct OrlSet {
  ImageSet set{"training"};
  std::vector<cv::Mat> queries;  // 40 x 40 BGR
};

std::unique_ptr<OrlSet> orlSetWithCounts(const std::string& dirName, const std::vector<int>& counts) {
  std::string dir = makeScratchDir(dirName);
  auto orl = std::make_unique<OrlSet>();
  auto face = [](int person, int image) {
    cv::Mat read = cv::imread(kSharedDataDir + "/att_faces/s" + std::to_string(person) + "/" + std::to_string(image) +
                              ".pgm");
    cv::Mat small;
    cv::resize(read, small, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
    return small;
  };
  for (size_t p = 0; p < counts.size(); p++) {
    const int person = static_cast<int>(p) + 1;
    for (int image = 1; image <= counts[p]; image++) {
      std::string path = dir + "/" + std::to_string(person) + "_" + std::to_string(image) + ".png";
      cv::imwrite(path, face(person, image));
      orl->set.addInstance("s" + std::to_string(person), path);
    }
    for (int image = 6; image <= 10; image++) orl->queries.push_back(face(person, image));
  }
  computeProjection(orl->set);
  return orl;
}

struct Trained {
  std::unique_ptr<SVMOneVsOneClassifier> classifier;
  std::string output;
};

Trained trainSequentially(ImageSet* set) {
  testing::internal::CaptureStdout();
  auto classifier = std::make_unique<SVMOneVsOneClassifier>(set);
  std::fflush(stdout);
  return {std::move(classifier), testing::internal::GetCapturedStdout()};
}

Trained trainOn(ImageSet* set, int threads, const TrainingProgress& progress = nullptr) {
  testing::internal::CaptureStdout();
  auto classifier = trainSvmClassifier(set, threads, progress);
  std::fflush(stdout);
  return {std::move(classifier), testing::internal::GetCapturedStdout()};
}

// Two machines are the same when both failed, or both hold the same support
// vectors, decision function and chosen parameters, bit for bit.
void expectSameMachine(const cv::ml::SVM& a, const cv::ml::SVM& b) {
  ASSERT_EQ(a.isTrained(), b.isTrained());
  if (!a.isTrained()) return;
  cv::Mat svA = a.getSupportVectors(), svB = b.getSupportVectors();
  ASSERT_EQ(svA.size(), svB.size());
  EXPECT_EQ(cv::norm(svA, svB, cv::NORM_INF), 0.0);
  cv::Mat alphaA, alphaB, indexA, indexB;
  EXPECT_EQ(a.getDecisionFunction(0, alphaA, indexA), b.getDecisionFunction(0, alphaB, indexB));
  EXPECT_EQ(cv::norm(alphaA, alphaB, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(indexA, indexB, cv::NORM_INF), 0.0);
  EXPECT_EQ(a.getC(), b.getC());
  EXPECT_EQ(a.getGamma(), b.getGamma());
}

// Everything a run leaves: the machines, their raw decision values and the votes
// on faces the training never saw, the failures, the labels and what it printed.
void expectSameEnsemble(const Trained& sequential, const Trained& parallel, const OrlSet& orl) {
  const SVMOneVsOneClassifier& a = *sequential.classifier;
  const SVMOneVsOneClassifier& b = *parallel.classifier;
  EXPECT_EQ(parallel.output, sequential.output);
  EXPECT_EQ(b.labels, a.labels);
  EXPECT_EQ(b.trainingSet, a.trainingSet);
  ASSERT_EQ(b.svmModels.size(), a.svmModels.size());
  for (size_t m = 0; m < a.svmModels.size(); m++) {
    SCOPED_TRACE("model " + std::to_string(m));
    expectSameMachine(*a.svmModels[m], *b.svmModels[m]);
  }
  ASSERT_EQ(b.failures.size(), a.failures.size());
  for (size_t f = 0; f < a.failures.size(); f++) {
    EXPECT_EQ(b.failures[f].model, a.failures[f].model);
    EXPECT_EQ(b.failures[f].pair.positive, a.failures[f].pair.positive);
    EXPECT_EQ(b.failures[f].pair.negative, a.failures[f].pair.negative);
    EXPECT_EQ(b.failures[f].reason, a.failures[f].reason);
  }
  for (size_t q = 0; q < orl.queries.size(); q++) {
    SCOPED_TRACE("query " + std::to_string(q));
    cv::Mat row = projectFace(orl.set, faceSample(orl.queries[q])).t();
    EXPECT_EQ(b.countVotes(row), a.countVotes(row));
    EXPECT_EQ(b.classify(orl.queries[q]), a.classify(orl.queries[q]));
    for (size_t m = 0; m < a.svmModels.size(); m++) {
      if (!a.svmModels[m]->isTrained() || !b.svmModels[m]->isTrained()) continue;  // reported above
      EXPECT_EQ(b.svmModels[m]->predict(row, cv::noArray(), cv::ml::StatModel::RAW_OUTPUT),
                a.svmModels[m]->predict(row, cv::noArray(), cv::ml::StatModel::RAW_OUTPUT));
    }
  }
}

}  // namespace

// What makes parallel training safe: trainAuto's 10-fold split does not come
// from the thread's cv::theRNG(), whose state would differ between a worker and
// the single thread that trains every machine in turn. The rows below choose
// other parameters when the split changes (here by reversing their order), so a
// split drawn from the thread's state would show.
TEST(ParallelTraining, TheFoldSplitIgnoresAndKeepsTheThreadsRandomState) {
  cv::Mat rows(20, 6, CV_32F);
  cv::RNG(1).fill(rows, cv::RNG::NORMAL, 0, 1);
  rows.rowRange(0, 10) += 0.8;
  cv::Mat trainingData, label;
  pairTrainingData(rows.rowRange(0, 10), rows.rowRange(10, 20), trainingData, label);
  auto train = [](const cv::Mat& samples, const cv::Mat& labels) {
    cv::Ptr<cv::ml::SVM> model = untrainedSvm();
    EXPECT_EQ(trainPairModel(*model, samples, labels), "");
    return model;
  };
  cv::Ptr<cv::ml::SVM> reference = train(trainingData, label);

  cv::Mat reversedData, reversedLabel;
  cv::flip(trainingData, reversedData, 0);
  cv::flip(label, reversedLabel, 1);
  ASSERT_NE(train(reversedData, reversedLabel)->getC(), reference->getC()) << "the rows no longer show the split";

  for (uint64 state : {uint64(1), uint64(0xDEADBEEF), uint64(0x9E3779B97F4A7C15)}) {
    SCOPED_TRACE("theRNG state " + std::to_string(state));
    cv::theRNG().state = state;
    cv::Ptr<cv::ml::SVM> model = train(trainingData, label);
    EXPECT_EQ(cv::theRNG().state, state);
    expectSameMachine(*model, *reference);
  }
  cv::Ptr<cv::ml::SVM> onAnotherThread;
  std::thread([&] {
    for (int i = 0; i < 1000; i++) cv::theRNG().next();
    onAnotherThread = train(trainingData, label);
  }).join();
  expectSameMachine(*onAnotherThread, *reference);
}

// Twelve ORL people of five faces: 132 machines, none failing.
TEST(ParallelTraining, RealFacesGiveTheSingleThreadedMachinesOnAnyThreadCount) {
  SKIP_WITHOUT_SHARED_DATA();
  std::unique_ptr<OrlSet> orl = orlSetWithCounts("ParallelOrl", std::vector<int>(12, 5));
  Trained sequential = trainSequentially(&orl->set);
  ASSERT_EQ(sequential.classifier->svmModels.size(), 132u);
  ASSERT_TRUE(sequential.classifier->failures.empty());
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    expectSameEnsemble(sequential, trainOn(&orl->set, threads), *orl);
  }
}

// People of one or two faces lose the 10-fold search against five-face people:
// the same pairs fail with the same reasons, "error" lines come in model order.
TEST(ParallelTraining, FailingPairsFailAndPrintAsInTheSingleThreadedRun) {
  SKIP_WITHOUT_SHARED_DATA();
  std::unique_ptr<OrlSet> orl = orlSetWithCounts("ParallelFailing", {5, 1, 5, 3, 1, 5, 2, 5});
  Trained sequential = trainSequentially(&orl->set);
  const size_t failed = sequential.classifier->failures.size();
  ASSERT_GT(failed, 0u);
  ASSERT_LT(failed, sequential.classifier->svmModels.size());
  std::string errors;
  for (size_t f = 0; f < failed; f++) errors += "error\n";
  ASSERT_EQ(sequential.output, errors);
  for (int threads : {1, 4, 15}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    expectSameEnsemble(sequential, trainOn(&orl->set, threads), *orl);
  }
}

// The hook sees 1 .. n (n - 1) of n (n - 1) in turn, on the calling thread.
TEST(ParallelTraining, ProgressCountsEveryMachineInOrderOnTheCallingThread) {
  SKIP_WITHOUT_SHARED_DATA();
  std::unique_ptr<OrlSet> orl = orlSetWithCounts("ParallelProgress", {5, 1, 5, 4, 5});
  for (int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<std::pair<int, int>> calls;
    bool otherThread = false;
    const std::thread::id caller = std::this_thread::get_id();
    trainOn(&orl->set, threads, [&](int trained, int total) {
      calls.emplace_back(trained, total);
      otherThread = otherThread || std::this_thread::get_id() != caller;
    });
    ASSERT_EQ(calls.size(), 20u);
    for (int i = 0; i < 20; i++) EXPECT_EQ(calls[static_cast<size_t>(i)], std::make_pair(i + 1, 20));
    EXPECT_FALSE(otherThread);
  }
}
