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
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "recognizer/video/frame_loop.hpp"

// One line of JSON, keys in the order they were set.
inline std::string jsonLine(const nlohmann::ordered_json& record) {
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

inline nlohmann::ordered_json faceRecord(const FaceResult& face) {
  nlohmann::ordered_json record;
  record["type"] = "face";
  record["frame"] = face.frameIndex;
  record["timeMs"] = face.timeMs;
  record["rect"] = {{"x", face.rect.x}, {"y", face.rect.y}, {"width", face.rect.width}, {"height", face.rect.height}};
  record["name"] = face.name;
  record["votes"] = face.votes;
  record["nearestDistance"] = face.nearestDistance;
  return record;
}

struct RunTally {
  long long frames = 0;
  long long faces = 0;
  std::map<std::string, long long> names;  // faces per name, "none" included
};

inline nlohmann::ordered_json summaryRecord(const RunTally& tally, double seconds) {
  nlohmann::ordered_json record;
  record["type"] = "summary";
  record["frames"] = tally.frames;
  record["faces"] = tally.faces;
  record["names"] = nlohmann::ordered_json::object();
  for (const auto& [name, count] : tally.names) record["names"][name] = count;
  record["seconds"] = seconds;
  return record;
}

// `runStart`: when the run began, for the summary's seconds.
inline FrameConsumer jsonLines(std::FILE* out, std::chrono::steady_clock::time_point runStart) {
  auto tally = std::make_shared<RunTally>();
  auto take = [out, tally](const SearchedFrame& searched) {
    tally->frames++;
    for (const FaceResult& face : searched.faces) {
      tally->faces++;
      tally->names[face.name]++;
      std::fputs(jsonLine(faceRecord(face)).c_str(), out);
    }
    return std::string();
  };
  auto finish = [out, tally, runStart] {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
    std::fputs(jsonLine(summaryRecord(*tally, seconds)).c_str(), out);
    std::fflush(out);
    return std::string();
  };
  return {take, finish};
}
