// The pairwise machines of SVMOneVsOneClassifier trained on several workers,
// each machine by one worker into its own position, so that every machine is the
// one the single-threaded constructor trains.
//
// Why they are the same: a machine depends only on its pair's training rows.
// OpenCV 4.6's SVM::trainAuto draws its 10-fold split from a generator it seeds
// afresh on every call, not from the thread's cv::theRNG(), and nothing else in
// the training is random. The rows are projected once, on the calling thread,
// by the function the constructor uses.
//
// Requires: what SVMOneVsOneClassifier's constructor requires; threads >= 0
// (0: one worker per core).
// Ensures: the classifier SVMOneVsOneClassifier(trainingSet) builds, and the
// same standard output: one "error" line per failed model, in model order, each
// printed once every model before it is done. progress(trained, total) runs on
// the calling thread after each model, counted in model order, with total =
// n (n - 1). With one thread everything runs on the calling thread, model after
// model, as in the constructor.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "common/ordered_pipeline.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/svm_classifier.hpp"

// Pairwise models trained outside the constructor (on several workers, say):
// all n (n - 1) of them in model order, and the failures among them in model order.
struct PairwiseModels {
  std::vector<cv::Ptr<cv::ml::SVM>> svmModels;
  std::vector<PairFailure> failures;
};

using TrainingProgress = std::function<void(int trained, int total)>;

inline std::unique_ptr<SVMOneVsOneClassifier> trainSvmClassifier(ImageSet* trainingSet, int threads,
                                                                 const TrainingProgress& progress = nullptr) {
  const int n = trainingSet->nClasses;
  const int total = n > 1 ? n * (n - 1) : 0;
  std::vector<cv::Mat> classRows;
  for (const ImageClass& imageClass : trainingSet->imageClasses) {
    classRows.push_back(projectedRows(*trainingSet, imageClass));
  }
  PairwiseModels trained;
  for (int m = 0; m < total; m++) trained.svmModels.push_back(untrainedSvm());

  int nextModel = 0;
  auto read = [&](int& m) {
    if (nextModel == total) return false;
    m = nextModel++;
    return true;
  };
  auto makeWorker = [&](int) {
    return [&](int& m) {
      ModelPair pair = modelPairAt(m, n);
      cv::Mat trainingData, label;
      pairTrainingData(classRows[static_cast<size_t>(pair.positive)], classRows[static_cast<size_t>(pair.negative)],
                       trainingData, label);
      return trainPairModel(*trained.svmModels[static_cast<size_t>(m)], trainingData, label);
    };
  };
  int doneModels = 0;
  auto report = [&](std::string& failure) {
    const int m = doneModels++;
    if (!failure.empty()) {
      std::printf("error\n");
      trained.failures.push_back({m, modelPairAt(m, n), failure});
    }
    if (progress) progress(m + 1, total);
  };
  // Every model's result is kept anyway, so the window holds them all: a slow
  // model never holds the workers back.
  PipelineLimits limits;
  limits.workers = std::max(1, std::min(workerCount(threads), total));
  limits.window = std::max(1, total);
  runOrderedPipeline<int>(limits, read, makeWorker, report);
  std::vector<std::string> labels;
  for (const ImageClass& imageClass : trainingSet->imageClasses) labels.push_back(imageClass.className);
  return std::make_unique<SVMOneVsOneClassifier>(trainingSet, std::move(labels), std::move(trained.svmModels),
                                                 std::move(trained.failures));
}
