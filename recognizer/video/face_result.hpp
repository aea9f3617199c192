// What the tool layer knows of one face found in a video: where and when it was
// seen, the name the pairwise vote gave it, the winner's vote count, the
// distance of its projected face to the nearest training face, and its crop.
#pragma once

#include <optional>
#include <string>

#include <opencv2/core.hpp>

struct FaceResult {
  int frameIndex = 0;       // from 0, in the order the video delivers frames
  double timeMs = 0;        // position of the frame in the video
  cv::Rect rect;            // in frame pixels
  std::string name;         // the vote's answer, "none" when nobody won
  int votes = 0;            // votes of the named person (of the most voted one for "none")
  double nearestDistance = 0;  // L2 distance in the projection to the nearest training face
  cv::Mat crop;             // the 40 x 40 BGR crop the vote named, marker circle included
  std::string voted;        // the vote's winner before the stranger rule ("none" when nobody won)
  std::string runnerUp;     // the second most voted person, "" when there is none
  std::optional<double> score;      // the stranger rule's value for this face, when it has one
  std::optional<double> threshold;  // the rule's threshold, when a rule is on
  int track = -1;           // the appearance the face belongs to, when faces are tracked
  std::string faceName;     // the face's own answer, when its track's name replaced `name`
  cv::Mat embedding;        // with the embedding features: the face's 128 numbers (1 x 128 CV_32F)
};
