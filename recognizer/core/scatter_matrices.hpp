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
cv::Mat sampleOffsets(const ImageSet& set, int depth, bool fromClassMeans);

inline cv::Mat offsetsFromSetMean(const ImageSet& set, int depth) { return sampleOffsets(set, depth, false); }

inline cv::Mat offsetsFromClassMeans(const ImageSet& set, int depth) { return sampleOffsets(set, depth, true); }

// c x d, row i = (classMean i - setMean)^T; `weighted` multiplies row i by Ni.
cv::Mat classMeanOffsets(const ImageSet& set, int depth, bool weighted);

// weightedRows^T * rows, the sum of the outer products of matching rows, for
// sums known to be symmetric (formed in blocks, the lower ones copied as
// transposes of the upper ones).
cv::Mat symmetricSumOfOuterProducts(const cv::Mat& weightedRows, const cv::Mat& rows);

// ImageSet::computeS is defined in scatter_matrices.cpp.
