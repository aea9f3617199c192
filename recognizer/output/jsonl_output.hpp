// Machine-readable output: one JSON object per line, one per face found
//   {"type":"face","frame":F,"timeMs":T,"rect":{"x":..,"y":..,"width":..,"height":..},
//    "name":"NAME","votes":V,"nearestDistance":D}
// and one closing line with the run's summary
//   {"type":"summary","frames":N,"faces":M,"names":{"NAME":COUNT,...},"seconds":S}
// Names are "none" when the vote named nobody; bytes of a name that are not
// UTF-8 are written as U+FFFD, so every line parses. "seconds" is the wall time
// of the whole run, training included.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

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
