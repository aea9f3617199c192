/*
 * Checks that NNClassifier holds one projected vector per training face, names the closest one
 * only below a distance threshold, and answers "none" for crops it cannot use. Most sets come from
 * patternSet, which must compute the projection before a classifier is built on them. Expected
 * values are taken from projectFace and the SVM's row helpers rather than fixed numbers, so the
 * tests tie these paths together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/single_thread.hpp"
#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"
#include "testing/trained_face_sets.hpp"

namespace {

// 4 x 4 faces of classes of the given sizes, each a different pattern, run
// through the real bases.
ImageSet patternSet(const std::string& dirName, const std::vector<int>& classSizes) {
  std::string dir = makeScratchDir(dirName);
  ImageSet set("training");
  // The fixed seed repeats the same faces on every run.
  cv::RNG rng(7);
  for (size_t c = 0; c < classSizes.size(); c++) {
    cv::Mat pattern(4, 4, CV_8UC1);
    rng.fill(pattern, cv::RNG::UNIFORM, 0, 256);
    for (int s = 0; s < classSizes[c]; s++) {
      cv::Mat noise(4, 4, CV_8UC1), face;
      rng.fill(noise, cv::RNG::UNIFORM, 0, 24);
      // Noise of at most 23 keeps faces of one class close together, while patterns span 0 to 255.
      // cv::add saturates, so 250 + 20 becomes 255 instead of wrapping round.
      cv::add(pattern, noise, face);
      std::string path = dir + "/" + std::to_string(c) + "_" + std::to_string(s) + ".png";
      cv::imwrite(path, face);
      set.addInstance("person" + std::to_string(c), path);
    }
  }
  // Runs after the last addInstance, since the bases depend on all the samples.
  computeProjection(set);
  return set;
}

// Undoes the flattening: a 16 x 1 column with rows = 4 becomes a 4 x 4 picture. Its three equal
// channels convert back to the same gray values.
cv::Mat cropOf(const cv::Mat& sample, int rows) {
  cv::Mat bgr;
  cv::cvtColor(sample.reshape(1, rows), bgr, cv::COLOR_GRAY2BGR);
  return bgr;
}

}  // namespace

TEST(NNClassifier, OneEntryPerSampleClassByClassEqualToTheSvmRows) {
  ImageSet set = patternSet("NNEntries", {3, 5, 2, 4});
  std::vector<cv::Mat> before;
  for (const ImageClass& c : set.imageClasses) {
    // Copying a cv::Mat shares its pixels, so without clone a change made by the constructor would
    // go unnoticed.
    for (const cv::Mat& sample : c.samples) before.push_back(sample.clone());
  }
  NNClassifier nn(&set, 100);
  EXPECT_EQ(nn.threshold, 100);
  EXPECT_EQ(nn.trainingSet, &set);
  ASSERT_EQ(nn.samples.size(), 14u);
  ASSERT_EQ(nn.labels.size(), 14u);
  size_t m = 0;
  for (size_t c = 0; c < set.imageClasses.size(); c++) {
    const ImageClass& imageClass = set.imageClasses[c];
    // The rows the SVM ensemble trains on for this class, against any other class.
    cv::Mat trainingData, label;
    // The modulo pairs the last class with class 0. The first argument's rows come first in
    // trainingData, so row s belongs to sample s of this class.
    pairTrainingData(projectedRows(set, imageClass), projectedRows(set, set.imageClasses[(c + 1) % 4]),
                     trainingData, label);
    // s restarts with the class while m runs on: with sizes 3, 5, 2, 4, sample 0 of the second
    // class is entry 3.
    for (int s = 0; s < imageClass.numSamples; s++, m++) {
      SCOPED_TRACE("entry " + std::to_string(m));
      EXPECT_EQ(nn.labels[m], imageClass.className);
      // Four classes leave a projection of 4 - 1 = 3 values.
      ASSERT_EQ(nn.samples[m].rows, 3);
      ASSERT_EQ(nn.samples[m].cols, 1);
      EXPECT_EQ(nn.samples[m].type(), CV_32F);
      EXPECT_EQ(cv::norm(nn.samples[m].t(), trainingData.row(s), cv::NORM_INF), 0.0);
      const cv::Mat& sample = imageClass.samples[static_cast<size_t>(s)];
      EXPECT_EQ(sample.type(), CV_8UC1);
      EXPECT_EQ(cv::norm(sample, before[m], cv::NORM_INF), 0.0);
    }
  }
}

TEST(NNClassifier, NamesTheNearestSampleOnlyWithinTheThreshold) {
  ImageSet set = patternSet("NNThreshold", {4, 4, 4});
  // A face between sample 0 of person1 and its neighbours: near person1, on no sample.
  const cv::Mat& a = set.imageClasses[1].samples[0];
  const cv::Mat& b = set.imageClasses[1].samples[1];
  cv::Mat between;
  cv::addWeighted(a, 0.7, b, 0.3, 0, between);
  NNClassifier probe(&set, 100);
  NearestSample nearest = probe.nearestSample(projectFace(set, between));
  // Three classes of four samples put person1 at entries 4 to 7.
  ASSERT_GE(nearest.index, 4);
  ASSERT_LT(nearest.index, 8);
  // A distance of zero would make the scaled thresholds below all equal.
  ASSERT_GT(nearest.distance, 0.0);
  EXPECT_NEAR(nearest.distance,
              cv::norm(projectFace(set, between), probe.samples[static_cast<size_t>(nearest.index)]), 1e-9);

  struct Case {
    double threshold;
    std::string crop;  // "between", or "sample" for sample 0 of person1 itself
    std::string expected;
  };
  // The thresholds sit just around the measured distance. A training face is at distance 0 from
  // itself, so 1e-6 accepts it, yet 0 does not, as 0 < 0 is false.
  const Case cases[] = {
      {100, "between", "person1"},
      {nearest.distance * 1.001, "between", "person1"},
      {nearest.distance, "between", "none"},  // strictly below the threshold
      {nearest.distance * 0.999, "between", "none"},
      {1e-6, "sample", "person1"},
      {0, "sample", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crop + " at threshold " + std::to_string(c.threshold));
    NNClassifier nn(&set, c.threshold);
    EXPECT_EQ(nn.classify(cropOf(c.crop == "sample" ? a : between, 4)), c.expected);
  }
}

TEST(NNClassifier, EmptyOrOddCropsAreNone) {
  ImageSet set = patternSet("NNOdd", {3, 3});
  // So large a threshold rules out distance as the reason for a "none".
  NNClassifier nn(&set, 1e9);
  cv::Mat right = cropOf(set.imageClasses[0].samples[0], 4);
  // A usable crop has to be named first, or the "none" answers below would prove nothing.
  ASSERT_EQ(nn.classify(right), "person0");
  cv::Mat floats;
  right.convertTo(floats, CV_32F);
  // In turn: no pixels, 20 pixels where the bases expect 16, float instead of 8-bit values, and
  // one channel instead of three.
  for (const cv::Mat& odd : {cv::Mat(), cv::Mat(4, 5, CV_8UC3, cv::Scalar::all(9)), floats,
                             cv::Mat(set.imageClasses[0].samples[0].reshape(1, 4))}) {
    EXPECT_EQ(nn.classify(odd), "none");
  }
  NNClassifier empty(&set, 1e9);
  // Both lists are cleared together because labels[i] names samples[i]. With no entries the index
  // is -1, which classify must not use to look up a label.
  empty.samples.clear();
  empty.labels.clear();
  EXPECT_EQ(empty.nearestSample(nn.samples[0]).index, -1);
  EXPECT_EQ(empty.classify(right), "none");
}

// ORL faces resized to 40 x 40: with the recognizer's threshold of 100 every
// training face, as a colour crop, is its own nearest sample.
TEST(NNClassifier, NamesTheTrainingFacesOfRealPeople) {
  useSingleThread();
  SKIP_WITHOUT_SHARED_DATA();
  OrlFaceSet orl = orlFaceSet("NNOrl", 6, 4);
  // A reference, so the classifier points at the set inside orl, which outlives it.
  ImageSet& set = orl.set;
  NNClassifier nn(&set, 100);
  for (size_t m = 0; m < orl.crops.size(); m++) {
    EXPECT_EQ(nn.classify(orl.crops[m].second), nn.labels[m]) << "face " << m;
    // The index is signed to allow -1, hence the cast of m.
    EXPECT_EQ(nn.nearestSample(nn.samples[m]).index, static_cast<int64_t>(m));
  }
}
