/*
 * Turns a training set into a recognizer by filling in the set's projection in place, then
 * building both classifiers from that same set. A machine that fails does not stop training: its
 * failure stays in the classifier, where explainTrainingFailures can later turn it into a line for
 * the user.
 */
#include "recognizer/routes/designed/designed_training.hpp"

#include <cstdio>

#include "common/printable_text.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/routes/designed/parallel_training.hpp"

TrainedRecognizer trainRecognizer(std::unique_ptr<ImageSet> trainingSet, ProgressReport& progress,
                                  double thresh, int threads) {
  trainingSet->computeS();
  trainingSet->computeWopt();
  const int machines = trainingSet->nClasses * (trainingSet->nClasses - 1);
  progress.machinesTrained(0, machines, 0);
  TrainedRecognizer recognizer;
  int failed = 0;
  recognizer.svmClassifier = trainSvmClassifier(trainingSet.get(), threads, [&](int trained, int total) {
    // The last call is held back because failures are counted only once the trainer returns; the
    // call after it reports the full total with that count.
    if (trained < total) progress.machinesTrained(trained, total, failed);
  });
  failed = static_cast<int>(recognizer.svmClassifier->failures.size());
  progress.machinesTrained(machines, machines, failed);
  // Both classifiers are built from the raw pointer, so this must come before the move below,
  // which empties trainingSet but leaves the set at the same address.
  recognizer.nnClassifier = std::make_unique<NNClassifier>(trainingSet.get(), thresh);
  recognizer.trainingSet = std::move(trainingSet);
  return recognizer;
}

void explainTrainingFailures(std::FILE* out, const SVMOneVsOneClassifier& svmClassifier) {
  for (const PairFailure& failure : svmClassifier.failures) {
    const std::string& positive = svmClassifier.labels[static_cast<size_t>(failure.pair.positive)];
    const std::string& negative = svmClassifier.labels[static_cast<size_t>(failure.pair.negative)];
    std::fprintf(out, "error: pairwise machine %d (%s against %s) was not trained: %s\n", failure.model,
                 printableText(positive).c_str(), printableText(negative).c_str(),
                 failureInWords(svmClassifier, failure).c_str());
  }
}
