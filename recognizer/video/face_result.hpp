// What the tool layer knows of one face found in a video: where and when it was
// seen, its crop, the name its naming route gave it with what the route
// measured on the way (face_verdict.hpp), its track, and the evidence its
// track pools (naming_route.hpp).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "recognizer/naming/naming_route.hpp"

struct FaceResult {
  int frameIndex = 0;       // from 0, in the order the video delivers frames
  double timeMs = 0;        // position of the frame in the video
  std::string file;         // the still photo it was found in; "" in a video
  cv::Rect rect;            // in frame pixels (a still photo's own, without its margin)
  std::string name;         // the route's answer, "none" for nobody
  int votes = 0;            // votes of the named person (of the most voted one for "none"); 0 where the route does not vote
  double nearestDistance = 0;  // the route's distance to the nearest training face or person
  cv::Mat crop;             // the 40 x 40 BGR crop, as the run cuts it (the marked cut holds the circle)
  std::string voted;        // the route's answer before the stranger rule
  std::string runnerUp;     // the next person after the named (or voted) one, "" when there is none
  std::optional<double> score;      // the stranger rule's value for this face, when it has one
  std::optional<double> threshold;  // the rule's threshold, when a rule is on
  int track = -1;           // the appearance the face belongs to, when faces are tracked
  std::string faceName;     // the face's own answer, when its track's name replaced `name`
  bool provisional = false;  // `name` is its open track's name so far (appearances.hpp's longest wait)
  int stranger = 0;         // its track's stranger id (--strangers), 0 for none
  std::shared_ptr<const FaceEvidence> evidence;  // what its track pools (--name-by track), when asked
};

// What the outputs show for a name: a stranger's id as "stranger-K", every
// other name as it is.
inline std::string strangerLabel(int stranger) { return "stranger-" + std::to_string(stranger); }
inline std::string shownName(const std::string& name, int stranger) {
  return stranger > 0 ? strangerLabel(stranger) : name;
}
inline std::string shownName(const FaceResult& face) { return shownName(face.name, face.stranger); }
