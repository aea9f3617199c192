/*
 * Trains the machines of all ordered pairs of people on several threads and gathers them into one
 * classifier. Model numbers are handed out in order, workers train into slots made beforehand, and
 * results are reported in model order, so output and failures do not depend on which worker
 * finishes first.
 */
#include "recognizer/routes/designed/parallel_training.hpp"

#include <algorithm>
#include <cstdio>

#include "common/ordered_pipeline.hpp"

std::unique_ptr<SVMOneVsOneClassifier> trainSvmClassifier(ImageSet* trainingSet, int threads,
                                                          const TrainingProgress& progress) {
  const int n = trainingSet->nClasses;
  const int total = n > 1 ? n * (n - 1) : 0;
  std::vector<cv::Mat> classRows;
  for (const ImageClass& imageClass : trainingSet->imageClasses) {
    // Each person's faces are projected once here and then shared by all of that person's
    // machines, which only read them.
    classRows.push_back(projectedRows(*trainingSet, imageClass));
  }
  PairwiseModels trained;
  // All slots exist before the workers start, so the vector never grows under them and each worker
  // touches only the model it was given.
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
    // The model number is simply the count of reports so far, which holds only because results
    // arrive in the order they were read.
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
  // No more workers than models: 8 threads for two people become 2. With no models the count is
  // still 1.
  limits.workers = std::max(1, std::min(workerCount(threads), total));
  limits.window = std::max(1, total);
  runOrderedPipeline<int>(limits, read, makeWorker, report);
  std::vector<std::string> labels;
  for (const ImageClass& imageClass : trainingSet->imageClasses) labels.push_back(imageClass.className);
  return std::make_unique<SVMOneVsOneClassifier>(trainingSet, std::move(labels), std::move(trained.svmModels),
                                                 std::move(trained.failures));
}
