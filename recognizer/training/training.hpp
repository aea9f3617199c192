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
#include "recognizer/training/parallel_training.hpp"
#include "common/progress.hpp"
#include "recognizer/training/trained_recognizer.hpp"

// The nearest-neighbour threshold the recognizer is built with.
constexpr double kDesignedNNThreshold = 100.0;

// `threads`: workers for the pairwise machines (0: one per core); every count
// trains the same machines and prints the same lines (parallel_training.hpp).
TrainedRecognizer trainRecognizer(std::unique_ptr<ImageSet> trainingSet, ProgressReport& progress,
                                  double thresh = kDesignedNNThreshold, int threads = 1);

// What each bare "error" line of training stood for: the machine, its two
// people and the library's reason, one line each.
void explainTrainingFailures(std::FILE* out, const SVMOneVsOneClassifier& svmClassifier);
