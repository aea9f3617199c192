/*
 * Widens a training set with copies of its faces under changed light. relitTrainingSet duplicates
 * the set, addRelitCopies appends six versions of each sample behind the person's own photos, and
 * applyLighting then runs over photos and copies alike. The copies come from shaded, a linear gain
 * across the image, and withGamma, a lookup table.
 */
#include "recognizer/routes/lbp_hog/relit_faces.hpp"

#include <cmath>

#include <opencv2/core.hpp>

namespace {

// A gain of 1 along the lit edge falling to kShadeFloor along the far one;
// `horizontal` shades across the columns, else across the rows; `fromStart`
// darkens the first column (or row).
cv::Mat shaded(const cv::Mat& gray8, bool horizontal, bool fromStart) {
  const int steps = horizontal ? gray8.cols : gray8.rows;
  cv::Mat out(gray8.size(), CV_8U);
  for (int y = 0; y < gray8.rows; y++) {
    for (int x = 0; x < gray8.cols; x++) {
      const int at = horizontal ? x : y;
      // With 5 columns and fromStart, t runs 0, 0.25, 0.5, 0.75, 1, so the gain runs from 0.35
      // through 0.675 in the middle to 1. A single row or column has no span to divide by and
      // stays as it is.
      const double t = steps > 1 ? static_cast<double>(fromStart ? at : steps - 1 - at) / (steps - 1) : 1.0;
      const double gain = kShadeFloor + (1.0 - kShadeFloor) * t;
      out.at<uchar>(y, x) = cv::saturate_cast<uchar>(gray8.at<uchar>(y, x) * gain);
    }
  }
  return out;
}

cv::Mat withGamma(const cv::Mat& gray8, double gamma) {
  cv::Mat table(1, 256, CV_8U);
  for (int v = 0; v < 256; v++) table.at<uchar>(v) = cv::saturate_cast<uchar>(255.0 * std::pow(v / 255.0, gamma));
  cv::Mat out;
  cv::LUT(gray8, table, out);
  return out;
}

}  // namespace

std::vector<cv::Mat> relitCopies(const cv::Mat& gray8) {
  return {shaded(gray8, true, true),  shaded(gray8, true, false), shaded(gray8, false, true),
          shaded(gray8, false, false), withGamma(gray8, 0.6),     withGamma(gray8, 1.6)};
}

void addRelitCopies(ImageSet& set, cv::Size faceSize) {
  for (ImageClass& imageClass : set.imageClasses) {
    const size_t photos = imageClass.samples.size();
    // The count is taken before the loop because push_back grows the same vector; without it the
    // copies would be relit in turn.
    for (size_t i = 0; i < photos; i++) {
      const cv::Mat image = imageClass.samples[i].reshape(1, faceSize.height);
      // Reshaping to one row lays the pixels out row by row, and the transpose makes that the d x
      // 1 column the other samples have.
      for (const cv::Mat& copy : relitCopies(image)) imageClass.samples.push_back(copy.clone().reshape(1, 1).t());
    }
    imageClass.numSamples = static_cast<int>(imageClass.samples.size());
    set.nSamples += static_cast<int>(photos) * kRelitCopies;
  }
}

ImageSet relitTrainingSet(const ImageSet& photos, cv::Size faceSize, Lighting lighting) {
  ImageSet relit = photos;
  addRelitCopies(relit, faceSize);
  applyLighting(relit, faceSize, lighting);
  return relit;
}
