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

std::unique_ptr<SVMOneVsOneClassifier> trainSvmClassifier(ImageSet* trainingSet, int threads,
                                                          const TrainingProgress& progress = nullptr);
