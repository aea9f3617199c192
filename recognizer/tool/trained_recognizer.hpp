// A trained recognizer as the tool layer hands it around: the training set that
// carries the projection (setMean, Wopt) and the two classifiers built over it.
// Trained from a list, or loaded from a saved model; either way the classifiers
// point into `trainingSet`, so the three live and die together.
#pragma once

#include <memory>

#include "recognizer/image_set.hpp"
#include "recognizer/nn_classifier.hpp"
#include "recognizer/svm_classifier.hpp"

struct TrainedRecognizer {
  std::unique_ptr<ImageSet> trainingSet;
  std::unique_ptr<SVMOneVsOneClassifier> svmClassifier;
  std::unique_ptr<NNClassifier> nnClassifier;
};
