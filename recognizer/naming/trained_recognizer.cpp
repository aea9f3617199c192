/*
 * Builds both classifiers over one training set and finds the list of people a recognizer names.
 */
#include "recognizer/naming/trained_recognizer.hpp"

#include "recognizer/naming/naming_route.hpp"

TrainedRecognizer trainRecognizer(std::unique_ptr<ImageSet> trainingSet, double threshold) {
  TrainedRecognizer recognizer;
  // The set moves in first: the parameter is null afterwards, and both classifiers are built from
  // the stored pointer.
  recognizer.trainingSet = std::move(trainingSet);
  recognizer.svmClassifier = std::make_shared<SVMOneVsOneClassifier>(recognizer.trainingSet.get());
  recognizer.nnClassifier = std::make_shared<NNClassifier>(recognizer.trainingSet.get(), threshold);
  return recognizer;
}

const std::vector<std::string>& namedPeople(const TrainedRecognizer& recognizer) {
  static const std::vector<std::string> none;
  if (recognizer.route) return recognizer.route->people();
  return recognizer.svmClassifier ? recognizer.svmClassifier->labels : none;
}
