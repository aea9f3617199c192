// What a saved model holds (ModelParts) and how its file lays it out.
//
// Layout, version 1 (top-level keys, in the order written):
//   format       "lorvex-model"
//   version      1
//   faceWidth, faceHeight   size of the training faces; their product is d
//   labels       the n >= 2 people in class order, no two alike
//   setMean      d x 1 CV_32F
//   Wopt         d x (n - 1) CV_32F
//   machines     n (n - 1) maps in model order (positive class m / (n - 1)):
//                pair [positive, negative]; trained 1 with svm (a cv::ml::SVM
//                as it writes itself: n - 1 variables, classes -1 and +1), or
//                trained 0 with failure (why its training failed)
//   nearestNeighbour   threshold; labels, one per sample, each one of the
//                people; samples, N x (n - 1) CV_32F, one projected face a row
//   settings     the RecognizerSettings, each under its own key
//   descriptorRoute   only with settings.features lbp-hog: threshold; mean,
//                1 x D CV_32F; projection, D x (n - 1); personMeans, n x (n - 1),
//                one person a row in the order of labels
//   end          "lorvex-model", written last: a file cut short never loads
// Every text (labels, failure, settings) is kept as stored_text.hpp writes it.
//
// Adding a field within version 1: write it before `end` and read it as
// optional, with its default when absent (as `settings` and each key in it
// are), so that older files still load; keys a reader does not know are
// ignored. A change that older readers would misread takes a new version.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/training/trained_recognizer.hpp"

constexpr const char* kModelFormat = "lorvex-model";
constexpr int kModelVersion = 1;

// What a model file holds, read into locals before any recognizer is built.
struct ModelParts {
  cv::Size faceSize;
  std::vector<std::string> labels;
  cv::Mat setMean;
  cv::Mat Wopt;
  std::vector<cv::Ptr<cv::ml::SVM>> machines;
  std::vector<PairFailure> failures;
  double threshold = 0;
  std::vector<std::string> nnLabels;
  std::vector<cv::Mat> nnSamples;
  RecognizerSettings settings;
  std::shared_ptr<const DescriptorRoute> descriptorRoute;  // with features lbp-hog
};
