/*
 * Writes faces as CSV rows, with a header that goes out once before the first rows. Both callbacks
 * of csvLines go through the same header step, so a run without any frames still gets its header
 * at the finish.
 */
#include "recognizer/output/csv_output.hpp"

#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "recognizer/output/checked_output.hpp"

const char* const kCsvHeader = "frame,timeMs,x,y,width,height,name,score\n";
// Column order must match what csvRow writes; the track comes last, so the other columns keep
// their places.
const char* const kCsvTrackedHeader = "frame,timeMs,x,y,width,height,name,score,track\n";

namespace {

// The shortest form that reads back as the same double; empty when not finite.
std::string number(double value) { return std::isfinite(value) ? nlohmann::json(value).dump() : ""; }

}  // namespace

// A missing score leaves its field empty but keeps the comma, so the track stays in its column.
std::string csvRow(const FaceResult& face, bool tracked) {
  return std::to_string(face.frameIndex) + "," + number(face.timeMs) + "," + std::to_string(face.rect.x) + "," +
         std::to_string(face.rect.y) + "," + std::to_string(face.rect.width) + "," +
         std::to_string(face.rect.height) + "," + csvField(shownName(face)) + "," +
         (face.score ? number(*face.score) : "") + (tracked ? "," + std::to_string(face.track) : "") + "\n";
}

FrameConsumer csvLines(std::FILE* out, bool tracked) {
  // Shared by the copies of the header step held in both callbacks.
  auto headerWritten = std::make_shared<bool>(false);
  auto header = [out, headerWritten, tracked] {
    if (*headerWritten) return std::string();
    *headerWritten = true;
    return writeOutput(out, tracked ? kCsvTrackedHeader : kCsvHeader);
  };
  auto take = [out, header, tracked](const SearchedFrame& searched) {
    std::string rows;
    for (const FaceResult& face : searched.faces) rows += csvRow(face, tracked);
    std::string error = header();
    return error.empty() ? writeOutput(out, rows) : error;
  };
  auto finish = [out, header] {
    std::string error = header();
    return error.empty() ? flushOutput(out) : error;
  };
  return {take, finish};
}
