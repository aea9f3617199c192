// Face sample: one face image as a d x 1 column of 8-bit gray values, pixels in
// row-major order (d = width x height). Numeric work uses a float copy scaled
// into [0, 1]; the stored sample stays 8-bit.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

constexpr double kPixelScale = 0.00392156862745098;  // 1/255

// Whether `crop` can become a face sample of `d` pixels: 8-bit with three (or
// four) channels in blue-green-red order, and exactly d pixels.
inline bool isFaceCrop(const cv::Mat& crop, int d) {
  return crop.depth() == CV_8U && (crop.channels() == 3 || crop.channels() == 4) &&
         crop.total() == static_cast<size_t>(d);
}

// `bgr` must be an 8-bit image with three channels in blue-green-red order.
inline cv::Mat faceSample(const cv::Mat& bgr) {
  cv::Mat gray;
  cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
  cv::Mat column = gray.reshape(1, 1).t();  // t() yields a new matrix that owns its pixels
  return column;
}

// A new CV_32F matrix with values in [0, 1].
inline cv::Mat unitFloat(const cv::Mat& sample) {
  cv::Mat x;
  sample.convertTo(x, CV_32F, kPixelScale, 0);
  return x;
}
