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

  void transformSamples() {
    for (const ImageClass& imageClass : trainingSet->imageClasses) {
      for (const cv::Mat& sample : imageClass.samples) {
        samples.push_back(projectFace(*trainingSet, sample));
        labels.push_back(imageClass.className);
      }
    }
  }

  // `query` is a projected face (f x 1 CV_32F), as projectFace yields it.
  NearestSample nearestSample(const cv::Mat& query) const {
    NearestSample nearest;
    for (size_t m = 0; m < samples.size(); m++) {
      double distance = cv::norm(query, samples[m], cv::NORM_L2);
      if (distance < nearest.distance) {
        nearest.index = static_cast<int64_t>(m);
        nearest.distance = distance;
      }
    }
    return nearest;
  }

  // `tmp`: an 8-bit blue-green-red crop of the training pixel count; anything
  // else is "none".
  std::string classify(cv::Mat tmp) const {
    if (!isFaceCrop(tmp, trainingSet->setMean.rows)) return "none";
    NearestSample nearest = nearestSample(projectFace(*trainingSet, faceSample(tmp)));
    if (nearest.index < 0 || !(nearest.distance < threshold)) return "none";
    return labels[static_cast<size_t>(nearest.index)];
  }
};
