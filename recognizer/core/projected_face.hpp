// Projected face: a face sample mapped into the Fisherface space,
// Wopt^T * (x - setMean), a (c - 1) x 1 CV_32F column. Both classifiers use it.
//
// Requires: computeSetAverage and computeWopt have run on `set`; `sample` is a
// d x 1 8-bit face sample of the set's pixel count.
#pragma once

#include <opencv2/core.hpp>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/core/image_set.hpp"

inline cv::Mat projectFace(const ImageSet& set, const cv::Mat& sample) {
  cv::Mat offset = unitFloat(sample) - set.setMean;
  cv::Mat projected = set.Wopt.t() * offset;
  return projected;
}
