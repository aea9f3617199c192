#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/single_thread.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"
#include "testing/trained_face_sets.hpp"

namespace {

// A set of tiny 2 x 4 faces whose projection is fixed by hand: Wopt picks the
// first n - 1 pixels, class c < n - 1 is bright in pixel c and dark elsewhere,
// the last class is dark everywhere. Sample s of a class differs a little from
// the others, so that no two rows of a pair coincide.
ImageSet handMadeSet(const std::string& dirName, const std::vector<int>& classSizes) {
  std::string dir = makeScratchDir(dirName);
  const int n = static_cast<int>(classSizes.size());
  ImageSet set("training");
  for (int c = 0; c < n; c++) {
    for (int s = 0; s < classSizes[static_cast<size_t>(c)]; s++) {
      cv::Mat face(2, 4, CV_8UC1, cv::Scalar(20 + 3 * s));
      if (c < n - 1) face.data[c] = static_cast<uchar>(200 + 5 * s);
      std::string path = dir + "/" + std::to_string(c) + "_" + std::to_string(s) + ".png";
      cv::imwrite(path, face);
      set.addInstance("person" + std::to_string(c), path);
    }
  }
  testing::internal::CaptureStdout();  // the set average line
  set.computeSetAverage();
  testing::internal::GetCapturedStdout();
  set.Wopt = cv::Mat::eye(8, n - 1, CV_32F);
  return set;
}

// Face sample s of class c as the colour crop classify takes.
cv::Mat cropOf(const ImageSet& set, int c, int s) {
  cv::Mat gray = set.imageClasses[static_cast<size_t>(c)].samples[static_cast<size_t>(s)].reshape(1, 2);
  cv::Mat bgr;
  cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
  return bgr;
}

cv::Mat queryRowOf(const ImageSet& set, int c, int s) {
  return projectFace(set, set.imageClasses[static_cast<size_t>(c)].samples[static_cast<size_t>(s)]).t();
}

struct Trained {
  SVMOneVsOneClassifier classifier;
  std::string output;
};

Trained train(ImageSet* set) {
  testing::internal::CaptureStdout();
  SVMOneVsOneClassifier classifier(set);
  std::fflush(stdout);
  return {std::move(classifier), testing::internal::GetCapturedStdout()};
}

int countLines(const std::string& text, const std::string& line) {
  int count = 0;
  for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) {
    if (at == 0 || text[at - 1] == '\n') count++;
  }
  return count;
}

class SingleThread : public testing::Environment {
 public:
  void SetUp() override { useSingleThread(); }
};
testing::Environment* const singleThread = testing::AddGlobalTestEnvironment(new SingleThread);

}  // namespace

