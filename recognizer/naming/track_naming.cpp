/*
 * Names a whole track from the evidence of its faces. faceEvidence turns one crop into votes and
 * rule scores, or into distances on the descriptor route; TrackEvidence::add pools these, and
 * decideTrack reads the pool by the same route. The rules given to faceEvidence and decideTrack
 * must agree on the features, because each route fills its own sums and leaves the other's empty.
 * Scores are kept for each possible person, since the person they will judge is known only once
 * the votes are summed.
 */
#include "recognizer/naming/track_naming.hpp"

#include <algorithm>
#include <limits>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/core/projected_face.hpp"
#include "recognizer/naming/face_descriptor.hpp"

namespace {

// The Fisher rules' score for every person: one pass over the training rows.
std::vector<double> fisherScoresForEveryone(const RejectionReferences& references, const cv::Mat& query,
                                            size_t people, RejectionRule rule) {
  // A person without a training row keeps infinity, so that person is never the nearest.
  std::vector<double> nearest(people, std::numeric_limits<double>::infinity());
  // Flattened to one row so that x[k] lines up with column k of a reference row. The query must
  // hold floats, at least as many as fisherRows has columns.
  cv::Mat q = query.reshape(1, 1).clone();
  const float* x = q.ptr<float>(0);
  for (int m = 0; m < references.fisherRows.rows; m++) {
    const float* row = references.fisherRows.ptr<float>(m);
    double sum = 0;
    for (int k = 0; k < references.fisherRows.cols; k++) sum += double(row[k] - x[k]) * (row[k] - x[k]);
    double& slot = nearest[static_cast<size_t>(references.fisherClassOf[static_cast<size_t>(m)])];
    slot = std::min(slot, std::sqrt(sum));
  }
  if (rule == RejectionRule::fisherVoted) return nearest;
  std::vector<double> ratios(people);
  // Own nearest distance over the nearest of anyone else: distances 2, 4 and 5 give 2/4 = 0.5, 4/2
  // = 2 and 5/2 = 2.5, so a value below 1 marks the closest person.
  for (size_t p = 0; p < people; p++) {
    double other = std::numeric_limits<double>::infinity();
    for (size_t o = 0; o < people; o++) {
      if (o != p) other = std::min(other, nearest[o]);
    }
    ratios[p] = nearest[p] / other;
  }
  return ratios;
}

}  // namespace

FaceEvidence faceEvidence(const TrainedRecognizer& recognizer, const FaceNamingRules& rules, const cv::Mat& crop) {
  FaceEvidence evidence;
  if (!isFaceCrop(crop, recognizer.trainingSet->setMean.rows)) return evidence;
  cv::Mat sample = litFaceSample(crop, rules.lighting);
  if (rules.features == Features::lbpHog) {
    evidence.distances = personMeanDistances(*recognizer.descriptorRoute, sampleDescriptor(sample));
    return evidence;
  }
  cv::Mat query = projectFace(*recognizer.trainingSet, sample);
  evidence.votes = recognizer.svmClassifier->countVotes(query.t());
  // Votes without scores: decide then names the track by votes alone.
  if (rules.rejection.off) return evidence;
  RejectionRule rule = rules.rejection.rule;
  size_t people = evidence.votes.size();
  if (rule == RejectionRule::fisherVoted || rule == RejectionRule::fisherRatio) {
    evidence.scoreFor = fisherScoresForEveryone(rules.references, query, people, rule);
    return evidence;
  }
  for (size_t p = 0; p < people; p++) {
    evidence.scoreFor.push_back(
        scoresForPerson(recognizer, rules.references, sample, query, static_cast<int>(p), evidence.votes).of(rule));
  }
  return evidence;
}

void TrackEvidence::add(const FaceEvidence& face) {
  if (!face.distances.empty()) {
    if (distanceSums_.empty()) distanceSums_.assign(face.distances.size(), 0);
    for (size_t p = 0; p < distanceSums_.size() && p < face.distances.size(); p++) distanceSums_[p] += face.distances[p];
    faces_++;
    return;
  }
  if (face.votes.empty()) return;
  if (votes_.empty()) votes_.assign(face.votes.size(), 0);
  for (size_t p = 0; p < votes_.size() && p < face.votes.size(); p++) votes_[p] += face.votes[p];
  // A face without a full set of scores still votes. The size check is what lets decide index each
  // stored row by the winning person.
  if (face.scoreFor.size() == votes_.size()) scores_.push_back(face.scoreFor);
  faces_++;
}

PooledName TrackEvidence::decide(const std::vector<std::string>& labels, const RejectionSetting& rejection) const {
  PooledName pooled;
  if (faces_ == 0 || votes_.size() != labels.size()) return pooled;
  size_t best = static_cast<size_t>(std::max_element(votes_.begin(), votes_.end()) - votes_.begin());
  pooled.name = labels[best];
  if (rejection.off || scores_.empty()) return pooled;
  std::vector<double> scores;
  for (const std::vector<double>& face : scores_) scores.push_back(face[best]);
  // Lower scores are better, so the quartile sits near the good end: 4 scores give index 0, 5 give
  // index 1, and a single score is its own quartile.
  size_t quartile = (scores.size() + 3) / 4 - 1;  // nearest rank: ceil(n / 4), from 1
  std::nth_element(scores.begin(), scores.begin() + static_cast<long>(quartile), scores.end());
  pooled.score = scores[quartile];
  // The score stays set when the name is rejected, so the caller can see by how much it missed.
  if (*pooled.score > rejection.threshold) pooled.name = "none";
  return pooled;
}

PooledName TrackEvidence::decideByDistances(const std::vector<std::string>& labels, double threshold) const {
  PooledName pooled;
  if (faces_ == 0 || distanceSums_.size() != labels.size()) return pooled;
  std::vector<double> means;
  // Sums of 6 and 12 over 3 faces become means of 2 and 4.
  for (double sum : distanceSums_) means.push_back(sum / static_cast<double>(faces_));
  DescriptorAnswer answer = nearestOfDistances(labels, means, threshold);
  pooled.name = answer.name;
  if (threshold >= 0) pooled.score = answer.score;
  return pooled;
}

PooledName decideTrack(const TrackEvidence& evidence, const TrainedRecognizer& recognizer,
                       const FaceNamingRules& rules) {
  if (rules.features == Features::lbpHog) {
    return evidence.decideByDistances(recognizer.descriptorRoute->labels, rules.descriptorThreshold);
  }
  return evidence.decide(recognizer.svmClassifier->labels, rules.rejection);
}
