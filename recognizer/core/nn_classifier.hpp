// Nearest-neighbour reference data: every training sample as its projected face
// (f x 1 CV_32F column) with its class name, class by class in sample order, and
// a distance threshold. classify names a crop after the nearest sample (L2) when
// that sample is closer than the threshold; lorvex itself never asks it.
//
// Requires: computeSetAverage and computeWopt have run on the set; the set
// outlives the classifier and does not change after construction.
// Ensures: entry m of labels and of samples describe the same training sample;
// the stored 8-bit face samples of the set are left unchanged. The second
// constructor takes reference data projected before (a saved model) as it is.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/projected_face.hpp"

// Index of the nearest reference sample (-1 when there is none) and its L2 distance.
struct NearestSample {
  int64_t index = -1;
  double distance = std::numeric_limits<double>::infinity();
};

class NNClassifier {
 public:
  std::vector<std::string> labels;
  std::vector<cv::Mat> samples;
  double threshold;
  ImageSet* trainingSet;

  NNClassifier(ImageSet* trainingSet, double threshold) : threshold(threshold), trainingSet(trainingSet) {
    transformSamples();
  }

  NNClassifier(ImageSet* trainingSet, double threshold, std::vector<std::string> labels,
               std::vector<cv::Mat> samples)
      : labels(std::move(labels)), samples(std::move(samples)), threshold(threshold), trainingSet(trainingSet) {}

  void transformSamples();

  // `query` is a projected face (f x 1 CV_32F), as projectFace yields it.
  NearestSample nearestSample(const cv::Mat& query) const;

  // `tmp`: an 8-bit blue-green-red crop of the training pixel count; anything
  // else is "none".
  std::string classify(cv::Mat tmp) const;
};
