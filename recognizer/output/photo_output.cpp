/*
 * Writes the faces of still photos as text, JSON or CSV, one consumer for each format. The lines
 * of one photo are gathered into a string and go out in a single checked write, and the finish
 * callbacks flush. The JSON records are built from the video's faceRecord and summaryRecord, with
 * the video's keys taken out and the photo's put in front, so a field added there shows up here
 * too.
 */
#include "recognizer/output/photo_output.hpp"

#include <cmath>
#include <memory>

#include "common/printable_text.hpp"
#include "recognizer/output/checked_output.hpp"
#include "recognizer/output/csv_output.hpp"
#include "recognizer/output/jsonl_output.hpp"

const char* const kPhotoCsvHeader = "file,x,y,width,height,name,distance,score\n";

namespace {

// Infinity and NaN have no JSON number, so they become an empty CSV field.
std::string number(double value) { return std::isfinite(value) ? nlohmann::json(value).dump() : ""; }

void sayNoFace(std::FILE* notes, const SearchedFrame& searched) {
  if (searched.faces.empty()) std::fprintf(notes, "lorvex: %s: no face found\n", printableText(searched.stamp.file).c_str());
}

}  // namespace

std::string photoTextLine(const FaceResult& face) {
  char distance[32];
  std::snprintf(distance, sizeof distance, "%.4f", face.nearestDistance);
  return csvField(face.file) + "," + csvField(face.name) + "," + distance + "\n";
}

nlohmann::ordered_json photoFaceRecord(const FaceResult& face) {
  nlohmann::ordered_json record;
  record["type"] = "face";
  record["file"] = face.file;
  if (!isUtf8(face.file)) record["fileBytes"] = hexBytes(face.file);
  record["photo"] = face.frameIndex;
  // "type" has to go because update would overwrite the one set above with the same key; "frame"
  // and "timeMs" give way to "photo" and "file". The remaining keys are appended in faceRecord's
  // order.
  nlohmann::ordered_json asFrame = faceRecord(face);
  asFrame.erase("type");
  asFrame.erase("frame");
  asFrame.erase("timeMs");
  record.update(asFrame);
  return record;
}

FrameConsumer photoTextLines(std::FILE* out, std::FILE* notes) {
  return {[out, notes](const SearchedFrame& searched) {
            sayNoFace(notes, searched);
            std::string lines;
            for (const FaceResult& face : searched.faces) lines += photoTextLine(face);
            // A photo without faces passes an empty string here; its only trace is the line on
            // `notes`.
            return writeOutput(out, lines);
          },
          [out] { return flushOutput(out); }};
}

FrameConsumer photoJsonLines(std::FILE* out, std::chrono::steady_clock::time_point runStart) {
  auto tally = std::make_shared<RunTally>();
  auto take = [out, tally](const SearchedFrame& searched) {
    tally->frames++;
    std::string lines;
    for (const FaceResult& face : searched.faces) {
      tally->faces++;
      tally->names[face.name]++;
      lines += jsonLine(photoFaceRecord(face));
    }
    nlohmann::ordered_json photo;
    photo["type"] = "photo";
    photo["file"] = searched.stamp.file;
    if (!isUtf8(searched.stamp.file)) photo["fileBytes"] = hexBytes(searched.stamp.file);
    photo["faces"] = searched.faces.size();
    return writeOutput(out, lines + jsonLine(photo));
  };
  auto finish = [out, tally, runStart] {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
    nlohmann::ordered_json summary = {{"type", "summary"}, {"photos", tally->frames}};
    // The same exchange as in photoFaceRecord: the run's "frames" was counted per photo and
    // already stands in the summary as "photos".
    nlohmann::ordered_json asRun = summaryRecord(*tally, seconds);
    asRun.erase("type");
    asRun.erase("frames");
    summary.update(asRun);
    std::string error = writeOutput(out, jsonLine(summary));
    return error.empty() ? flushOutput(out) : error;
  };
  return {take, finish};
}

FrameConsumer photoCsvLines(std::FILE* out, std::FILE* notes) {
  // Shared by the copies of `header` in both callbacks, so the header goes out once: with the
  // first photo, or at the finish when there was none. The flag is set before the write, so a
  // failed header is not tried again.
  auto headerWritten = std::make_shared<bool>(false);
  auto header = [out, headerWritten] {
    if (*headerWritten) return std::string();
    *headerWritten = true;
    return writeOutput(out, kPhotoCsvHeader);
  };
  auto take = [out, notes, header](const SearchedFrame& searched) {
    sayNoFace(notes, searched);
    std::string rows;
    for (const FaceResult& face : searched.faces) {
      // The score field stays empty when the face has none, which keeps the number of columns the
      // same in each row.
      rows += csvField(face.file) + "," + std::to_string(face.rect.x) + "," + std::to_string(face.rect.y) + "," +
              std::to_string(face.rect.width) + "," + std::to_string(face.rect.height) + "," + csvField(face.name) +
              "," + number(face.nearestDistance) + "," + (face.score ? number(*face.score) : "") + "\n";
    }
    std::string error = header();
    return error.empty() ? writeOutput(out, rows) : error;
  };
  auto finish = [out, header] {
    std::string error = header();
    return error.empty() ? flushOutput(out) : error;
  };
  return {take, finish};
}
