/*
 * Checks the between-class, total and within-class scatter matrices that computeS leaves in an
 * image set as Sb, St and Sw. A slow reference adds the same sums in double from the set's own
 * means and samples, and the float results must agree within a tolerance scaled to the size of the
 * entries. Further tests rely on arithmetic that holds for chosen sets: a lone sample adds no
 * within-class scatter, and a class counts by its size. The last one calls computeS twice to show
 * that results repeat and that samples and earlier results stay untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/single_thread.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "testing/face_set_fixtures.hpp"

namespace {

// The scale is applied during the conversion, so 8-bit pixels go straight to double fractions
// without rounding to bytes in between.
cv::Mat asDouble(const cv::Mat& m, double scale = 1.0) {
  cv::Mat out;
  m.convertTo(out, CV_64F, scale);
  return out;
}

struct ReferenceScatter {
  cv::Mat Sb, St, Sw;
};

// The three sums one outer product at a time, in double.
ReferenceScatter referenceScatter(const ImageSet& set) {
  int d = set.setMean.rows;
  ReferenceScatter ref{cv::Mat::zeros(d, d, CV_64F), cv::Mat::zeros(d, d, CV_64F), cv::Mat::zeros(d, d, CV_64F)};
  cv::Mat setMean = asDouble(set.setMean);
  for (const ImageClass& imageClass : set.imageClasses) {
    cv::Mat mui = asDouble(imageClass.classMean);
    // The factor numSamples is what makes St = Sb + Sw hold: each sample contributes its class's
    // offset from the set mean once.
    ref.Sb += imageClass.numSamples * (mui - setMean) * (mui - setMean).t();
    for (const cv::Mat& sample : imageClass.samples) {
      // Samples are stored as bytes 0 to 255 while the means are already in the range 0 to 1, so
      // only the samples are divided by 255.
      cv::Mat x = asDouble(sample, 1.0 / 255.0);
      ref.Sw += (x - mui) * (x - mui).t();
      ref.St += (x - setMean) * (x - setMean).t();
    }
  }
  return ref;
}

// For a matrix, OpenCV's NORM_INF is the largest absolute entry, not a row sum, so a bound on it
// holds for each entry.
double maxAbs(const cv::Mat& m) { return cv::norm(m, cv::NORM_INF); }

// Both sides are widened to double before subtracting, so the comparison adds no float rounding of
// its own.
void expectNear(const cv::Mat& actual, const cv::Mat& expected, double tolerance, const char* what) {
  EXPECT_LE(maxAbs(asDouble(actual) - asDouble(expected)), tolerance) << what;
}

}  // namespace

TEST(ScatterMatrices, MatchOuterProductSumsAndStEqualsSbPlusSw) {
  const int d = 30;
  struct Case {
    const char* name;
    std::vector<int> classSizes;
  };
  const std::vector<Case> cases = {
      {"two balanced classes", {3, 3}},
      {"unequal sizes with a single-sample class", {1, 4, 2}},
      {"one class", {5}},
      {"many small classes", {2, 1, 3, 1, 2, 2}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<LabelledSample> samples = randomSamples(d, tc.classSizes, 1);
    ImageSet set = makeSet(samples);
    set.computeS();
    for (const cv::Mat* m : {&set.Sb, &set.St, &set.Sw}) {
      EXPECT_EQ(m->type(), CV_32F);
      EXPECT_EQ(m->rows, d);
      EXPECT_EQ(m->cols, d);
    }
    ReferenceScatter ref = referenceScatter(set);
    // The entries of St grow with the number of samples, so the tolerance is taken relative to its
    // largest entry and suits small and large cases alike.
    double scale = maxAbs(ref.St);
    expectNear(set.Sb, ref.Sb, 1e-5 * scale, "Sb");
    expectNear(set.St, ref.St, 1e-5 * scale, "St");
    expectNear(set.Sw, ref.Sw, 1e-5 * scale, "Sw");
    expectNear(set.St, asDouble(set.Sb) + asDouble(set.Sw), 1e-5 * scale, "St - (Sb + Sw)");
    // With one class the class mean and the set mean come from the same samples, so their
    // difference, and with it Sb, must be exactly zero.
    if (tc.classSizes.size() == 1) {
      EXPECT_EQ(maxAbs(set.Sb), 0.0);
    }
  }
}

TEST(ScatterMatrices, SingleSampleClassAddsNothingToSwAndCancelsInStMinusSb) {
  const int d = 20;
  std::vector<LabelledSample> pair = {{"a", randomSample(d, 11)}, {"a", randomSample(d, 12)},
                                      {"b", randomSample(d, 13)}, {"b", randomSample(d, 14)}};
  std::vector<LabelledSample> withSingle = pair;
  withSingle.emplace_back("single", randomSample(d, 15));
  ImageSet without = makeSet(pair);
  ImageSet with = makeSet(withSingle);
  without.computeS();
  with.computeS();
  double scale = maxAbs(with.St);
  // The lone sample equals its class mean, so x - mui is zero and Sw must match the set without
  // it, although the set mean has moved.
  expectNear(with.Sw, without.Sw, 1e-5 * scale, "Sw");

  // Its St term (x - setMean)(x - setMean)^T cancels against its Sb term exactly.
  expectNear(asDouble(with.St) - asDouble(with.Sb), without.Sw, 1e-5 * scale, "St - Sb");
}

TEST(ScatterMatrices, SbWeightsEachClassBySize) {
  // Three copies of p against one q: class means p and q, set mean (p + q) / 2, so
  // Sb = 3 (p - q)(p - q)^T / 4 + (p - q)(p - q)^T / 4 = (p - q)(p - q)^T exactly;
  // unweighted it would be half of that.
  const int d = 12;
  cv::Mat p = randomSample(d, 21);
  cv::Mat q = randomSample(d, 22);
  ImageSet set = makeSet({{"three", p}, {"three", p}, {"three", p}, {"one", q}});
  set.computeS();
  cv::Mat diff = asDouble(p, 1.0 / 255.0) - asDouble(q, 1.0 / 255.0);
  cv::Mat expected = diff * diff.t();
  expectNear(set.Sb, expected, 1e-6 * maxAbs(expected), "Sb");
  EXPECT_LE(maxAbs(set.Sw), 1e-10);  // every sample equals its class mean, up to rounding of the mean
}

TEST(ScatterMatrices, RepeatedCallGivesSameMatricesAndLeavesSamplesAndEarlierResultsAlone) {
  const int d = 25;
  ImageSet set = makeSet({{"a", randomSample(d, 31)}, {"a", randomSample(d, 32)}, {"b", randomSample(d, 33)},
                          {"b", randomSample(d, 34)}, {"b", randomSample(d, 35)}});
  std::vector<cv::Mat> originals;
  for (const ImageClass& imageClass : set.imageClasses) {
    // Copying a cv::Mat shares its pixels, so without clone a changed sample would be compared
    // with itself and pass.
    for (const cv::Mat& sample : imageClass.samples) originals.push_back(sample.clone());
  }
  set.computeS();
  cv::Mat firstSb = set.Sb, firstSt = set.St, firstSw = set.Sw;  // share pixels on purpose
  std::vector<cv::Mat> copies = {firstSb.clone(), firstSt.clone(), firstSw.clone()};
  set.computeS();
  EXPECT_EQ(maxAbs(set.Sb - copies[0]), 0.0);
  EXPECT_EQ(maxAbs(set.St - copies[1]), 0.0);
  EXPECT_EQ(maxAbs(set.Sw - copies[2]), 0.0);
  // firstSt still refers to the buffer of the first call, so this fails if the second call wrote
  // into that buffer instead of allocating a new one.
  EXPECT_EQ(maxAbs(firstSt - copies[1]), 0.0);  // the new result did not overwrite the old one

  size_t n = 0;
  for (const ImageClass& imageClass : set.imageClasses) {
    for (const cv::Mat& sample : imageClass.samples) {
      EXPECT_EQ(sample.type(), CV_8UC1);
      EXPECT_EQ(maxAbs(asDouble(sample) - asDouble(originals[n++])), 0.0);
    }
  }
}
