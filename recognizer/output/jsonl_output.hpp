// Machine-readable output: one JSON object per line, one per face found
//   {"type":"face","frame":F,"timeMs":T,"rect":{"x":..,"y":..,"width":..,"height":..},
//    "name":"NAME","votes":V,"nearestDistance":D,"score":S,"threshold":T,
//    "runnerUp":"NAME2"}
// and one closing line with the run's summary
//   {"type":"summary","frames":N,"faces":M,"names":{"NAME":COUNT,...},"seconds":S}
// Names are "none" when the vote named nobody. score is the stranger rule's
// value for the face and threshold the rule's (null when the face has no score
// or no rule is on); runnerUp is the second most voted person (null when there
// is none). A "none" record also says whom the vote named before the stranger
// rule, "voted":"NAME" ("none" when the vote named nobody, null when not known).
// "seconds" is the wall time of the whole run, training included.
//
// Labels are bytes. One that is not valid UTF-8 is written with U+FFFD for each
// byte that is not, so every line parses, and its exact bytes follow as
// "nameBytes" ("runnerUpBytes", "votedBytes"): two lowercase hex digits a byte,
// "\xff" gives "ff". The summary counts such names under
// "nameBytes":{"HEX":COUNT,...} instead of "names", so that labels that differ
// stay apart and no key repeats.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "common/printable_text.hpp"
#include "recognizer/video/frame_loop.hpp"

// One line of JSON, keys in the order they were set.
std::string jsonLine(const nlohmann::ordered_json& record);

nlohmann::ordered_json faceRecord(const FaceResult& face);

struct RunTally {
  long long frames = 0;
  long long faces = 0;
  std::map<std::string, long long> names;  // faces per name, "none" included
};

nlohmann::ordered_json summaryRecord(const RunTally& tally, double seconds);

// `runStart`: when the run began, for the summary's seconds.
FrameConsumer jsonLines(std::FILE* out, std::chrono::steady_clock::time_point runStart);
