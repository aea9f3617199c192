#include "recognizer/core/projection_bases.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

// Walks the rows in memory order; a column at a time strides through the whole
// matrix for each column.
void normaliseColumns(cv::Mat& basis) {
  std::vector<double> sumSquares(static_cast<size_t>(basis.cols), 0.0);
  for (int j = 0; j < basis.rows; j++) {
    const float* row = basis.ptr<float>(j);
    for (int i = 0; i < basis.cols; i++) sumSquares[static_cast<size_t>(i)] += double(row[i]) * row[i];
  }
  std::vector<float> scale(sumSquares.size());
  for (size_t i = 0; i < scale.size(); i++) {
    float normCnst = static_cast<float>(std::sqrt(sumSquares[i]));
    scale[i] = 1.0f / normCnst;
  }
  for (int j = 0; j < basis.rows; j++) {
    float* row = basis.ptr<float>(j);
    for (int i = 0; i < basis.cols; i++) row[i] *= scale[static_cast<size_t>(i)];
  }
}

// The SVD of the symmetric positive semi-definite Gram matrix is its eigen-decomposition
// (descending); LAPACK's runs twice as fast as cv::eigen at N = 200.
cv::Mat leadingScatterDirections(const cv::Mat& offsets, int count) {
  cv::Mat gram;
  cv::gemm(offsets, offsets, 1.0, cv::noArray(), 0.0, gram, cv::GEMM_2_T);
  cv::Mat eigenVals, eigenVecs, unused;
  cv::SVD::compute(gram, eigenVals, eigenVecs, unused);  // eigenvectors as columns
  double largest = eigenVals.at<double>(0, 0);
  int kept = 0;
  while (kept < std::min(count, eigenVals.rows) &&
         eigenVals.at<double>(kept, 0) > largest * kZeroEigenRatio) {
    kept++;
  }
  if (kept == 0) return cv::Mat(0, offsets.cols, CV_64F);
  cv::Mat directions;
  cv::gemm(eigenVecs.colRange(0, kept), offsets, 1.0, cv::noArray(), 0.0, directions, cv::GEMM_1_T);
  for (int k = 0; k < kept; k++) {
    directions.row(k) *= 1.0 / std::sqrt(eigenVals.at<double>(k, 0));
  }
  return directions;
}

// Candidates are pixel unit vectors; two
// Gram-Schmidt passes keep the result orthogonal to double precision.
cv::Mat completeOrthonormalRows(cv::Mat basis, int count) {
  int d = basis.cols;
  for (int pixel = 0; basis.rows < count && pixel < d; pixel++) {
    cv::Mat candidate = cv::Mat::zeros(1, d, CV_64F);
    candidate.at<double>(0, pixel) = 1.0;
    for (int pass = 0; pass < 2 && !basis.empty(); pass++) {
      candidate -= (candidate * basis.t()) * basis;
    }
    double length = cv::norm(candidate, cv::NORM_L2);
    if (length < 0.5) continue;  // mostly inside the span already
    basis.push_back(cv::Mat(candidate / length));
  }
  return basis;
}

void ImageSet::computeWpca() {
  int N = nSamples;
  int c = nClasses;
  cv::Mat offsets = offsetsFromSetMean(*this, CV_64F);
  cv::Mat directions = completeOrthonormalRows(leadingScatterDirections(offsets, N - c), N - c);
  cv::Mat rows;
  directions.convertTo(rows, CV_32F);
  cv::Mat basis = rows.t();
  normaliseColumns(basis);
  Wpca = basis;
}

// cv::Mat::inv(DECOMP_SVD)'s own back substitution is three times slower than
// these two products at N - c = 160.
cv::Mat pseudoInverse(const cv::Mat& m) {
  cv::SVD svd(m);
  double threshold = 2 * DBL_EPSILON * cv::sum(svd.w)[0];
  cv::Mat inverseW = cv::Mat::zeros(svd.w.rows, svd.w.rows, CV_64F);
  for (int i = 0; i < svd.w.rows; i++) {
    double w = svd.w.at<double>(i, 0);
    if (w > threshold) inverseW.at<double>(i, i) = 1.0 / w;
  }
  return svd.vt.t() * (inverseW * svd.u.t());
}

void ImageSet::computeWfld() {
  int c = nClasses;
  cv::Mat pca;
  Wpca.convertTo(pca, CV_64F);
  // Samples' offsets from their class means, and class means' offsets from
  // setMean, in PCA coordinates: (N - c) x N and (N - c) x c. Formed as
  // Wpca^T times the transposed offsets, which sends even small sets to BLAS.
  cv::Mat within, between;
  cv::gemm(pca, offsetsFromClassMeans(*this, CV_64F), 1.0, cv::noArray(), 0.0, within, cv::GEMM_1_T | cv::GEMM_2_T);
  cv::gemm(pca, classMeanOffsets(*this, CV_64F, false), 1.0, cv::noArray(), 0.0, between, cv::GEMM_1_T | cv::GEMM_2_T);
  cv::Mat weightedBetween = between.clone();
  for (int i = 0; i < c; i++) weightedBetween.col(i) *= static_cast<double>(imageClasses[static_cast<size_t>(i)].numSamples);
  cv::Mat SwPrime, SbPrime;
  cv::gemm(within, within, 1.0, cv::noArray(), 0.0, SwPrime, cv::GEMM_2_T);
  cv::gemm(weightedBetween, between, 1.0, cv::noArray(), 0.0, SbPrime, cv::GEMM_2_T);
  cv::Mat invSwSb = pseudoInverse(SwPrime) * SbPrime;
  // The eigenvectors of invSwSb invSwSb^T are invSwSb's left singular vectors, in
  // the same order; taking them from the SVD avoids squaring its spectrum.
  cv::Mat singularVals, leftVecs, rightVecsT;
  cv::SVD::compute(invSwSb, singularVals, leftVecs, rightVecsT);
  cv::Mat basis;
  leftVecs.colRange(0, c - 1).convertTo(basis, CV_32F);
  normaliseColumns(basis);
  Wfld = basis;
}

void ImageSet::computeWopt() {
  computeWpca();
  computeWfld();
  cv::Mat combined = Wpca * Wfld;
  normaliseColumns(combined);
  Wopt = combined;
}
