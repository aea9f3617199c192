/*
 * Runs each video of a batch through one callback and puts its results in place so that an
 * interrupted batch can be run again. runBatch walks the sources through runOne, which takes the
 * video's lock and calls runIntoFolder; that judges the files there against the completion record,
 * calls the run and writes a new record. ResultFile keeps the records under a temporary name until
 * they are committed. Errors travel up as strings, "" meaning none, and runBatch turns them into
 * messages and a status. Without a folder, runOne needs no lock or record and the callback writes
 * to the shared stream.
 */
#include "recognizer/batch/batch_run.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "recognizer/batch/completion_record.hpp"
#include "recognizer/output/checked_output.hpp"
#include "recognizer/output/jsonl_output.hpp"

namespace {

// A temporary beside a result adds "." before its name and ".tmp-XXXXXX" after;
// the completion record's temporary, "..NAME.done.tmp-XXXXXX", 18 in all.
constexpr std::size_t kTemporaryExtra = 12;
constexpr std::size_t kRecordTemporaryExtra = 18;

// stat follows links, so a link to a folder serves as the result folder; a failing call counts as
// no folder.
bool isDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A video's files by kind, with the ending each is asked with ("" when not asked).
struct FileKind {
  const char* kind;
  std::string VideoResults::*path;
  const std::string BatchSettings::*ending;
};
// The kind strings are the keys of the completion record: were one renamed, files recorded under
// the old word would count as not recorded and be written again. Judging, recording and the length
// check all go over this table; resultsOf fills the paths on its own and must be kept in step.
const FileKind kFileKinds[] = {{"records", &VideoResults::records, &BatchSettings::recordsEnding},
                               {"sheet", &VideoResults::sheet, &BatchSettings::sheetEnding},
                               {"annotate", &VideoResults::annotate, &BatchSettings::annotateEnding},
                               {"timeline", &VideoResults::timeline, &BatchSettings::timelineEnding},
                               {"report", &VideoResults::report, &BatchSettings::reportEnding}};

std::string longestEnding(const BatchSettings& settings) {
  std::string longest;
  for (const FileKind& file : kFileKinds) {
    if ((settings.*file.ending).size() > longest.size()) longest = settings.*file.ending;
  }
  return longest;
}

// "" or the line of a video whose result names would be too long for the folder.
std::string checkNameLength(const BatchSettings& settings, const BatchSource& source, const std::string& name) {
  // Both temporaries must fit, so the larger addition counts. For a name of 100 bytes and ".jsonl"
  // as the longest ending, 6 + 12 = 18 equals the record's 18 and the length is 118; a longest
  // ending of 10 bytes makes it 122.
  std::size_t length = name.size() + std::max(longestEnding(settings).size() + kTemporaryExtra, kRecordTemporaryExtra);
  if (length <= NAME_MAX) return "";
  return "Error: " + source.origin + ": the result names of " + source.source + " would be " +
         std::to_string(length) + " bytes with their temporary, at most " + std::to_string(NAME_MAX) +
         "; give it by a shorter path (or --names-below a deeper folder)";
}

// What the files there are against the video's completion record: the files
// to write (the others, which the record vouches for, cleared), and whether
// the records are kept.
struct Judged {
  VideoResults toWrite;
  // Set when the records file there is vouched for: the run still writes its records, but to a
  // temporary that is dropped.
  bool keepRecords = false;
  bool complete = true;
};

// Clears from toWrite each path whose file the record vouches for. An empty path was not asked for
// and does not count against complete.
Judged judgeFiles(const BatchSettings& settings, const VideoResults& all, const CompletionRecord& record,
                  const std::string& shown, std::FILE* messages) {
  Judged judged{all};
  for (const FileKind& file : kFileKinds) {
    std::string& path = judged.toWrite.*file.path;
    if (path.empty()) continue;
    // With replace the size is not looked up. A missing file is left to be written without a
    // message, while a taken name goes on to the reasons below.
    long long bytes = settings.replace ? -1 : fileBytes(path);
    if (bytes < 0 && !nameIsTaken(path)) {
      judged.complete = false;
      continue;
    }
    auto recorded = record.files.find(file.kind);
    // The first reason that holds is the one told, and the order matters: recorded may be read
    // only after the test against end(). Null means the record vouches for the file.
    const char* why = record.shape.empty()                        ? "it has no completion record"
                      : record.shape != settings.shape             ? "it was made with another model, other options or another lorvex"
                      : recorded == record.files.end() ||
                              recorded->second.ending != settings.*file.ending ? "its completion record does not have it"
                      : recorded->second.bytes != bytes            ? "its size is not the one its completion record has"
                                                                   : nullptr;
    // Empty but not null: the file is still to be written, only no line is printed.
    if (settings.replace) why = "";
    if (why) {
      judged.complete = false;
      if (*why) std::fprintf(messages, "%s: writing %s again: %s\n", shown.c_str(), printableText(path).c_str(), why);
      continue;
    }
    if (file.path == &VideoResults::records) {
      judged.keepRecords = true;
    } else {
      std::fprintf(messages, "%s: keeping %s of an earlier run\n", shown.c_str(), printableText(path).c_str());
    }
    path.clear();
  }
  // What is left in toWrite may have an old file in its place, so the run is told to write over
  // it. The records path, cleared in the loop when kept, is put back so that the run sees it
  // either way.
  judged.toWrite.replace = true;
  if (judged.keepRecords) judged.toWrite.records = all.records;
  return judged;
}

// The record of the video's files as they are now; "" or the error line.
std::string recordCompletion(const BatchSettings& settings, const VideoResults& all, const std::string& recordPath) {
  CompletionRecord record;
  record.shape = settings.shape;
  for (const FileKind& file : kFileKinds) {
    const std::string& path = all.*file.path;
    // Sizes are read from disk, so the files must already have their final names. Kinds not asked
    // for in this run are not carried over from an earlier record.
    if (!path.empty()) record.files[file.kind] = {settings.*file.ending, fileBytes(path)};
  }
  return writeCompletionRecord(recordPath, record);
}

// One video into the result folder, under its lock: its records into a file of
// their own, which is kept as it is when its record vouches for it (a picture
// asked for later), then its completion record.
std::string runIntoFolder(const BatchSource& source, const BatchSettings& settings, const VideoResults& all,
                          const std::string& name, const VideoRun& run, std::FILE* messages) {
  std::string shown = printableText(source.source);
  std::string recordPath = completionRecordPath(settings.outDir, name);
  Judged judged = judgeFiles(settings, all, readCompletionRecord(recordPath), shown, messages);
  // alsoComplete is asked only once the files are complete. If it says no, the video is run with
  // every path but the records' empty.
  if (judged.complete && (!settings.alsoComplete || settings.alsoComplete(source))) {
    std::fprintf(messages, "%s: skipped, its results are complete (%s)\n", shown.c_str(),
                 printableText(all.records).c_str());
    return "";
  }
  // Opened even when the records are kept, since the run needs a stream to write to; without a
  // commit the destructor discards it.
  ResultFile records;
  std::string error = records.open(all.records);
  if (error.empty()) error = run(source, records.stream(), judged.toWrite);
  // Each step needs the one before to have succeeded. The completion record comes last: a first
  // run killed before it leaves files without a record, which the next run writes again.
  if (error.empty() && !judged.keepRecords) error = records.commit(true);
  if (error.empty()) error = recordCompletion(settings, all, recordPath);
  if (error.empty()) std::fprintf(messages, "%s: done, %s\n", shown.c_str(), printableText(all.records).c_str());
  return error;
}

// One video of the batch: "" when done or skipped, else the error line.
// `lock`: the video's, taken here (waiting for it with `wait`); false in
// `locked` when another run holds it.
std::string runOne(const BatchSource& source, const BatchSettings& settings, std::FILE* records, const VideoRun& run,
                   std::FILE* messages, bool wait, bool& locked) {
  locked = true;
  if (settings.outDir.empty()) {
    if (settings.sourceLines) {
      std::string error = writeOutput(records, "video: " + printableText(source.source) + "\n");
      if (!error.empty()) return error;
    }
    return run(source, records, VideoResults());
  }
  std::string name = source.name.empty() ? resultName(source.source) : source.name;
  std::string error = checkNameLength(settings, source, name);
  if (!error.empty()) return error;
  // Held until this function returns, so judging, writing and recording all happen under it.
  VideoLock lock;
  if (!lock.take(videoLockPath(settings.outDir, name), wait, error)) {
    // take fails without an error only when another run has the lock. The "" returned then counts
    // as no failure, and locked alone tells runBatch to come back to the video.
    locked = !error.empty();
    return error;
  }
  return runIntoFolder(source, settings, resultsOf(settings, name), name, run, messages);
}

}  // namespace

