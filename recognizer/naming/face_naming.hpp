// Naming one face crop the way SVMOneVsOneClassifier::classify does, keeping
// what the vote and the projection knew on the way: the winner's vote count and
// the distance to the nearest training face. The name is always the one that
// classify gives the same crop. The vote is found by asking every machine (the
// design's way) or by the bounded search of fast_vote.hpp, which gives the same
// name, counts and runner-up with far fewer machines when people are many.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/core/projected_face.hpp"
#include "recognizer/training/trained_recognizer.hpp"

struct FaceVerdict {
  std::string name = "none";
  int votes = 0;                // of the named person; of the most voted person for "none"
  double nearestDistance = -1;  // -1 when the crop could not be projected
  int person = -1;              // the vote's person: the named one, the most voted for "none"
  std::string voted = "none";   // the vote's answer before any stranger rule
  std::string runnerUp = "";    // the most voted other person; "" when no other has a vote
  std::optional<double> score = std::nullopt;      // the stranger rule's value (stranger_rejection.hpp)
  std::optional<double> threshold = std::nullopt;  // the rule's threshold, when a rule is on
};

enum class VoteSearch { full, bounded };

// The verdict for a projected face (f x 1 CV_32F). `withRunnerUp` false lets
// the bounded search skip what only the runner-up needs (runnerUp is then "").
FaceVerdict verdictOfProjection(const TrainedRecognizer& recognizer, const cv::Mat& query,
                                VoteSearch search = VoteSearch::full, bool withRunnerUp = true);

// `crop`: a face crop as the detector cuts it (8-bit BGR). Any other crop is
// "none", as classify answers it.
FaceVerdict nameFace(const TrainedRecognizer& recognizer, const cv::Mat& crop);
