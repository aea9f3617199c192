/*
 * Pools what the faces of a track say into one name. voteEvidence records a face's votes and, with
 * a rule on, the score it would have as each person; add sums the votes and keeps the score lists;
 * decide picks the winner and judges one low-ranking score of that person. Scores are kept for
 * everyone because the winner is known only once all faces are in.
 */
#include "recognizer/routes/designed/track_naming.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The Fisher rules' score for every person: one pass over the training rows.
std::vector<double> fisherScoresForEveryone(const RejectionReferences& references, const cv::Mat& query,
                                            size_t people, RejectionRule rule) {
  std::vector<double> nearest(people, std::numeric_limits<double>::infinity());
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
  for (size_t p = 0; p < people; p++) {
    double other = std::numeric_limits<double>::infinity();
    for (size_t o = 0; o < people; o++) {
      if (o != p) other = std::min(other, nearest[o]);
    }
    // Nearest distances 2, 4, 3 give ratios 0.5, 2 and 1.5: only the single nearest person can
    // fall below 1.
    ratios[p] = nearest[p] / other;
  }
  return ratios;
}

}  // namespace

VoteEvidence voteEvidence(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                          const RejectionSetting& rejection, const cv::Mat& sample, const cv::Mat& query,
                          const std::vector<int>& votes) {
  VoteEvidence evidence;
  evidence.votes = votes;
  if (rejection.off) return evidence;
  RejectionRule rule = rejection.rule;
  size_t people = votes.size();
  if (rule == RejectionRule::fisherVoted || rule == RejectionRule::fisherRatio) {
    evidence.scoreFor = fisherScoresForEveryone(references, query, people, rule);
    return evidence;
  }
  for (size_t p = 0; p < people; p++) {
    evidence.scoreFor.push_back(
        scoresForPerson(recognizer, references, sample, query, static_cast<int>(p), votes).of(rule));
  }
  return evidence;
}

void TrackEvidence::add(const FaceEvidence& evidence) {
  // The cast is unchecked: this pool may be fed only evidence made as VoteEvidence.
  const auto& face = static_cast<const VoteEvidence&>(evidence);
  if (face.votes.empty()) return;
  if (votes_.empty()) votes_.assign(face.votes.size(), 0);
  for (size_t p = 0; p < votes_.size() && p < face.votes.size(); p++) votes_[p] += face.votes[p];
  // A list without one score per person is dropped, so decide can index every kept one with the
  // winner.
  if (face.scoreFor.size() == votes_.size()) scores_.push_back(face.scoreFor);
  faces_++;
}

PooledName TrackEvidence::decide() const {
  PooledName pooled;
  if (faces_ == 0 || votes_.size() != labels_.size()) return pooled;
  size_t best = static_cast<size_t>(std::max_element(votes_.begin(), votes_.end()) - votes_.begin());
  pooled.name = labels_[best];
  if (rejection_.off || scores_.empty()) return pooled;
  std::vector<double> scores;
  for (const std::vector<double>& face : scores_) scores.push_back(face[best]);
  // 5 scores give 8 / 4 - 1 = 1, the second smallest; 4 or fewer give the smallest. An empty list
  // would wrap the unsigned index, which the return above prevents.
  size_t quartile = (scores.size() + 3) / 4 - 1;  // nearest rank: ceil(n / 4), from 1
  std::nth_element(scores.begin(), scores.begin() + static_cast<long>(quartile), scores.end());
  pooled.score = scores[quartile];
  if (*pooled.score > rejection_.threshold) pooled.name = "none";
  return pooled;
}