std::string makeResultFolder(const std::string& dir) {
  if (isDirectory(dir)) return "";
  if (mkdir(dir.c_str(), 0777) == 0) return "";
  // Another shard of the same array may make it between the two calls.
  if (errno == EEXIST && isDirectory(dir)) return "";
  return "Error: cannot make the result folder " + dir + ": " + std::strerror(errno);
}

// Joins with a single slash: "out" and "out/" both give out/a.csv for the name a and the ending
// .csv.
VideoResults resultsOf(const BatchSettings& settings, const std::string& name) {
  VideoResults results;
  if (settings.outDir.empty()) return results;
  std::string base = settings.outDir + (settings.outDir.back() == '/' ? "" : "/") + name;
  results.records = base + settings.recordsEnding;
  if (!settings.sheetEnding.empty()) results.sheet = base + settings.sheetEnding;
  if (!settings.annotateEnding.empty()) results.annotate = base + settings.annotateEnding;
  if (!settings.timelineEnding.empty()) results.timeline = base + settings.timelineEnding;
  if (!settings.reportEnding.empty()) results.report = base + settings.reportEnding;
  return results;
}

ResultFile::~ResultFile() { discard(); }

// Both fields are reset, so a later call, from open or the destructor, does not close the stream
// twice.
void ResultFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  discardTemporary(temporary_);
  temporary_.clear();
}

