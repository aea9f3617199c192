/*
 * Turns a tracked run into JSON lines: one per face as frames arrive, one per appearance as it
 * ends, and a summary at the finish. The three callbacks returned by trackedJsonLines share one
 * tally, which the first two fill and the last reads, so finish belongs after the others. Each
 * callback hands back the text from writeOutput, empty on success, and a frame stops at its first
 * failing face.
 */
#include "recognizer/output/appearance_records.hpp"

#include <map>
#include <memory>
#include <string>

#include "recognizer/output/checked_output.hpp"

nlohmann::ordered_json trackedFaceRecord(const FaceResult& face) {
  nlohmann::ordered_json record = faceRecord(face);
  record["track"] = face.track;
  if (face.stranger > 0) record["stranger"] = face.stranger;
  if (!face.faceName.empty()) record["faceName"] = face.faceName;
  if (face.provisional) record["provisional"] = true;
  return record;
}

nlohmann::ordered_json appearanceRecord(const Appearance& appearance) {
  nlohmann::ordered_json record;
  record["type"] = "appearance";
  record["track"] = appearance.track;
  record["name"] = appearance.name;
  if (appearance.stranger > 0) record["stranger"] = appearance.stranger;
  record["start"] = appearance.startMs;
  record["end"] = appearance.endMs;
  record["firstFrame"] = appearance.firstFrame;
  record["lastFrame"] = appearance.lastFrame;
  record["faces"] = appearance.faces;
  // A missing score is written as JSON null, so the key is there for readers either way.
  record["score"] = appearance.score ? nlohmann::ordered_json(*appearance.score) : nlohmann::ordered_json();
  // Set to an object first, so an appearance without votes gives {} and not null.
  record["votes"] = nlohmann::ordered_json::object();
  for (const auto& [name, count] : appearance.faceNames) record["votes"][name] = count;
  return record;
}

namespace {

struct AppearanceTally {
  RunTally faces;
  std::map<std::string, long long> appearances;
  std::map<std::string, double> onScreenMs;
};

}  // namespace

AppearanceConsumer trackedJsonLines(std::FILE* out, std::chrono::steady_clock::time_point runStart,
                                    RecordTag tagged) {
  // Held by shared_ptr because the callbacks outlive this function and must count into the same
  // tally even when they are copied.
  auto tally = std::make_shared<AppearanceTally>();
  // The default tag is an empty std::function, and calling that would throw, hence the test.
  auto line = [tagged](const nlohmann::ordered_json& record) { return jsonLine(tagged ? tagged(record) : record); };
  auto take = [out, tally, line](const SearchedFrame& searched) {
    tally->faces.frames++;
    for (const FaceResult& face : searched.faces) {
      tally->faces.faces++;
      tally->faces.names[face.name]++;
      std::string error = writeOutput(out, line(trackedFaceRecord(face)));
      if (!error.empty()) return error;
    }
    return std::string();
  };
  auto ended = [out, tally, line](const Appearance& appearance) {
    tally->appearances[appearance.name]++;
    // Adds up over appearances of one name: 1000 to 3500 ms and then 8000 to 9000 ms give 3500.
    tally->onScreenMs[appearance.name] += appearance.endMs - appearance.startMs;
    return writeOutput(out, line(appearanceRecord(appearance)));
  };
  auto finish = [out, tally, runStart, line] {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
    nlohmann::ordered_json summary = summaryRecord(tally->faces, seconds);
    summary["appearances"] = nlohmann::ordered_json::object();
    for (const auto& [name, count] : tally->appearances) summary["appearances"][name] = count;
    summary["onScreenMs"] = nlohmann::ordered_json::object();
    for (const auto& [name, ms] : tally->onScreenMs) summary["onScreenMs"][name] = ms;
    std::string error = writeOutput(out, line(summary));
    // Flushes only after the summary was written, so the earlier error is the one reported.
    return error.empty() ? flushOutput(out) : error;
  };
  return {take, ended, finish};
}