TEST(SvmVoteRule, NeedsMoreThanHalfTheDuelsRoundedUp) {
  struct Case {
    int n;
    int needed;  // votes a class needs of its n - 1
  };
  // With two people the rounded-up bar (2 of 1) could never be met: one duel won is enough.
  const Case cases[] = {{2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}, {8, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    std::vector<std::string> labels;
    for (int i = 0; i < c.n; i++) labels.push_back("p" + std::to_string(i));
    std::vector<int> votes(static_cast<size_t>(c.n), 0);
    const int last = c.n - 1;

    votes[last] = c.needed - 1;
    EXPECT_EQ(winningClassOf(votes, labels), "none");
    votes.assign(votes.size(), c.n - 1);  // everyone wins all duels: only possible with n - 1 >= needed
    EXPECT_EQ(winningClassOf(votes, labels), c.needed <= c.n - 1 ? "p0" : "none");
    if (c.needed > c.n - 1) continue;

    votes.assign(votes.size(), 0);
    votes[last] = c.needed;
    EXPECT_EQ(winningClassOf(votes, labels), labels[static_cast<size_t>(last)]);
    votes[1] = c.needed;  // a tie goes to the class earlier in order
    EXPECT_EQ(winningClassOf(votes, labels), "p1");
    if (c.needed < c.n - 1) {
      votes[last] = c.needed + 1;  // a later class with more votes replaces it
      EXPECT_EQ(winningClassOf(votes, labels), labels[static_cast<size_t>(last)]);
    }
  }
}

TEST(SvmModelOrder, PositionsRunByPositiveClassThenAscendingNegatives) {
  struct Case {
    int n;
    std::vector<std::pair<int, int>> pairs;  // (positive, negative) at each position
  } cases[] = {
      {2, {{0, 1}, {1, 0}}},
      {3, {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}}},
      {4, {{0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {2, 3}, {3, 0}, {3, 1}, {3, 2}}},
  };
  for (const Case& c : cases) {
    for (size_t m = 0; m < c.pairs.size(); m++) {
      ModelPair pair = modelPairAt(static_cast<int>(m), c.n);
      EXPECT_EQ(std::make_pair(pair.positive, pair.negative), c.pairs[m]) << "n = " << c.n << ", model " << m;
    }
  }
}

TEST(SvmPairTrainingData, RowsOfClassIThenClassKWithLabelsAndNothingLeftOver) {
  ImageSet set = handMadeSet("SvmPairData", {5, 2, 3});
  cv::Mat trainingData, label;
  pairTrainingData(projectedRows(set, set.imageClasses[0]), projectedRows(set, set.imageClasses[2]),
                   trainingData, label);
  // A smaller pair into the same matrices must not keep rows of the larger one.
  pairTrainingData(projectedRows(set, set.imageClasses[2]), projectedRows(set, set.imageClasses[1]),
                   trainingData, label);
  ASSERT_EQ(trainingData.rows, 5);
  ASSERT_EQ(trainingData.cols, 2);
  EXPECT_EQ(trainingData.type(), CV_32F);
  ASSERT_EQ(label.rows, 1);
  ASSERT_EQ(label.cols, 5);
  EXPECT_EQ(label.type(), CV_32S);
  const std::pair<int, int> rowSources[] = {{2, 0}, {2, 1}, {2, 2}, {1, 0}, {1, 1}};
  for (int r = 0; r < 5; r++) {
    SCOPED_TRACE("row " + std::to_string(r));
    cv::Mat expected = queryRowOf(set, rowSources[r].first, rowSources[r].second);
    EXPECT_EQ(cv::norm(trainingData.row(r), expected, cv::NORM_INF), 0.0);
    EXPECT_EQ(label.at<int>(0, r), r < 3 ? 1 : -1);
  }
}

TEST(SvmOneVsOne, ModelsInPairOrderAndEachGroupVotesForItsClass) {
  ImageSet set = handMadeSet("SvmOrder", {4, 3, 5, 4});
  Trained trained = train(&set);
  const SVMOneVsOneClassifier& svm = trained.classifier;
  EXPECT_EQ(countLines(trained.output, "error"), 0);
  EXPECT_EQ(svm.labels, (std::vector<std::string>{"person0", "person1", "person2", "person3"}));
  EXPECT_EQ(svm.trainingSet, &set);
  ASSERT_EQ(svm.svmModels.size(), 12u);
  const int n = 4;
  size_t m = 0;
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < n; k++) {
      if (k == i) continue;
      SCOPED_TRACE("model " + std::to_string(m) + " (" + std::to_string(i) + " vs " + std::to_string(k) + ")");
      const cv::ml::SVM& model = *svm.svmModels[m++];
      ASSERT_TRUE(model.isTrained());
      EXPECT_GT(model.predict(queryRowOf(set, i, 0)), 0);
      EXPECT_LT(model.predict(queryRowOf(set, k, 0)), 0);
    }
  }
  for (int c = 0; c < n; c++) {
    SCOPED_TRACE("class " + std::to_string(c));
    EXPECT_EQ(svm.countVotes(queryRowOf(set, c, 1))[static_cast<size_t>(c)], n - 1);
    EXPECT_EQ(svm.classify(cropOf(set, c, 1)), "person" + std::to_string(c));
  }
}