std::string ResultFile::open(const std::string& path) {
  discard();
  path_ = path;
  temporary_ = temporaryPathBeside(path);
  if (temporary_.empty()) return "Error: cannot make a file beside " + path + ": " + std::strerror(errno);
  file_ = std::fopen(temporary_.c_str(), "w");
  if (!file_) {
    // Built before discard, whose calls may change errno.
    std::string error = "Error: cannot write " + temporary_ + ": " + std::strerror(errno);
    discard();
    return error;
  }
  return "";
}

// Needs an open that succeeded. The stream's buffer is flushed first, as fsync covers only what
// has reached the kernel, and the file takes its name only after the close. file_ is nulled even
// when fclose fails, since a stream must not be closed twice.
std::string ResultFile::commit(bool replace) {
  std::string error = flushOutput(file_);
  if (error.empty() && fsync(fileno(file_)) != 0) error = "Error: cannot write " + path_ + ": " + std::strerror(errno);
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (error.empty() && !closed) error = "Error: cannot write " + path_ + ": " + std::strerror(errno);
  if (!error.empty()) {
    discard();
    return error;
  }
  bool moved = replace ? commitTemporary(temporary_, path_) : commitTemporaryAsNew(temporary_, path_);
  // Cleared whether or not the move worked, so the destructor has no name left to discard; errno
  // is still read below.
  temporary_.clear();
  if (moved) return "";
  if (errno == EEXIST) return "Error: " + path_ + " appeared during the run (another run of the same video?); kept as it is";
  return "Error: cannot write " + path_ + ": " + std::strerror(errno);
}

// The ordered type keeps insertion order: {"type":"t","x":1} from a.mp4 becomes
// {"type":"t","source":"a.mp4","x":1}. A record without "type" makes at() throw.
nlohmann::ordered_json withSource(const nlohmann::ordered_json& record, const std::string& source) {
  nlohmann::ordered_json tagged;
  tagged["type"] = record.at("type");
  tagged["source"] = source;
  if (!isUtf8(source)) tagged["sourceBytes"] = hexBytes(source);
  for (const auto& item : record.items()) {
    if (item.key() != "type") tagged[item.key()] = item.value();
  }
  return tagged;
}

// Both functions share one tally through the shared pointer, which keeps it alive after this
// returns. The stream is only borrowed and must stay open until finish has run.
FrameConsumer sourceJsonLines(std::FILE* out, const std::string& source,
                              std::chrono::steady_clock::time_point videoStart) {
  auto tally = std::make_shared<RunTally>();
  auto take = [out, source, tally](const SearchedFrame& searched) {
    tally->frames++;
    for (const FaceResult& face : searched.faces) {
      tally->faces++;
      tally->names[face.name]++;
      std::string error = writeOutput(out, jsonLine(withSource(faceRecord(face), source)));
      if (!error.empty()) return error;
    }
    return std::string();
  };
  auto finish = [out, source, tally, videoStart] {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - videoStart).count();
    std::string error = writeOutput(out, jsonLine(withSource(summaryRecord(*tally, seconds), source)));
    return error.empty() ? flushOutput(out) : error;
  };
  return {take, finish};
}

int runBatch(const std::vector<BatchSource>& sources, const BatchSettings& settings, std::FILE* records,
             const VideoRun& run, std::FILE* messages) {
  if (!settings.outDir.empty()) {
    std::string error = makeResultFolder(settings.outDir);
    if (!error.empty()) {
      std::fprintf(messages, "%s\n", printableText(error).c_str());
      return 1;
    }
  }
  std::size_t failed = 0;
  std::vector<const BatchSource*> held;  // by another run: left for the end
  // First pass, without waiting: a video held elsewhere comes back with no error and is put aside,
  // so it does not hold up the others.
  for (const BatchSource& source : sources) {
    bool locked = true;
    std::string error = runOne(source, settings, records, run, messages, false, locked);
    if (!locked) held.push_back(&source);
    if (error.empty()) continue;
    failed++;
    std::fprintf(messages, "%s\n", printableText(error).c_str());
  }
  // Waiting now delays only other held videos. runOne judges the files afresh once it has the
  // lock, so a video the other run completed is skipped and one it left undone is run here.
  for (const BatchSource* source : held) {
    std::fprintf(messages, "%s: another lorvex is writing its results; waiting for it\n",
                 printableText(source->source).c_str());
    bool locked = true;
    std::string error = runOne(*source, settings, records, run, messages, true, locked);
    if (error.empty()) continue;
    failed++;
    std::fprintf(messages, "%s\n", printableText(error).c_str());
  }
  if (failed == 0) return 0;
  std::fprintf(messages, "Error: %zu of %zu videos failed\n", failed, sources.size());
  return 1;
}
