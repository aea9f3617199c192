// The images of a training list as read (in colour, at their own size), each
// with its label, beside the set readTrainingList fills with grey samples: what
// a route that wants more than the samples (the embedding) trains from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/core/training_list.hpp"

struct KeptListImages {
  std::vector<std::string> labels;
  std::vector<cv::Mat> images;
};

// Wraps the list's checks so that every image they accept is kept: the label
// is checked first, then the image, for each line.
inline void keepListImages(KeptListImages& kept, TrainingImageCheck& check, TrainingLabelCheck& labelCheck) {
  auto label = std::make_shared<std::string>();
  labelCheck = [label, labelCheck](const std::string& given) {
    *label = given;
    return labelCheck ? labelCheck(given) : std::string();
  };
  check = [label, check, &kept](const cv::Mat& image) {
    std::string refused = check ? check(image) : std::string();
    if (refused.empty()) {
      kept.labels.push_back(*label);
      kept.images.push_back(image.clone());
    }
    return refused;
  };
}
