/*
 * Names a crop by projecting it, letting the classifier's machines vote and measuring the distance
 * to the nearest training sample.
 */
#include "recognizer/naming/face_naming.hpp"

FaceVerdict verdictOfProjection(const TrainedRecognizer& recognizer, const cv::Mat& query) {
  FaceVerdict verdict;
  std::vector<int> classesVotes = recognizer.svmClassifier->countVotes(query.t());
  verdict.name = winningClassOf(classesVotes, recognizer.svmClassifier->labels);
  const std::vector<std::string>& labels = recognizer.svmClassifier->labels;
  auto named = std::find(labels.begin(), labels.end(), verdict.name);
  // A name that is no label, such as "none", has no count of its own, so the highest is reported:
  // counts 1, 1, 1 give 1.
  verdict.votes = named != labels.end() ? classesVotes[static_cast<size_t>(named - labels.begin())]
                                        : *std::max_element(classesVotes.begin(), classesVotes.end());
  verdict.nearestDistance = recognizer.nnClassifier->nearestSample(query).distance;
  return verdict;
}

FaceVerdict nameFace(const TrainedRecognizer& recognizer, const cv::Mat& crop) {
  const ImageSet& set = *recognizer.trainingSet;
  // Leaves before projecting, with the defaults: "none", 0 votes, distance -1.
  if (!isFaceCrop(crop, set.setMean.rows)) return FaceVerdict();
  return verdictOfProjection(recognizer, projectFace(set, faceSample(crop)));
}
