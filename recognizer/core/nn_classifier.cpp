/*
 * Projects the training faces, then names a crop by a linear search over those projections. Labels
 * and samples are pushed in pairs, so the index of the nearest sample also finds its label.
 */
#include "recognizer/core/nn_classifier.hpp"

void NNClassifier::transformSamples() {
  for (const ImageClass& imageClass : trainingSet->imageClasses) {
    for (const cv::Mat& sample : imageClass.samples) {
      samples.push_back(projectFace(*trainingSet, sample));
      labels.push_back(imageClass.className);
    }
  }
}

NearestSample NNClassifier::nearestSample(const cv::Mat& query) const {
  NearestSample nearest;
  for (size_t m = 0; m < samples.size(); m++) {
    double distance = cv::norm(query, samples[m], cv::NORM_L2);
    // The comparison is strict, so on a tie the earlier sample stays.
    if (distance < nearest.distance) {
      nearest.index = static_cast<int64_t>(m);
      nearest.distance = distance;
    }
  }
  return nearest;
}

std::string NNClassifier::classify(cv::Mat tmp) const {
  if (!isFaceCrop(tmp, trainingSet->setMean.rows)) return "none";
  NearestSample nearest = nearestSample(projectFace(*trainingSet, faceSample(tmp)));
  // A distance equal to the threshold also gives "none".
  if (nearest.index < 0 || !(nearest.distance < threshold)) return "none";
  return labels[static_cast<size_t>(nearest.index)];
}
