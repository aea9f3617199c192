// Naming one face crop the way SVMOneVsOneClassifier::classify does, keeping
// what the vote and the projection knew on the way: the winner's vote count and
// the distance to the nearest training face. The name is always the one that
// classify gives the same crop.
#pragma once

#include <algorithm>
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
};

// The verdict for a projected face (f x 1 CV_32F).
FaceVerdict verdictOfProjection(const TrainedRecognizer& recognizer, const cv::Mat& query);

// `crop`: a face crop as the detector cuts it (8-bit BGR). Any other crop is
// "none", as classify answers it.
FaceVerdict nameFace(const TrainedRecognizer& recognizer, const cv::Mat& crop);
