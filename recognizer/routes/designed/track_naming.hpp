// One name per appearance on the designed route (--name-by track): the
// evidence of every face of a track pooled into one answer, instead of a
// majority of the faces' own names. Each face adds the pairwise votes every
// person got from its crop and, when a stranger rule is on, the rule's score
// the face would have were it named as each person. The track is named as the
// person with the most votes summed over its faces (the first such person in
// the vote's order on a tie); the stranger rule then judges the lower quartile
// of that person's scores over the track (the score a quarter of its faces
// reach or beat) against its threshold. On real-face appearances whose light
// changes every frame, the mean let a few badly lit faces reject a known
// person's whole appearance and the best face alone let a stranger's one lucky
// frame through; the quartile did neither as often (docs/results.md, "Appearances:
// named by track").
//
// Requires: a trained or loaded recognizer; samples lit as its training faces
// were. Ensures: a track holds the votes summed per person and, with a rule
// on, one score per person for each of its faces; the faces' evidence is made
// where they are named (on the frame workers), the pool only sums it.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/naming/naming_route.hpp"
#include "recognizer/naming/trained_recognizer.hpp"
#include "recognizer/routes/designed/stranger_rejection.hpp"

struct VoteEvidence : FaceEvidence {
  std::vector<int> votes;        // per person of the vote's labels
  std::vector<double> scoreFor;  // the rule's score were the face named as each person; empty when off
};

// The evidence of a lit face sample, its projection `query` and the votes every
// person got from it (countVotes).
VoteEvidence voteEvidence(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                          const RejectionSetting& rejection, const cv::Mat& sample, const cv::Mat& query,
                          const std::vector<int>& votes);

class TrackEvidence : public TrackPool {
 public:
  TrackEvidence(std::vector<std::string> labels, RejectionSetting rejection)
      : labels_(std::move(labels)), rejection_(rejection) {}
  void add(const FaceEvidence& face) override;
  PooledName decide() const override;

 private:
  std::vector<std::string> labels_;
  RejectionSetting rejection_;
  std::vector<long long> votes_;
  std::vector<std::vector<double>> scores_;  // per face, the score were it named as each person
  long long faces_ = 0;
};
