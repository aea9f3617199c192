// Scatter matrices of a labelled face set: between-class Sb, total St and
// within-class Sw, each a d x d CV_32F scatter sum (no division by a count).
//   Sb = sum over classes of Ni (classMean - setMean)(classMean - setMean)^T
//   St = sum over samples of (x - setMean)(x - setMean)^T
//   Sw = sum over samples of (x - classMean)(x - classMean)^T
// x is a sample as float scaled by 1/255.
//
// Requires: computeSetAverage has run after the last sample was added; every
// sample has d = setMean.rows pixels.
// Ensures: Sb, St and Sw are new matrices (earlier results are neither reused nor
// overwritten); samples, means and counters are unchanged. St is summed on its
// own, not formed as Sb + Sw.
//
// The offset helpers below stack one offset per row, so that each sum is one
// matrix product (the same sums as one outer product per sample, handed to BLAS
// in a few calls). The projection bases reuse them in double precision.
#pragma once

#include <opencv2/core.hpp>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/core/image_set.hpp"

// N x d, row n = (sample n - mean)^T, samples in class order then stored order;
// the mean is the sample's classMean when `fromClassMeans`, else setMean.
inline cv::Mat sampleOffsets(const ImageSet& set, int depth, bool fromClassMeans) {
  cv::Mat rows(set.nSamples, set.setMean.rows, depth);
  int n = 0;
  for (const ImageClass& imageClass : set.imageClasses) {
    cv::Mat mean;
    (fromClassMeans ? imageClass.classMean : set.setMean).convertTo(mean, depth);
    mean = mean.reshape(1, 1);
    for (const cv::Mat& sample : imageClass.samples) {
      cv::Mat x;
      sample.convertTo(x, depth, kPixelScale, 0);
      cv::Mat row = rows.row(n++);
      cv::subtract(x.reshape(1, 1), mean, row);
    }
  }
  return rows;
}

inline cv::Mat offsetsFromSetMean(const ImageSet& set, int depth) { return sampleOffsets(set, depth, false); }

inline cv::Mat offsetsFromClassMeans(const ImageSet& set, int depth) { return sampleOffsets(set, depth, true); }

// c x d, row i = (classMean i - setMean)^T; `weighted` multiplies row i by Ni.
inline cv::Mat classMeanOffsets(const ImageSet& set, int depth, bool weighted) {
  cv::Mat setMean;
  set.setMean.convertTo(setMean, depth);
  setMean = setMean.reshape(1, 1);
  int numClasses = static_cast<int>(set.imageClasses.size());
  cv::Mat rows(numClasses, setMean.cols, depth);
  for (int i = 0; i < numClasses; i++) {
    const ImageClass& imageClass = set.imageClasses[static_cast<size_t>(i)];
    cv::Mat mean;
    imageClass.classMean.convertTo(mean, depth);
    cv::Mat row = rows.row(i);
    cv::subtract(mean.reshape(1, 1), setMean, row);
    if (weighted) row *= static_cast<double>(imageClass.numSamples);
  }
  return rows;
}

// weightedRows^T * rows, the sum of the outer products of matching rows, for
// sums known to be symmetric. The product runs on the d x N transposes, which
// OpenCV hands to BLAS whatever N is. With many rows it is formed in blocks, and
// the blocks below the diagonal are copied as transposes of those above, which
// saves over a third of the work.
inline cv::Mat symmetricSumOfOuterProducts(const cv::Mat& weightedRows, const cv::Mat& rows) {
  cv::Mat a = weightedRows.t();
  cv::Mat b = rows.data == weightedRows.data ? a : cv::Mat(rows.t());
  int d = a.rows;
  int blocks = rows.rows >= 64 ? 4 : 1;  // below that the product is bound by memory
  cv::Mat sum(d, d, a.type());
  for (int i = 0; i < blocks; i++) {
    cv::Range ri(d * i / blocks, d * (i + 1) / blocks);
    for (int j = i; j < blocks; j++) {
      cv::Range rj(d * j / blocks, d * (j + 1) / blocks);
      cv::Mat upper = sum(ri, rj);
      cv::gemm(a.rowRange(ri), b.rowRange(rj), 1.0, cv::noArray(), 0.0, upper, cv::GEMM_2_T);
      if (j > i) {
        cv::Mat lower = sum(rj, ri);
        cv::transpose(upper, lower);
      }
    }
  }
  return sum;
}

inline void ImageSet::computeS() {
  Sb = symmetricSumOfOuterProducts(classMeanOffsets(*this, CV_32F, true), classMeanOffsets(*this, CV_32F, false));
  cv::Mat totalOffsets = offsetsFromSetMean(*this, CV_32F);
  St = symmetricSumOfOuterProducts(totalOffsets, totalOffsets);
  cv::Mat withinOffsets = offsetsFromClassMeans(*this, CV_32F);
  Sw = symmetricSumOfOuterProducts(withinOffsets, withinOffsets);
}
