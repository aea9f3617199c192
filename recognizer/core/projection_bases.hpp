// Fisherface projection bases of a labelled face set (Belhumeur, Hespanha and
// Kriegman, "Eigenfaces vs. Fisherfaces", IEEE PAMI 1997).
//   Wpca: d x (N - c), column k = unit eigenvector of St for its (k+1)-th largest
//         eigenvalue (St St^T has the same eigenvectors, in the same order).
//   Wfld: (N - c) x (c - 1), column k = unit eigenvector of invSwSb invSwSb^T for
//         its (k+1)-th largest eigenvalue, invSwSb = pinv(SwPrime) SbPrime,
//         SbPrime = Wpca^T Sb Wpca, SwPrime = Wpca^T Sw Wpca.
//   Wopt: d x (c - 1) = Wpca Wfld, unit columns.
// All three are stored CV_32F; column signs are whatever the decomposition gives.
//
// Requires: computeS has run; c >= 2 and 2c - 1 <= N <= d + c (checked at the
// training list). The bases are computed from the samples, class means and
// setMean, the offsets whose products St, Sb and Sw are (see Numerics), so the
// set must not have changed since computeSetAverage.
// Ensures: every column has unit length; Wpca always has N - c orthonormal
// columns, completed by unit vectors of St's null space when St has fewer
// non-zero eigenvalues.
//
// Numerics: decomposing the d x d product St St^T in single precision squares the
// spectrum and loses most of the trailing eigenvectors on real faces, and a float
// pseudo-inverse of SwPrime fails on its own. So both stages run in double on the
// stacked offsets: St = X X^T with X the d x N offsets from setMean, so its
// non-zero eigenvectors are X v / sqrt(lambda) for the eigenpairs of the N x N
// matrix X^T X; SbPrime and SwPrime are formed from the offsets projected onto
// Wpca, which are the same sums as projecting Sb and Sw, without the d x d work.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/core/image_set.hpp"
#include "recognizer/core/scatter_matrices.hpp"

// Eigenvalues of the Gram matrix below this fraction of the largest are rounding
// noise of a zero eigenvalue (their square roots are ~1e-5 of the largest
// singular value, far above double rounding and far below any real face detail).
constexpr double kZeroEigenRatio = 1e-10;

// Scales every column of `basis` (CV_32F) to unit Euclidean length: the norm in
// double, then a float reciprocal times each element.
void normaliseColumns(cv::Mat& basis);

// Leading eigenvectors of X X^T as rows (count x d, CV_64F), from `offsets`
// (N x d rows = X^T). Stops early at the first zero eigenvalue.
cv::Mat leadingScatterDirections(const cv::Mat& offsets, int count);

// Appends unit rows orthogonal to every row of `basis` (CV_64F, rows ortho-
// normal) until it has `count` rows.
cv::Mat completeOrthonormalRows(cv::Mat basis, int count);

// The pseudo-inverse by SVD: singular values up to 2 eps times their sum count
// as zero (the rule of cv::Mat::inv(DECOMP_SVD)).
cv::Mat pseudoInverse(const cv::Mat& m);

// ImageSet::computeWpca, computeWfld and computeWopt are defined in
// projection_bases.cpp.
