/*
 * Gathers appearances in memory as they end, then sorts and writes them as one CSV when the run
 * finishes or is cut short. The callbacks share one vector through a shared_ptr, so it outlives
 * the function that made it.
 */
#include "recognizer/output/timeline.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"

namespace {

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

std::string timelineCsv(std::vector<Appearance> appearances, const std::string& note) {
  // Appearances arrive in the order they end: one lasting 0 to 9000 ms comes after one lasting
  // 2000 to 3000 until sorted here.
  std::stable_sort(appearances.begin(), appearances.end(), [](const Appearance& a, const Appearance& b) {
    return a.startMs < b.startMs || (a.startMs == b.startMs && a.track < b.track);
  });
  std::string csv = "name,start_ms,end_ms,duration_ms,faces,score\n";
  for (const Appearance& a : appearances) {
    // The test is for presence, so a score of zero still prints "0".
    csv += csvField(shownName(a)) + "," + number(a.startMs) + "," + number(a.endMs) + "," + number(a.endMs - a.startMs) +
           "," + std::to_string(a.faces) + "," + (a.score ? number(*a.score) : "") + "\n";
  }
  return note.empty() ? csv : csv + "# " + note + "\n";
}

AppearanceConsumer timelineFile(const std::string& path, bool replace) {
  auto appearances = std::make_shared<std::vector<Appearance>>();
  auto ended = [appearances](const Appearance& appearance) {
    appearances->push_back(appearance);
    return std::string();
  };
  auto write = [appearances, path, replace](const std::string& note) {
    std::string csv = timelineCsv(*appearances, note);
    if (replace ? writeFileAtomically(path, csv) : writeNewFileAtomically(path, csv)) return std::string();
    // A taken name gets its own message; other failures report the system's reason.
    if (errno == EEXIST) return replaceableNameLine(printableText(path));
    return "Error: cannot write the timeline " + printableText(path) + ": " + std::strerror(errno);
  };
  return {[](const SearchedFrame&) { return std::string(); }, ended, [write] { return write(""); }, {}, write};
}
