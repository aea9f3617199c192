/*
 * Evens out the lighting of grey faces, for single samples, crops or a whole training set.
 * litSample is the common path: it folds the column back into an image, normalises it and unfolds
 * it again. litFaceSample and applyLighting both go through it, so training faces and crops get
 * identical treatment.
 */
#include "recognizer/naming/lighting.hpp"

bool parseLighting(const std::string& name, Lighting& lighting) {
  for (Lighting candidate : {Lighting::none, Lighting::clahe, Lighting::tanTriggs}) {
    // Comparing with lightingName keeps the spellings in one place for reading and writing.
    if (name == lightingName(candidate)) {
      lighting = candidate;
      return true;
    }
  }
  return false;
}

cv::Mat tanTriggs(const cv::Mat& gray8, const TanTriggsParameters& p) {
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
  // An all-zero difference image gives scale 0; skipping the division keeps it at zero instead of
  // NaN.
  if (scale > 0) image /= scale;
  cv::pow(cv::min(cv::abs(image), p.tau), p.alpha, magnitude);
  scale = std::pow(cv::mean(magnitude)[0], 1.0 / p.alpha);
  if (scale > 0) image /= scale;
  image.forEach<float>([&](float& value, const int*) { value = static_cast<float>(p.tau * std::tanh(value / p.tau)); });
  return image;
}

cv::Mat claheImage(const cv::Mat& gray8) {
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(4, 4));
  cv::Mat out;
  clahe->apply(gray8, out);
  return out;
}

cv::Mat normaliseLighting(const cv::Mat& gray8, Lighting lighting) {
  if (lighting == Lighting::clahe) return claheImage(gray8);
  if (lighting == Lighting::none) return gray8.clone();
  TanTriggsParameters p;
  cv::Mat out;
  // With tau = 10 the factor is 12.75, so -10, 0 and 10 map to 0, 127.5 and 255 before rounding.
  tanTriggs(gray8, p).convertTo(out, CV_8U, 127.5 / p.tau, 127.5);
  return out;
}

cv::Mat litSample(const cv::Mat& sample, cv::Size faceSize, Lighting lighting) {
  if (lighting == Lighting::none) return sample.clone();
  cv::Mat image = sample.reshape(1, faceSize.height);
  // Flattening to one row before transposing keeps the pixels in row order, matching the reshape
  // above.
  cv::Mat column = normaliseLighting(image, lighting).reshape(1, 1).t();
  return column;
}

cv::Mat litFaceSample(const cv::Mat& crop, Lighting lighting) {
  return litSample(faceSample(crop), crop.size(), lighting);
}

void applyLighting(ImageSet& set, cv::Size faceSize, Lighting lighting) {
  if (lighting == Lighting::none) return;
  for (ImageClass& imageClass : set.imageClasses) {
    // Assignment replaces the stored matrix, so another Mat sharing the old pixels keeps them
    // unchanged.
    for (cv::Mat& sample : imageClass.samples) sample = litSample(sample, faceSize, lighting);
  }
}
