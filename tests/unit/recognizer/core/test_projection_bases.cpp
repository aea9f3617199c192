#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/single_thread.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/projected_face.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "testing/face_set_fixtures.hpp"
#include "testing/shared_data.hpp"

namespace {

ImageSet trainedSet(const std::vector<LabelledSample>& samples) {
  ImageSet set = makeSet(samples);
  set.computeS();
  set.computeWopt();
  return set;
}

// Largest deviation of basis^T basis from the identity.
double orthonormalityError(const cv::Mat& basis) {
  cv::Mat b;
  basis.convertTo(b, CV_64F);
  return cv::norm(b.t() * b - cv::Mat::eye(b.cols, b.cols, CV_64F), cv::NORM_INF);
}

void expectBasis(const cv::Mat& basis, int rows, int cols, double tolerance, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(basis.type(), CV_32F);
  ASSERT_EQ(basis.rows, rows);
  ASSERT_EQ(basis.cols, cols);
  EXPECT_TRUE(cv::checkRange(basis));
  for (int i = 0; i < cols; i++) EXPECT_NEAR(cv::norm(basis.col(i), cv::NORM_L2), 1.0, 1e-6);
  EXPECT_LE(orthonormalityError(basis), tolerance);
}

double absDot(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat da, db;
  a.convertTo(da, CV_64F);
  b.convertTo(db, CV_64F);
  return std::abs(da.dot(db));
}

// Person i is brighter by 12 (i + 1) on the pixels p with p % c == i, under
// noise of +-30: discriminant directions of different strength, so that each is
// unique.
std::vector<LabelledSample> brighterPixelsPerPerson(int d, const std::vector<int>& classSizes) {
  cv::RNG rng(61);
  const int c = static_cast<int>(classSizes.size());
  std::vector<LabelledSample> samples;
  for (int i = 0; i < c; i++) {
    for (int s = 0; s < classSizes[static_cast<size_t>(i)]; s++) {
      cv::Mat sample(d, 1, CV_8U);
      for (int p = 0; p < d; p++) {
        int brighter = p % c == i ? 12 * (i + 1) : 0;
        sample.at<uchar>(p, 0) = cv::saturate_cast<uchar>(100 + brighter + rng.uniform(-30, 31));
      }
      samples.emplace_back("p" + std::to_string(i), sample);
    }
  }
  return samples;
}

}  // namespace

