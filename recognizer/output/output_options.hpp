// The options of what a run writes, defined once here: their usage lines,
// what they fill, and their checks (an output's kind is known from its name
// before any work).
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/command_line.hpp"
#include "recognizer/output/annotated_video.hpp"

enum class OutputFormat { text, jsonl, csv };

struct OutputOptions {
  OutputFormat format = OutputFormat::text;
  std::string annotate;            // the annotated video, or a directory (OUT/) of PNG frames
  std::string sheet;               // the contact sheet (PNG)
  bool sheetByAppearance = false;  // the sheet's rows: one per appearance instead of per name
  std::string timeline;            // the per-appearance CSV
  std::string report;              // the HTML report
};

inline const std::vector<OptionDoc>& outputOptionDocs() {
  static const std::vector<OptionDoc> docs = {
      {"--annotate", usageLines("--annotate OUT", "write the video with each face's circle and name (OUT.avi, "
                                                  ".mkv: MJPG; .mp4, .m4v, .mov: H.264, which browsers play; "
                                                  ".webm: VP8), or one PNG per frame with faces into OUT/")},
      {"--sheet", usageLines("--sheet OUT.png", "write a contact sheet: per name, its count and some of its "
                                                "faces with their times in the video")},
      {"--format", usageLines("--format text|jsonl", "text (the default): the lines below; jsonl: one JSON "
                                                     "object per face and a closing summary on standard "
                                                     "output, every other line on standard error")},
      {"--format csv", usageLines("--format csv", "one row per face on standard output after a header "
                                                  "line, frame,timeMs,x,y,width,height,name,score; every "
                                                  "other line on standard error")},
      {"--timeline", usageLines("--timeline OUT.csv", "write one row per appearance: name,start_ms,end_ms,"
                                                      "duration_ms,faces,score (times in ms)")},
      {"--report", usageLines("--report OUT.html", "write a self-contained page: timeline per person, each "
                                                   "appearance's faces, each person's training faces beside "
                                                   "the faces named so")},
      {"--sheet-by", usageLines("--sheet-by name|appearance",
                                "the sheet's rows: per name (the default) or per appearance (--track-*, "
                                "--min-track-faces, --name-by track, --sheet-by appearance, --timeline and "
                                "--report turn --tracks on; with --tracks, --annotate gives each person one "
                                "label colour and --format csv a track column)")},
  };
  return docs;
}

struct OutputOptionValues {
  std::string format, sheetBy;
};

inline void addOutputOptions(CLI::App& app, OutputOptions& options, OutputOptionValues& values) {
  app.add_option("--annotate", options.annotate);
  app.add_option("--sheet", options.sheet);
  app.add_option("--format", values.format);
  app.add_option("--timeline", options.timeline);
  app.add_option("--report", options.report);
  app.add_option("--sheet-by", values.sheetBy);
}

// Whether `path` ends in `ending`, in any case.
inline bool endsWithCaseless(const std::string& path, const std::string& ending) {
  if (path.size() < ending.size()) return false;
  for (std::size_t i = 0; i < ending.size(); i++) {
    char c = path[path.size() - ending.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != ending[i]) return false;
  }
  return true;
}

inline std::string checkFormatValue(const CLI::App& app, const OutputOptionValues& values, OutputOptions& options) {
  if (!app.count("--format")) return "";
  if (values.format != "text" && values.format != "jsonl" && values.format != "csv") {
    return "Error: --format expects text, jsonl or csv, found \"" + values.format + "\"";
  }
  options.format = values.format == "jsonl" ? OutputFormat::jsonl
                   : values.format == "csv" ? OutputFormat::csv
                                            : OutputFormat::text;
  return "";
}

// The kinds of file the outputs are written as, known from their names: the
// sheet a PNG image, the annotated video by a video ending (or a directory of
// PNG frames).
inline std::string checkOutputEndings(const OutputOptions& options) {
  if (!options.sheet.empty() && !endsWithCaseless(options.sheet, ".png")) {
    return "Error: --sheet writes a PNG image, its name must end in .png, found \"" + options.sheet + "\"";
  }
  std::string ending;
  if (!options.annotate.empty() && !writesPictureDirectory(options.annotate) &&
      videoCodecFor(options.annotate, ending) == 0) {
    return std::string("Error: --annotate writes a video ending in ") + kVideoEndingsText +
           ", or PNG frames into a directory OUT/, found \"" + options.annotate + "\"";
  }
  return "";
}

inline std::string checkSheetBy(const CLI::App& app, const OutputOptionValues& values, OutputOptions& options) {
  if (!app.count("--sheet-by")) return "";
  if (values.sheetBy != "name" && values.sheetBy != "appearance") {
    return "Error: --sheet-by expects name or appearance, found \"" + values.sheetBy + "\"";
  }
  if (options.sheet.empty()) return "Error: --sheet-by needs --sheet";
  options.sheetByAppearance = values.sheetBy == "appearance";
  return "";
}

// Whether the outputs asked for follow appearances (and so turn tracks on).
inline bool outputsFollowAppearances(const OutputOptions& options) {
  return options.sheetByAppearance || !options.timeline.empty() || !options.report.empty();
}
