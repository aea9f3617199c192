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
inline bool parseLighting(const std::string& name, Lighting& lighting) {
  for (Lighting candidate : {Lighting::none, Lighting::clahe, Lighting::tanTriggs}) {
    if (name == lightingName(candidate)) {
      lighting = candidate;
      return true;
    }
  }
  return false;
}

// The parameters the paper recommends (sigmas in pixels).
struct TanTriggsParameters {
  double gamma = 0.2;
  double sigma0 = 1.0;
  double sigma1 = 2.0;
  double alpha = 0.1;
  double tau = 10.0;
};

// Returns a CV_32F image in (-tau, tau).
inline cv::Mat tanTriggs(const cv::Mat& gray8, const TanTriggsParameters& p = TanTriggsParameters()) {
  cv::Mat image;
  gray8.convertTo(image, CV_32F, kPixelScale);
  cv::pow(image, p.gamma, image);
  cv::Mat narrow, wide;
  cv::GaussianBlur(image, narrow, cv::Size(), p.sigma0, p.sigma0, cv::BORDER_REFLECT);
  cv::GaussianBlur(image, wide, cv::Size(), p.sigma1, p.sigma1, cv::BORDER_REFLECT);
  image = narrow - wide;
  // Two-stage contrast equalisation: a robust mean of |I|^alpha, then the same
  // with large values truncated at tau, then tanh squashes what is left over tau.
  cv::Mat magnitude;
  cv::pow(cv::abs(image), p.alpha, magnitude);
  double scale = std::pow(cv::mean(magnitude)[0], 1.0 / p.alpha);
  if (scale > 0) image /= scale;
  cv::pow(cv::min(cv::abs(image), p.tau), p.alpha, magnitude);
  scale = std::pow(cv::mean(magnitude)[0], 1.0 / p.alpha);
  if (scale > 0) image /= scale;
  image.forEach<float>([&](float& value, const int*) { value = static_cast<float>(p.tau * std::tanh(value / p.tau)); });
  return image;
}

// 8 x 8 tiles of 5 x 5 pixels would equalise noise; 4 x 4 tiles of a 40 x 40
// face are about an eye or a cheek each.
inline cv::Mat claheImage(const cv::Mat& gray8) {
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(4, 4));
  cv::Mat out;
  clahe->apply(gray8, out);
  return out;
}

// An 8-bit gray image of the same size. Tan-Triggs output is mapped linearly
// from (-tau, tau) to (0, 255) with one fixed scale for every image, so that
// the gain invariance survives the return to 8 bits.
inline cv::Mat normaliseLighting(const cv::Mat& gray8, Lighting lighting) {
  if (lighting == Lighting::clahe) return claheImage(gray8);
  if (lighting == Lighting::none) return gray8.clone();
  TanTriggsParameters p;
  cv::Mat out;
  tanTriggs(gray8, p).convertTo(out, CV_8U, 127.5 / p.tau, 127.5);
  return out;
}

// A face sample (d x 1) of an image of `faceSize`, cleaned.
inline cv::Mat litSample(const cv::Mat& sample, cv::Size faceSize, Lighting lighting) {
  if (lighting == Lighting::none) return sample.clone();
  cv::Mat image = sample.reshape(1, faceSize.height);
  cv::Mat column = normaliseLighting(image, lighting).reshape(1, 1).t();
  return column;
}

// The face sample of a crop (8-bit BGR of faceSize), cleaned.
inline cv::Mat litFaceSample(const cv::Mat& crop, Lighting lighting) {
  return litSample(faceSample(crop), crop.size(), lighting);
}

// Cleans every stored sample of the set in place; run it before
// computeSetAverage, as the means and bases must be those of the cleaned faces.
inline void applyLighting(ImageSet& set, cv::Size faceSize, Lighting lighting) {
  if (lighting == Lighting::none) return;
  for (ImageClass& imageClass : set.imageClasses) {
    for (cv::Mat& sample : imageClass.samples) sample = litSample(sample, faceSize, lighting);
  }
}
