// What the descriptor route (naming/descriptor_route.hpp) learns, as a trained
// recognizer carries it and a model file keeps it: the people, the
// descriptors' mean, the projection and each person's mean in it, and the
// stranger threshold calibrated on the training faces. All matrices are CV_32F,
// so that a saved model holds exactly what the training run names with.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct DescriptorRoute {
  std::vector<std::string> labels;  // person index -> label
  cv::Mat mean;         // 1 x D: the training descriptors' mean
  cv::Mat projection;   // D x (c - 1)
  cv::Mat personMeans;  // c x (c - 1)
  double threshold = -1;  // d1 / d2 above which a face is a stranger; < 0: none is

  // The descriptor's place in the projection (1 x (c - 1)).
  cv::Mat project(const cv::Mat& descriptor) const {
    cv::Mat x;
    descriptor.convertTo(x, CV_32F);
    return (x - mean) * projection;
  }
};
