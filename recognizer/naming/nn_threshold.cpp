/*
 * Estimates how far a known face may lie from its nearest training sample, by retraining the
 * projection once per round on a reduced copy of the set and pooling the held-out distances of all
 * rounds into one percentile.
 */
#include "recognizer/naming/nn_threshold.hpp"

double nearestRankPercentile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // Ranks count from 1, so 10 values with q = 0.95 give ceil(9.5) = 10, the largest; a q of 0 is
  // raised to rank 1.
  size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

ImageSet withoutSample(const ImageSet& set, int r, std::vector<cv::Mat>& heldOut) {
  ImageSet fold("held-out round");
  for (const ImageClass& imageClass : set.imageClasses) {
    ImageClass kept = imageClass;
    if (kept.numSamples > r && kept.numSamples >= 2) {
      heldOut.push_back(kept.samples[static_cast<size_t>(r)]);
      kept.samples.erase(kept.samples.begin() + r);
      kept.numSamples--;
    }
    fold.nSamples += kept.numSamples;
    // A class that gives up no sample is still added, so class indices in the fold match those in
    // `set`.
    fold.imageClasses.push_back(kept);
  }
  fold.nClasses = static_cast<int>(fold.imageClasses.size());
  return fold;
}

std::vector<double> heldOutDistances(const ImageSet& set) {
  std::vector<double> distances;
  int rounds = 0;
  for (const ImageClass& imageClass : set.imageClasses) rounds = std::max(rounds, imageClass.numSamples);
  for (int r = 0; r < rounds; r++) {
    std::vector<cv::Mat> heldOut;
    ImageSet fold = withoutSample(set, r, heldOut);
    if (heldOut.empty() || !checkSetLimits(fold).empty()) continue;
    fold.computeSetAverage();
    fold.computeS();
    fold.computeWopt();
    NNClassifier nn(&fold, 0.0);
    for (const cv::Mat& sample : heldOut) distances.push_back(nn.nearestSample(projectFace(fold, sample)).distance);
  }
  return distances;
}

double suggestedNNThreshold(const ImageSet& set, double q) {
  return nearestRankPercentile(heldOutDistances(set), q);
}
