// A batch run: one video after another with the same trained model. Without a
// result folder every video's records go to the run's own stream, one video
// after another; with one, each video gets its own files there, named after the
// video (its name, video_list.hpp's nameSources, then the ending of each kind of
// file; a source given no name takes its whole path's, resultName).
// With tracks, each video's tracks start afresh and its timeline and report are
// files of its own too, counted like the pictures.
//
// Ensures: each file is written under a hidden temporary name and takes its
// name only when whole, the records file last, then the video's completion
// record (completion_record.hpp). A video whose files asked for are all there
// as its record has them (same shape: lorvex's version, model and options; same
// sizes), and whatever `alsoComplete` asks, is complete and skipped (said on
// standard error), so a rerun after a crash or a kill goes on where the run
// stopped. Its records and pictures that
// the record vouches for are kept as they are (a picture asked for later is
// added); any other file (no record, another shape, another size: emptied,
// truncated, of another model) is written again, over the one there, saying
// so. With `replace` every video is run again and its files replaced. A
// video's files are written under its lock: a video another run is writing is
// left for the end of the batch, then waited for, and skipped once complete.
// A video that fails (it does not open, a file cannot be written) is one line
// on the messages stream, and the batch goes on with the next; the status is 1
// when any failed.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "recognizer/batch/video_list.hpp"
#include "recognizer/video/frame_loop.hpp"

struct BatchSettings {
  std::string outDir;          // "": every video's records on the run's own stream
  std::string recordsEnding;   // of the records files: ".jsonl", ".csv" or ".txt"
  std::string sheetEnding;     // of the contact sheets; "" when none is asked
  std::string annotateEnding;  // of the annotated videos; "" when none is asked
  std::string timelineEnding;  // of the appearance timelines (--tracks); "" when none is asked
  std::string reportEnding;    // of the HTML reports (--tracks); "" when none is asked
  bool replace = false;        // every video run again, its files replaced
  bool sourceLines = false;    // a "video: SOURCE" line before each video's records on the run's stream
  std::string shape;           // what makes the files what they are, as a completion record keeps it
  // What else a video's results need beside its files to be complete (the
  // gallery's record of it); may be empty.
  std::function<bool(const BatchSource& source)> alsoComplete;
};

// The result folder, made when missing (its parent must exist); "" or the error line.
std::string makeResultFolder(const std::string& dir);

// The files of one video in the result folder; "" where none is asked (or
// there is no folder) and, as handed to a video's run, where one is kept.
// `replace`: those handed to the run are written over the files there.
struct VideoResults {
  std::string records, sheet, annotate, timeline, report;
  bool replace = false;
};

// The files of the video whose result name is `name`.
VideoResults resultsOf(const BatchSettings& settings, const std::string& name);

// A file written whole: opened as a temporary beside its name, which it takes
// on commit; a file never committed is removed.
class ResultFile {
 public:
  ResultFile() = default;
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;
  ~ResultFile();

  std::string open(const std::string& path);  // "" or the error line
  std::FILE* stream() const { return file_; }
  // Flushed, synced and renamed, over an existing file only with `replace`.
  std::string commit(bool replace);

 private:
  void discard();

  std::string path_, temporary_;
  std::FILE* file_ = nullptr;
};

// A record with "source" after its "type" (and "sourceBytes", hex, when the
// source is not UTF-8).
nlohmann::ordered_json withSource(const nlohmann::ordered_json& record, const std::string& source);

// The JSON records of one video, each carrying its source; the summary's
// "seconds" counts from `videoStart`.
FrameConsumer sourceJsonLines(std::FILE* out, const std::string& source,
                              std::chrono::steady_clock::time_point videoStart);

// One video's run: its records go to `records`, its pictures to the files
// `results` names (none where ""). Returns "" or the error line.
using VideoRun =
    std::function<std::string(const BatchSource& source, std::FILE* records, const VideoResults& results)>;

// Runs `sources` in order; `records` is the run's own stream (for a batch
// without a result folder). Returns the exit status: 0, or 1 when any video failed.
int runBatch(const std::vector<BatchSource>& sources, const BatchSettings& settings, std::FILE* records,
             const VideoRun& run, std::FILE* messages);
