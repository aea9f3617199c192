/*
 * Turns the faces of each searched frame into JSON lines and writes them while the run goes on.
 * The two callbacks that jsonLines returns share one RunTally: the frame callback counts each face
 * and writes its record, the finish callback writes the summary from those counts and then
 * flushes. An error text that is not empty ends the work on that frame and goes back to the
 * caller.
 */
#include "recognizer/output/jsonl_output.hpp"

#include <memory>
#include <optional>

#include "common/printable_text.hpp"
#include "recognizer/output/checked_output.hpp"

std::string jsonLine(const nlohmann::ordered_json& record) {
  // The indent of -1 keeps the record on one line, and the replace handler is what stops dump from
  // throwing on a label that is not UTF-8.
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

// A label under `key`, with its exact bytes beside it when it is not UTF-8;
// null when there is none.
void putLabel(nlohmann::ordered_json& record, const std::string& key, const std::string& label) {
  if (label.empty()) {
    record[key] = nullptr;
    return;
  }
  record[key] = label;
  if (!isUtf8(label)) record[key + "Bytes"] = hexBytes(label);
}

nlohmann::ordered_json optionalNumber(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json faceRecord(const FaceResult& face) {
  nlohmann::ordered_json record;
  record["type"] = "face";
  record["frame"] = face.frameIndex;
  record["timeMs"] = face.timeMs;
  record["rect"] = {{"x", face.rect.x}, {"y", face.rect.y}, {"width", face.rect.width}, {"height", face.rect.height}};
  record["name"] = face.name;
  if (!isUtf8(face.name)) record["nameBytes"] = hexBytes(face.name);
  record["votes"] = face.votes;
  record["nearestDistance"] = face.nearestDistance;
  record["score"] = optionalNumber(face.score);
  record["threshold"] = optionalNumber(face.threshold);
  putLabel(record, "runnerUp", face.runnerUp);
  // For a face with a name the key is absent, not null.
  if (face.name == "none") putLabel(record, "voted", face.voted);
  return record;
}

nlohmann::ordered_json summaryRecord(const RunTally& tally, double seconds) {
  nlohmann::ordered_json record;
  record["type"] = "summary";
  record["frames"] = tally.frames;
  record["faces"] = tally.faces;
  record["names"] = nlohmann::ordered_json::object();
  nlohmann::ordered_json byBytes = nlohmann::ordered_json::object();
  for (const auto& [name, count] : tally.names) {
    if (isUtf8(name)) {
      record["names"][name] = count;
    } else {
      byBytes[hexBytes(name)] = count;
    }
  }
  // Left out when every name was UTF-8, unlike "names", which is written even when empty.
  if (!byBytes.empty()) record["nameBytes"] = byBytes;
  record["seconds"] = seconds;
  return record;
}

FrameConsumer jsonLines(std::FILE* out, std::chrono::steady_clock::time_point runStart) {
  // Held by a shared_ptr because the callbacks are copied into the consumer and both must see the
  // same counts.
  auto tally = std::make_shared<RunTally>();
  auto take = [out, tally](const SearchedFrame& searched) {
    tally->frames++;
    for (const FaceResult& face : searched.faces) {
      tally->faces++;
      tally->names[face.name]++;
      std::string error = writeOutput(out, jsonLine(faceRecord(face)));
      if (!error.empty()) return error;
    }
    return std::string();
  };
  auto finish = [out, tally, runStart] {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
    std::string error = writeOutput(out, jsonLine(summaryRecord(*tally, seconds)));
    return error.empty() ? flushOutput(out) : error;
  };
  return {take, finish};
}
