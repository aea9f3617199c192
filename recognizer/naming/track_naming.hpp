// One name per appearance (--name-by track): the evidence of every face of a
// track pooled into one answer, instead of a majority of the faces' own names.
// Each face adds the pairwise votes every person got from its crop and, when a
// stranger rule is on, the rule's score the face would have were it named as
// each person. The track is named as the person with the most votes summed over
// its faces (the first such person in the vote's order on a tie); the stranger
// rule then judges the lower quartile of that person's scores over the track
// (the score a quarter of its faces reach or beat) against its threshold.
// On real-face appearances whose light changes every frame, the mean let a few
// badly lit faces reject a known person's whole appearance and the best face
// alone let a stranger's one lucky frame through; the quartile did neither as
// often (README, "Who appears when").
//
// On the descriptor route (--features lbp-hog) a face adds instead its
// distance to every person's mean; the track's distances are averaged per
// person and the route's test runs once on them: the nearest person by mean
// distance, "none" when that mean over the second nearest mean is above the
// route's threshold. The score is that ratio.
//
// Requires: a trained or loaded recognizer and its naming rules; crops as the
// detector cuts them (a crop that is none contributes nothing).
// Ensures: a track holds the votes summed per person and, with a rule on, one
// score per person for each of its faces.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/naming/face_naming_rules.hpp"
#include "recognizer/training/trained_recognizer.hpp"

struct FaceEvidence {
  std::vector<int> votes;        // per person of the vote's labels; empty for a crop that is none
  std::vector<double> scoreFor;  // the rule's score were the face named as each person; empty when off
  std::vector<double> distances;  // descriptor route: to each person's mean; empty otherwise
};

FaceEvidence faceEvidence(const TrainedRecognizer& recognizer, const FaceNamingRules& rules, const cv::Mat& crop);

struct PooledName {
  std::string name = "none";
  std::optional<double> score;  // the lower quartile of the named person's scores, when a rule is on
};

class TrackEvidence {
 public:
  void add(const FaceEvidence& face);
  PooledName decide(const std::vector<std::string>& labels, const RejectionSetting& rejection) const;
  // Descriptor route: the test on the mean distances; `threshold` < 0 answers every track.
  PooledName decideByDistances(const std::vector<std::string>& labels, double threshold) const;

 private:
  std::vector<double> distanceSums_;
  std::vector<long long> votes_;
  std::vector<std::vector<double>> scores_;  // per face, the score were it named as each person
  long long faces_ = 0;
};

// The track's name by the recognizer's route.
PooledName decideTrack(const TrackEvidence& evidence, const TrainedRecognizer& recognizer,
                       const FaceNamingRules& rules);
