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
#include "recognizer/naming/face_verdict.hpp"
#include "recognizer/naming/trained_recognizer.hpp"

enum class VoteSearch { full, bounded };

// The verdict for a projected face (f x 1 CV_32F). `withRunnerUp` false lets
// the bounded search skip what only the runner-up needs (runnerUp is then "").
FaceVerdict verdictOfProjection(const TrainedRecognizer& recognizer, const cv::Mat& query,
                                VoteSearch search = VoteSearch::full, bool withRunnerUp = true);

// The verdict of the full vote, from the votes every person got (countVotes):
// the one verdictOfProjection gives with VoteSearch::full.
FaceVerdict verdictOfVotes(const TrainedRecognizer& recognizer, const cv::Mat& query,
                           const std::vector<int>& classesVotes);

// `crop`: a face crop as the detector cuts it (8-bit BGR). Any other crop is
// "none", as classify answers it.
FaceVerdict nameFace(const TrainedRecognizer& recognizer, const cv::Mat& crop);
