// The options of who appears where, defined once here: their usage lines,
// what they fill, and their checks.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/command_line.hpp"
#include "recognizer/index/face_finder.hpp"

// `findWithin` starts at the default and changes only when checkIndexOptions accepts a given
// distance. Neither function below sets `galleryOnly`.
struct IndexOptions {
  std::string index;  // OUT.csv or OUT.html
  std::string find;   // a photo of the person to find
  double findWithin = kFindWithin;
  // --index or --find with --out-dir and neither --training nor --model: of
  // the folder's gallery alone, naming no video.
  bool galleryOnly = false;
};

// The usage text takes its number from the constant, so changing kFindWithin changes the help too;
// 0.45 prints as "0.45".
inline std::string findWithinText() {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", kFindWithin);
  return text;
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
inline const std::vector<OptionDoc>& indexOptionDocs() {
  static const std::vector<OptionDoc> docs = {
      {"--index", usageLines("--index OUT.csv|OUT.html",
                             "who appears where: one row per appearance of everyone, known and stranger "
                             "(name,video,start,end,faces,score, times in seconds), or a page with every "
                             "video and time range of each person, linking each video's report; with "
                             "--out-dir and neither --training nor --model, of every video the folder's "
                             "gallery holds")},
      {"--find", usageLines("--find PHOTO", "every appearance of the person in PHOTO in the videos named (or, "
                                            "with --out-dir and neither --training nor --model, in every "
                                            "video the folder's gallery holds), nearest first, with "
                                            "distances, on standard output (--features embedding)")},
      {"--find-within", usageLines("--find-within D", "the farthest an appearance's look may lie from the "
                                                      "photo's to be found (default " +
                                                          findWithinText() + ")")},
  };
  return docs;
}

// The distance is kept as typed, so that checkIndexOptions can parse it strictly and quote it in
// its own error line.
struct IndexOptionValues {
  std::string findWithin;
};

// CLI11 keeps references to these fields and fills them while parsing, so `options` and `values`
// must outlive the parse.
inline void addIndexOptions(CLI::App& app, IndexOptions& options, IndexOptionValues& values) {
  app.add_option("--index", options.index);
  app.add_option("--find", options.find);
  app.add_option("--find-within", values.findWithin);
}

// Call it after parsing, as it asks `app` which options were given. That count tells an option
// given with an empty text, which is an error, from one left out, which is fine.
inline std::string checkIndexOptions(const CLI::App& app, const IndexOptionValues& values, IndexOptions& options) {
  if (app.count("--index") && options.index.empty()) return "Error: --index needs a file name (OUT.csv or OUT.html)";
  if (app.count("--find") && options.find.empty()) return "Error: --find needs a photo";
  if (app.count("--find-within")) {
    char* end = nullptr;
    const double within = std::strtod(values.findWithin.c_str(), &end);
    // The whole text must be a number: "0.6" passes, while "0.6m" stops at the m and is refused.
    // The range is tested in negated form because NaN fails every comparison, so "nan" is refused
    // as well, as are 0 and 2.5. Exactly 2 is accepted.
    if (values.findWithin.empty() || *end != '\0' || !(within > 0 && within <= 2)) {
      return "Error: --find-within expects a distance above 0 and at most 2, found \"" + values.findWithin + "\"";
    }
    // A distance without a photo would have no effect, so it is reported rather than ignored.
    if (!app.count("--find")) return "Error: --find-within gives the distance of --find; give --find PHOTO too";
    options.findWithin = within;
  }
  return "";
}