TEST(SvmOneVsOne, TwoClassesNameTheWinnerOfTheirDuel) {
  ImageSet set = handMadeSet("SvmTwo", {5, 5});
  Trained trained = train(&set);
  ASSERT_EQ(trained.classifier.svmModels.size(), 2u);
  for (int c = 0; c < 2; c++) {
    EXPECT_EQ(trained.classifier.countVotes(queryRowOf(set, c, 1)), (std::vector<int>{c == 0, c == 1}));
    EXPECT_EQ(trained.classifier.classify(cropOf(set, c, 1)), "person" + std::to_string(c));
  }
}

// Three people told apart by two pixels, the two features of their projection:
// "same" has both pixels dark or both bright, "crossed" one dark and one bright,
// "middle" both grey. No straight cut and no sum of one function per feature
// (the additive kernels: histogram intersection, chi-square) separates "same"
// from "crossed"; the machines' radial kernel does.
TEST(SvmOneVsOne, KernelSeparatesPeopleThatOnlyTheTwoPixelsTogetherTellApart) {
  std::string dir = makeScratchDir("SvmKernel");
  auto face = [](int first, int second) {
    cv::Mat bgr(2, 4, CV_8UC3, cv::Scalar::all(20));
    bgr.at<cv::Vec3b>(0, 0) = cv::Vec3b::all(static_cast<uchar>(first));
    bgr.at<cv::Vec3b>(0, 1) = cv::Vec3b::all(static_cast<uchar>(second));
    return bgr;
  };
  const int dark[] = {30, 38, 46, 54}, bright[] = {200, 208, 216, 224};
  ImageSet set("training");
  auto add = [&](const std::string& name, int first, int second) {
    std::string path = dir + "/" + name + std::to_string(set.nSamples) + ".png";
    cv::imwrite(path, face(first, second));
    set.addInstance(name, path);
  };
  for (int j = 0; j < 4; j++) {
    add("same", dark[j], dark[3 - j]);
    add("same", bright[j], bright[(j + 1) % 4]);
    add("crossed", dark[j], bright[(j + 2) % 4]);
    add("crossed", bright[j], dark[(j + 3) % 4]);
    add("middle", 120 + 4 * j, 132 - 4 * j);
  }
  testing::internal::CaptureStdout();  // the set average line
  set.computeSetAverage();
  testing::internal::GetCapturedStdout();
  set.Wopt = cv::Mat::eye(8, 2, CV_32F);
  Trained trained = train(&set);
  ASSERT_EQ(trained.output, "");
  struct Case {
    int first, second;
    const char* expected;
  };
  for (const Case& c : {Case{42, 34, "same"}, Case{212, 220, "same"}, Case{34, 212, "crossed"},
                        Case{220, 42, "crossed"}, Case{126, 126, "middle"}}) {
    EXPECT_EQ(trained.classifier.classify(face(c.first, c.second)), c.expected) << c.first << ", " << c.second;
  }
}

// OpenCV 4.6 throws from a 10-fold search in which some fold leaves a class
// without training rows; which small pairs that hits depends on the library's
// fixed shuffle of Ni + Nk rows. Everything else it trains.
TEST(SvmTrainPairModel, SmallPairsTrainOrFailCleanly) {
  struct Case {
    int ni, nk;
    bool trains;
  };
  const Case cases[] = {{1, 1, true}, {2, 2, true}, {1, 3, true},  {2, 5, true},  {5, 5, true},
                        {1, 5, false}, {5, 1, false}, {1, 9, false}, {14, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ni) + " + " + std::to_string(c.nk));
    cv::Mat positive(c.ni, 3, CV_32F), negative(c.nk, 3, CV_32F);
    cv::randn(positive, 1.0, 0.3);
    cv::randn(negative, -1.0, 0.3);
    cv::Mat trainingData, label;
    pairTrainingData(positive, negative, trainingData, label);
    cv::Ptr<cv::ml::SVM> model = untrainedSvm();
    std::string failure = trainPairModel(*model, trainingData, label);
    EXPECT_EQ(failure.empty(), c.trains) << failure;
    EXPECT_EQ(model->isTrained(), c.trains);
    if (c.trains) {  // a usable model answers one of the two labels
      float predicted = model->predict(positive.row(0));
      EXPECT_TRUE(predicted == 1.0f || predicted == -1.0f) << predicted;
    }
  }
}

