/*
 * Builds the verdict for one face from the pairwise vote and the nearest training sample. A crop
 * is checked, projected and passed to verdictOfProjection, which either counts the votes of all
 * machines and leaves the rest to verdictOfVotes, or runs the bounded search and fills the verdict
 * itself. The two paths must fill the same fields alike.
 */
#include "recognizer/routes/designed/face_naming.hpp"

#include "recognizer/routes/designed/fast_vote.hpp"

FaceVerdict verdictOfProjection(const TrainedRecognizer& recognizer, const cv::Mat& query, VoteSearch search,
                                bool withRunnerUp) {
  const SVMOneVsOneClassifier& svm = *recognizer.svmClassifier;
  const std::vector<std::string>& labels = svm.labels;
  if (search == VoteSearch::full) return verdictOfVotes(recognizer, query, svm.countVotes(query.t()));
  // The projected face is a column, while the machines take a row, hence the transpose; the
  // neighbour search keeps the column.
  VoteOutcome outcome = fastVote(svm, query.t(), nearestPeopleOrder(*recognizer.nnClassifier, labels, query), withRunnerUp);
  FaceVerdict verdict;
  // Without a winner the name keeps its default, yet votes and person still describe the most
  // voted person.
  if (outcome.winner >= 0) verdict.name = labels[static_cast<size_t>(outcome.winner)];
  verdict.votes = outcome.topVotes;
  verdict.person = outcome.top;
  verdict.voted = verdict.name;
  if (outcome.runnerUp >= 0) verdict.runnerUp = labels[static_cast<size_t>(outcome.runnerUp)];
  verdict.nearestDistance = recognizer.nnClassifier->nearestSample(query).distance;
  return verdict;
}

FaceVerdict nameFace(const TrainedRecognizer& recognizer, const cv::Mat& crop) {
  const ImageSet& set = *recognizer.trainingSet;
  if (!isFaceCrop(crop, set.setMean.rows)) return FaceVerdict();
  return verdictOfProjection(recognizer, projectFace(set, faceSample(crop)));
}

FaceVerdict verdictOfVotes(const TrainedRecognizer& recognizer, const cv::Mat& query,
                           const std::vector<int>& classesVotes) {
  const std::vector<std::string>& labels = recognizer.svmClassifier->labels;
  VoteOutcome outcome = voteOutcome(classesVotes);
  // The name as classify gives it, whatever the outcome says.
  FaceVerdict verdict;
  verdict.name = winningClassOf(classesVotes, labels);
  auto named = std::find(labels.begin(), labels.end(), verdict.name);
  // When the winning name is not one of the labels, as when nobody has enough votes, the highest
  // count is reported instead.
  verdict.votes = named != labels.end() ? classesVotes[static_cast<size_t>(named - labels.begin())]
                                        : *std::max_element(classesVotes.begin(), classesVotes.end());
  verdict.voted = verdict.name;
  verdict.person = outcome.top;
  if (outcome.runnerUp >= 0) verdict.runnerUp = labels[static_cast<size_t>(outcome.runnerUp)];
  verdict.nearestDistance = recognizer.nnClassifier->nearestSample(query).distance;
  return verdict;
}