TEST(ProjectionBases, ShapesUnitAndOrthogonalColumnsAndProjectedFaceSize) {
  struct Case {
    const char* name;
    int d;
    std::vector<int> classSizes;
    bool duplicateImage;
  };
  const std::vector<Case> cases = {
      {"two people (c = 2)", 36, {3, 4}, false},
      {"five people of five", 64, {5, 5, 5, 5, 5}, false},
      {"unequal sizes with a single-sample class", 49, {1, 3, 2, 4}, false},
      {"smallest set, N = 2c - 1", 25, {1, 2, 2}, false},
      {"one image listed twice: singular SwPrime", 36, {3, 3, 3}, true},
      {"N - c = d", 6, {4, 4}, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<LabelledSample> samples = randomSamples(tc.d, tc.classSizes, 7);
    if (tc.duplicateImage) samples[1].second = samples[0].second.clone();
    ImageSet set = trainedSet(samples);
    int N = set.nSamples, c = set.nClasses;
    expectBasis(set.Wpca, tc.d, N - c, 1e-5, "Wpca");
    expectBasis(set.Wfld, N - c, c - 1, 1e-5, "Wfld");
    expectBasis(set.Wopt, tc.d, c - 1, 1e-4, "Wopt");
    cv::Mat projected = projectFace(set, randomSample(tc.d, 99));
    EXPECT_EQ(projected.rows, c - 1);
    EXPECT_EQ(projected.cols, 1);
    EXPECT_TRUE(cv::checkRange(projected));
  }
}

TEST(ProjectionBases, SetDifferingInOnePixelHasThatPixelAsFirstPcaColumn) {
  const int d = 30, pixel = 17;
  std::vector<LabelledSample> samples;
  const int values[] = {10, 200, 90, 130, 40, 250};
  for (int i = 0; i < 6; i++) {
    cv::Mat sample(d, 1, CV_8U, cv::Scalar(77));
    sample.at<uchar>(pixel, 0) = static_cast<uchar>(values[i]);
    samples.emplace_back(i < 3 ? "a" : "b", sample);
  }
  ImageSet set = trainedSet(samples);
  ASSERT_EQ(set.Wpca.cols, 4);
  cv::Mat unit = cv::Mat::zeros(d, 1, CV_32F);
  unit.at<float>(pixel, 0) = 1.0f;
  EXPECT_NEAR(absDot(set.Wpca.col(0), unit), 1.0, 1e-6);
  // St has rank one, so the other three columns complete the basis.
  expectBasis(set.Wpca, d, 4, 1e-6, "Wpca");
}

TEST(ProjectionBases, LowRankTotalScatterStillGivesNMinusCColumnsSpanningIt) {
  // Nine samples built from two patterns: St has rank at most 2 < N - c = 6.
  const int d = 40;
  cv::Mat base(d, 1, CV_8U, cv::Scalar(100)), patternA(d, 1, CV_8U, cv::Scalar(0)), patternB = patternA.clone();
  for (int j = 0; j < d; j++) (j % 2 ? patternA : patternB).at<uchar>(j, 0) = static_cast<uchar>(j % 7 + 1);
  std::vector<LabelledSample> samples;
  for (int i = 0; i < 9; i++) {
    samples.emplace_back("p" + std::to_string(i % 3), base + (i % 4) * patternA + (i % 3) * patternB);
  }
  ImageSet set = trainedSet(samples);
  expectBasis(set.Wpca, d, 6, 1e-6, "Wpca");
  cv::Mat St;
  set.St.convertTo(St, CV_64F);
  double scale = cv::norm(St, cv::NORM_INF);
  for (int k = 0; k < set.Wpca.cols; k++) {
    cv::Mat column;
    set.Wpca.col(k).convertTo(column, CV_64F);
    double stretch = cv::norm(St * column, cv::NORM_L2);
    if (k < 2) {
      EXPECT_GT(stretch, 1e-3 * scale) << "column " << k << " lies in St's range";
    } else {
      EXPECT_LT(stretch, 1e-5 * scale) << "column " << k << " lies in St's null space";
    }
  }
  expectBasis(set.Wopt, d, 2, 1e-5, "Wopt");
}

TEST(ProjectionBases, WpcaAgreesWithEigenvectorsOfStTimesStTransposed) {
  // Pixel j varies with amplitude 120 * 0.85^j, which spreads St's eigenvalues apart.
  const int d = 16;
  cv::RNG rng(41);
  std::vector<LabelledSample> samples;
  for (int n = 0; n < 9; n++) {
    cv::Mat sample(d, 1, CV_8U);
    for (int j = 0; j < d; j++) sample.at<uchar>(j, 0) = cv::saturate_cast<uchar>(128 + 120 * std::pow(0.85, j) * rng.uniform(-1.0, 1.0));
    samples.emplace_back("p" + std::to_string(n % 3), sample);
  }
  ImageSet set = trainedSet(samples);
  cv::Mat eigenVals, eigenVecs;
  cv::eigen(set.St * set.St.t(), eigenVals, eigenVecs);
  int count = set.nSamples - set.nClasses;
  ASSERT_EQ(set.Wpca.cols, count);
  for (int k = 0; k < count; k++) {
    // Well separated eigenvalues make each eigenvector unique up to sign.
    double gap = eigenVals.at<float>(k, 0) - eigenVals.at<float>(k + 1, 0);
    ASSERT_GT(gap, 1e-3 * eigenVals.at<float>(0, 0)) << "eigenvalue " << k;
    EXPECT_NEAR(absDot(set.Wpca.col(k), eigenVecs.row(k).t()), 1.0, 1e-4) << "column " << k;
  }
}

// The Fisher step works on its own sums of offsets; they must be the scatter
// matrices computeS gives, seen through Wpca. People of different image counts
// make the class weights of Sb matter (with equal counts they only scale it), and
// three or more people give Wfld more than the one column that any weighting of
// two class means would leave unchanged.
TEST(ProjectionBases, WfldIsTheFisherBasisOfTheScatterMatricesSeenThroughWpca) {
  struct Case {
    const char* name;
    int d;
    std::vector<int> classSizes;
  };
  const std::vector<Case> cases = {
      {"three people of 2, 6 and 3 images", 40, {2, 6, 3}},
      {"four people of 5, 2, 7 and 3 images", 48, {5, 2, 7, 3}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ImageSet set = trainedSet(brighterPixelsPerPerson(tc.d, tc.classSizes));
    cv::Mat pca, Sb, Sw;
    set.Wpca.convertTo(pca, CV_64F);
    set.Sb.convertTo(Sb, CV_64F);
    set.Sw.convertTo(Sw, CV_64F);
    cv::Mat SbPrime = pca.t() * Sb * pca, SwPrime = pca.t() * Sw * pca;
    cv::Mat invSwSb = SwPrime.inv(cv::DECOMP_SVD) * SbPrime;
    cv::Mat eigenVals, eigenVecs;
    cv::eigen(invSwSb * invSwSb.t(), eigenVals, eigenVecs);
    int columns = set.nClasses - 1;
    ASSERT_EQ(set.Wfld.cols, columns);
    for (int k = 0; k < columns; k++) {
      // A clear gap to the next eigenvalue makes the eigenvector unique up to sign.
      double gap = eigenVals.at<double>(k, 0) - eigenVals.at<double>(k + 1, 0);
      ASSERT_GT(gap, 0.1 * eigenVals.at<double>(k, 0)) << "eigenvalue " << k;
      EXPECT_NEAR(absDot(set.Wfld.col(k), eigenVecs.row(k).t()), 1.0, 1e-5) << "column " << k;
    }
  }
}

TEST(ProjectionBases, RealFacesKeepOrthonormalBasisAndSeparateHeldOutImages) {
  // 40 people of the ORL faces at 40 x 40: images 1-5 train, 6-10 are held out.
  std::string root = std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces";
  SKIP_WITHOUT_SHARED_DATA();
  auto face = [&](int person, int image) {
    cv::Mat gray = cv::imread(root + "/s" + std::to_string(person) + "/" + std::to_string(image) + ".pgm",
                              cv::IMREAD_GRAYSCALE);
    cv::Mat small;
    cv::resize(gray, small, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
    return cv::Mat(small.reshape(1, 1).t());
  };
  std::vector<LabelledSample> training;
  for (int person = 1; person <= 40; person++) {
    for (int image = 1; image <= 5; image++) training.emplace_back("s" + std::to_string(person), face(person, image));
  }
  ImageSet set = trainedSet(training);
  expectBasis(set.Wpca, 1600, 160, 1e-4, "Wpca");
  expectBasis(set.Wfld, 160, 39, 1e-4, "Wfld");
  expectBasis(set.Wopt, 1600, 39, 1e-4, "Wopt");

  // Every column is an eigenvector of St, largest first, down to eigenvalues a
  // thousandth of the largest (a single-precision decomposition of St St^T gets
  // most of the trailing ones wrong here).
  cv::Mat St, pca;
  set.St.convertTo(St, CV_64F);
  set.Wpca.convertTo(pca, CV_64F);
  cv::Mat images = St * pca;
  double previous = HUGE_VAL;
  for (int k = 0; k < pca.cols; k++) {
    cv::Mat column = pca.col(k), image = images.col(k);
    double eigenVal = column.dot(image);
    EXPECT_LE(cv::norm(image - eigenVal * column, cv::NORM_L2), 1e-4 * eigenVal) << "column " << k;
    EXPECT_LE(eigenVal, previous * (1 + 1e-6)) << "column " << k;
    previous = eigenVal;
  }

  std::vector<cv::Mat> references;
  for (const LabelledSample& s : training) references.push_back(projectFace(set, s.second));
  int correct = 0, total = 0;
  for (int person = 1; person <= 40; person++) {
    for (int image = 6; image <= 10; image++) {
      cv::Mat projected = projectFace(set, face(person, image));
      size_t nearest = 0;
      for (size_t r = 1; r < references.size(); r++) {
        if (cv::norm(projected, references[r]) < cv::norm(projected, references[nearest])) nearest = r;
      }
      correct += training[nearest].first == "s" + std::to_string(person);
      total++;
    }
  }
  EXPECT_GE(static_cast<double>(correct) / total, 0.9) << correct << " of " << total;
}
