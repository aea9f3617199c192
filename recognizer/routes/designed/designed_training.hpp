// The training sequence of a read training set, as the tool layer runs it:
// scatter matrices, combined projection, the pairwise machines, then the
// nearest-neighbour reference data, all owned by the TrainedRecognizer it
// returns (so they are freed with it).
//
// Requires: computeSetAverage has run on the set and checkSetLimits holds.
// Ensures: the same stages in the same order as the designed driver, the same
// lines on standard output ("error" per machine that failed); progress, when on,
// on standard error.
#pragma once

#include <cstdio>
#include <memory>
#include <utility>

#include "common/printable_text.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/routes/designed/parallel_training.hpp"
#include "common/progress.hpp"
#include "recognizer/naming/trained_recognizer.hpp"

// The nearest-neighbour threshold the recognizer is built with.
constexpr double kDesignedNNThreshold = 100.0;

// `threads`: workers for the pairwise machines (0: one per core); every count
// trains the same machines and prints the same lines (parallel_training.hpp).
TrainedRecognizer trainRecognizer(std::unique_ptr<ImageSet> trainingSet, ProgressReport& progress,
                                  double thresh = kDesignedNNThreshold, int threads = 1);

// Why a machine failed, in the tool's words: the library's own text speaks of
// its parameters, not of the faces the user gave.
inline std::string failureInWords(const SVMOneVsOneClassifier& svmClassifier, const PairFailure& failure) {
  if (failure.reason == kNoModelFound) return failure.reason;
  const std::vector<ImageClass>& classes = svmClassifier.trainingSet->imageClasses;
  const size_t positive = static_cast<size_t>(failure.pair.positive), negative = static_cast<size_t>(failure.pair.negative);
  if (positive >= classes.size() || negative >= classes.size()) return "the parameter search failed";
  return "the 10-fold parameter search left a fold with one person only (" + std::to_string(classes[positive].numSamples) +
         " faces against " + std::to_string(classes[negative].numSamples) + ")";
}

// What each bare "error" line of training stood for: the machine, its two
// people and why, one line each.
void explainTrainingFailures(std::FILE* out, const SVMOneVsOneClassifier& svmClassifier);
