// The options of a batch (many videos in one run), defined once here: their
// usage lines, what they fill, and their checks, which also refuse what a
// batch cannot take (a camera; a picture of several videos without a folder
// to give each its own).
#pragma once

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/command_line.hpp"
#include "recognizer/batch/video_list.hpp"
#include "recognizer/output/output_options.hpp"
#include "recognizer/video/video_options.hpp"

struct BatchOptions {
  std::string videoList;  // --videos LIST: one source a line
  std::string outDir;     // each video's result files, named after it
  std::string namesBelow;  // --names-below DIR: names from the paths below DIR, not below the videos' common folder
  VideoShard shard;       // every N-th source of the batch, from the K-th
  std::string shapingOptions;  // the options given that shape a video's files, "--name=value" a line
  bool batch = false;     // --video twice, --videos, --out-dir or --shard: the batch run
};

inline const std::vector<OptionDoc>& batchOptionDocs() {
  static const std::vector<OptionDoc> docs = {
      {"--video SOURCE ...",
       usageLines("--video SOURCE ...", "(given more than once) name the faces of every video in turn")},
      {"--videos",
       usageLines("--videos LIST", "the videos of a list, one source a line, after those of --video")},
      {"--out-dir", usageLines("--out-dir DIR", "each video's records in DIR/NAME.txt, .jsonl or .csv (by "
                                                "--format), NAME its path below the folder all the videos "
                                                "share (a single video: its file name), / and % as %2F and "
                                                "%25; --sheet and --annotate give the ending of its sheet and "
                                                "video there (--sheet .png: DIR/NAME.png), as --timeline and "
                                                "--report do with --tracks (tracks afresh each video); a video "
                                                "whose files are all there is skipped")},
      {"--names-below", usageLines("--names-below DIR", "with --out-dir, NAME is the path below DIR instead "
                                                        "(every video must lie below it; . takes relative "
                                                        "paths as written)")},
      {"--shard",
       usageLines("--shard K/N", "only the K-th video of the batch and every N-th after it "
                                "(0 <= K < N)")},
  };
  return docs;
}

// The ending of each video's records file in the result folder.
inline std::string recordsEnding(OutputFormat format) {
  return format == OutputFormat::jsonl ? ".jsonl" : format == OutputFormat::csv ? ".csv" : ".txt";
}

// In the result folder each video's files are its name and an ending: two
// outputs of one ending would write one file, the later over the earlier or
// refused at the end of the video. "" or the usage error line.
inline std::string checkEndingsApart(const OutputOptions& output) {
  const std::string format = output.format == OutputFormat::jsonl ? "jsonl"
                             : output.format == OutputFormat::csv ? "csv"
                                                                  : "text";
  const std::pair<std::string, std::string> endings[] = {{"--format " + format, recordsEnding(output.format)},
                                                         {"--sheet", output.sheet},
                                                         {"--annotate", output.annotate},
                                                         {"--timeline", output.timeline},
                                                         {"--report", output.report}};
  for (std::size_t a = 0; a < std::size(endings); a++) {
    for (std::size_t b = a + 1; b < std::size(endings); b++) {
      if (endings[b].second.empty() || endings[a].second != endings[b].second) continue;
      return "Error: with --out-dir, " + endings[a].first + " and " + endings[b].first + " would both write NAME" +
             endings[b].second + " for each video; give " + endings[b].first + " an ending of its own";
    }
  }
  return "";
}

inline void addBatchOptions(CLI::App& app, BatchOptions& options, std::string& shard) {
  app.add_option("--videos", options.videoList);
  app.add_option("--out-dir", options.outDir);
  app.add_option("--names-below", options.namesBelow);
  app.add_option("--shard", shard);
}

// After the parse, the frames' and the outputs' options checked: "" or the
// usage error line.
inline std::string checkBatchOptions(const CLI::App& app, const std::string& shard, const FrameOptions& frames,
                                     const OutputOptions& output, BatchOptions& options) {
  if (app.count("--shard")) {
    std::string error = parseVideoShard(shard, options.shard);
    if (!error.empty()) return error;
  }
  if (app.count("--names-below") && (options.outDir.empty() || options.namesBelow.empty())) {
    return "Error: --names-below gives the folder below which the files of --out-dir are named; give it a folder "
           "and --out-dir";
  }
  options.batch = frames.videos.size() > 1 || app.count("--videos") || app.count("--out-dir") || app.count("--shard");
  if (!options.batch) return "";
  if (app.count("--camera")) return "Error: --camera cannot be used with several videos, --videos, --out-dir or --shard";
  if (frames.tracks && options.outDir.empty()) {
    return "Error: the tracking options of a batch need --out-dir, where each video gets its own records, timeline "
           "and report";
  }
  if (output.format == OutputFormat::csv && options.outDir.empty()) {
    return "Error: --format csv of a batch needs --out-dir, where each video gets its own CSV file";
  }
  if (options.outDir.empty() && (!output.sheet.empty() || !output.annotate.empty())) {
    return "Error: --sheet and --annotate of a batch need --out-dir, where each video gets its own";
  }
  if (!output.annotate.empty() && writesPictureDirectory(output.annotate)) {
    return std::string("Error: with --out-dir, --annotate gives the ending of each video's annotated video (") +
           kVideoEndingsText + "), found \"" + output.annotate + "\"";
  }
  return options.outDir.empty() ? "" : checkEndingsApart(output);
}