TEST(SvmOneVsOne, FailedModelsKeepTheirPlacesAndCastNoVote) {
  // person1 has one image: its duels with the 5-image people fail, the others train.
  ImageSet set = handMadeSet("SvmFailed", {5, 1, 5});
  Trained trained = train(&set);
  const SVMOneVsOneClassifier& svm = trained.classifier;
  EXPECT_EQ(countLines(trained.output, "error"), 4);
  EXPECT_EQ(trained.output, "error\nerror\nerror\nerror\n");
  ASSERT_EQ(svm.svmModels.size(), 6u);
  const bool trainedAt[] = {false, true, false, false, true, false};  // 0-1 0-2 1-0 1-2 2-0 2-1
  for (size_t m = 0; m < 6; m++) EXPECT_EQ(svm.svmModels[m]->isTrained(), trainedAt[m]) << "model " << m;
  // Each failure is kept with its position, its people and the library's reason.
  ASSERT_EQ(svm.failures.size(), 4u);
  const int failedAt[] = {0, 2, 3, 5};
  for (size_t f = 0; f < 4; f++) {
    const PairFailure& failure = svm.failures[f];
    EXPECT_EQ(failure.model, failedAt[f]);
    ModelPair expected = modelPairAt(failedAt[f], 3);
    EXPECT_EQ(failure.pair.positive, expected.positive);
    EXPECT_EQ(failure.pair.negative, expected.negative);
    EXPECT_TRUE(failure.pair.positive == 1 || failure.pair.negative == 1) << failedAt[f];
    EXPECT_FALSE(failure.reason.empty());
  }
  EXPECT_GT(svm.svmModels[1]->predict(queryRowOf(set, 0, 0)), 0);
  EXPECT_LT(svm.svmModels[1]->predict(queryRowOf(set, 2, 0)), 0);
  EXPECT_GT(svm.svmModels[4]->predict(queryRowOf(set, 2, 0)), 0);
  // Each person now has at most 1 of the 2 votes needed.
  EXPECT_EQ(svm.countVotes(queryRowOf(set, 0, 0)), (std::vector<int>{1, 0, 0}));
  for (int c = 0; c < 3; c++) EXPECT_EQ(svm.classify(cropOf(set, c, 0)), "none");
}

TEST(SvmOneVsOne, CropsOfAnotherSizeOrTypeAreNone) {
  ImageSet set = handMadeSet("SvmOddCrops", {3, 3, 3});
  Trained trained = train(&set);
  const SVMOneVsOneClassifier& svm = trained.classifier;
  cv::Mat right = cropOf(set, 0, 0);
  ASSERT_EQ(svm.classify(right), "person0");
  cv::Mat bgra;
  cv::cvtColor(right, bgra, cv::COLOR_BGR2BGRA);
  EXPECT_EQ(svm.classify(bgra), "person0");
  cv::Mat gray = set.imageClasses[0].samples[0].reshape(1, 2).clone();
  cv::Mat wide(2, 5, CV_8UC3, cv::Scalar::all(0));
  cv::Mat floats;
  right.convertTo(floats, CV_32F);
  for (const cv::Mat& odd : {gray, wide, floats, cv::Mat()}) EXPECT_EQ(svm.classify(odd), "none");
}

// Five ORL people with five images each, faces resized to 40 x 40 as the
// training list holds them: each training face, as a colour crop, is named.
TEST(SvmOneVsOne, NamesTheTrainingFacesOfRealPeople) {
  SKIP_WITHOUT_SHARED_DATA();
  OrlFaceSet orl = orlFaceSet("SvmOrl", 5, 5);
  ImageSet& set = orl.set;
  Trained trained = train(&set);
  EXPECT_EQ(trained.output, "");
  ASSERT_EQ(trained.classifier.svmModels.size(), 20u);
  for (const auto& [name, crop] : orl.crops) EXPECT_EQ(trained.classifier.classify(crop), name);
}
