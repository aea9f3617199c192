// Lighting normalisation of face samples, applied the same way to every training
// face and to every crop before it is projected, so that a model always cleans
// crops the way it was trained:
//   none        the sample as it is;
//   clahe       contrast-limited adaptive histogram equalisation (cv::CLAHE);
//   tan-triggs  gamma, difference of Gaussians and contrast equalisation (Tan
//               and Triggs, "Enhanced local texture feature sets for face
//               recognition under difficult lighting conditions", IEEE TIP 2010).
//
// Requires: a face sample is an 8-bit d x 1 gray column of an image of
// `faceSize` (d = width x height), as faceSample makes it.
// Ensures: the result is again an 8-bit d x 1 column, a new matrix; `none`
// returns the sample's pixels unchanged. Tan-Triggs is invariant to a global
// gain of the input (up to 8-bit rounding): the gamma turns a gain into a gain,
// the filter is linear and the equalisation divides any gain out.
#pragma once

#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/core/image_set.hpp"

enum class Lighting { none, clahe, tanTriggs };

inline const char* lightingName(Lighting lighting) {
  switch (lighting) {
    case Lighting::clahe: return "clahe";
    case Lighting::tanTriggs: return "tan-triggs";
    default: return "none";
  }
}

// false (and `lighting` untouched) for a name that is none of the three.
bool parseLighting(const std::string& name, Lighting& lighting);

// The parameters the paper recommends (sigmas in pixels).
struct TanTriggsParameters {
  double gamma = 0.2;
  double sigma0 = 1.0;
  double sigma1 = 2.0;
  double alpha = 0.1;
  double tau = 10.0;
};

// Returns a CV_32F image in (-tau, tau).
cv::Mat tanTriggs(const cv::Mat& gray8, const TanTriggsParameters& p = TanTriggsParameters());

// 8 x 8 tiles of 5 x 5 pixels would equalise noise; 4 x 4 tiles of a 40 x 40
// face are about an eye or a cheek each.
cv::Mat claheImage(const cv::Mat& gray8);

// An 8-bit gray image of the same size. Tan-Triggs output is mapped linearly
// from (-tau, tau) to (0, 255) with one fixed scale for every image, so that
// the gain invariance survives the return to 8 bits.
cv::Mat normaliseLighting(const cv::Mat& gray8, Lighting lighting);

// A face sample (d x 1) of an image of `faceSize`, cleaned.
cv::Mat litSample(const cv::Mat& sample, cv::Size faceSize, Lighting lighting);

// The face sample of a crop (8-bit BGR of faceSize), cleaned.
cv::Mat litFaceSample(const cv::Mat& crop, Lighting lighting);

// Cleans every stored sample of the set in place; run it before
// computeSetAverage, as the means and bases must be those of the cleaned faces.
void applyLighting(ImageSet& set, cv::Size faceSize, Lighting lighting);
