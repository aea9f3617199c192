/*
 * Builds both classifiers over a training set whose projection is ready; they take plain pointers
 * to the set the result owns.
 */
#include "recognizer/training/trained_recognizer.hpp"

TrainedRecognizer trainRecognizer(std::unique_ptr<ImageSet> trainingSet, double threshold) {
  TrainedRecognizer recognizer;
  recognizer.trainingSet = std::move(trainingSet);
  recognizer.svmClassifier = std::make_unique<SVMOneVsOneClassifier>(recognizer.trainingSet.get());
  recognizer.nnClassifier = std::make_unique<NNClassifier>(recognizer.trainingSet.get(), threshold);
  return recognizer;
}
