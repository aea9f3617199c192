#include "recognizer/batch/batch_run.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "recognizer/output/checked_output.hpp"
#include "recognizer/output/jsonl_output.hpp"

namespace {

// A temporary beside a result adds "." before its name and ".tmp-XXXXXX" after.
constexpr std::size_t kTemporaryExtra = 12;

bool isDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string longestEnding(const BatchSettings& settings) {
  std::string longest = settings.recordsEnding;
  for (const std::string* ending :
       {&settings.sheetEnding, &settings.annotateEnding, &settings.timelineEnding, &settings.reportEnding}) {
    if (ending->size() > longest.size()) longest = *ending;
  }
  return longest;
}

// "" or the line of a video whose result names would be too long for the folder.
std::string checkNameLength(const BatchSettings& settings, const BatchSource& source, const std::string& name) {
  std::size_t length = name.size() + longestEnding(settings).size() + kTemporaryExtra;
  if (length <= NAME_MAX) return "";
  return "Error: " + source.origin + ": the result names of " + source.source + " would be " +
         std::to_string(length) + " bytes with their temporary, at most " + std::to_string(NAME_MAX) +
         "; give it by a shorter path (or --names-below a deeper folder)";
}

// The pictures (and timeline, report) already there are kept; the ones handed
// to the run are the rest.
VideoResults picturesToWrite(const VideoResults& all, bool replace, const std::string& shown, std::FILE* messages) {
  VideoResults left = all;
  for (std::string* picture : {&left.sheet, &left.annotate, &left.timeline, &left.report}) {
    if (picture->empty() || replace || !nameIsTaken(*picture)) continue;
    std::fprintf(messages, "%s: keeping %s of an earlier run\n", shown.c_str(), printableText(*picture).c_str());
    picture->clear();
  }
  return left;
}

// Whether every file asked for is there (the records file is committed last).
bool resultsComplete(const VideoResults& results) {
  for (const std::string* file :
       {&results.records, &results.sheet, &results.annotate, &results.timeline, &results.report}) {
    if (!file->empty() && !nameIsTaken(*file)) return false;
  }
  return true;
}

// One video into the result folder: its records into a file of their own,
// which is kept as it is when it was there already (a picture asked for later).
std::string runIntoFolder(const BatchSource& source, const BatchSettings& settings, const VideoResults& results,
                          const VideoRun& run, std::FILE* messages) {
  std::string shown = printableText(source.source);
  bool keepRecords = !settings.replace && nameIsTaken(results.records);
  ResultFile records;
  std::string error = records.open(results.records);
  if (error.empty()) error = run(source, records.stream(), picturesToWrite(results, settings.replace, shown, messages));
  if (error.empty() && !keepRecords) error = records.commit(settings.replace);
  if (error.empty()) std::fprintf(messages, "%s: done, %s\n", shown.c_str(), printableText(results.records).c_str());
  return error;
}

// One video of the batch: "" when done or skipped, else the error line.
std::string runOne(const BatchSource& source, const BatchSettings& settings, std::FILE* records, const VideoRun& run,
                   std::FILE* messages) {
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
  VideoResults results = resultsOf(settings, name);
  if (!settings.replace && resultsComplete(results) && (!settings.alsoComplete || settings.alsoComplete(source))) {
    std::fprintf(messages, "%s: skipped, its results are complete (%s)\n", printableText(source.source).c_str(),
                 printableText(results.records).c_str());
    return "";
  }
  return runIntoFolder(source, settings, results, run, messages);
}

}  // namespace

std::string makeResultFolder(const std::string& dir) {
  if (isDirectory(dir)) return "";
  if (mkdir(dir.c_str(), 0777) == 0) return "";
  return "Error: cannot make the result folder " + dir + ": " + std::strerror(errno);
}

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
    std::string error = "Error: cannot write " + temporary_ + ": " + std::strerror(errno);
    discard();
    return error;
  }
  return "";
}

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
  temporary_.clear();
  if (moved) return "";
  if (errno == EEXIST) return "Error: " + path_ + " appeared during the run (another run of the same video?); kept as it is";
  return "Error: cannot write " + path_ + ": " + std::strerror(errno);
}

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
  for (const BatchSource& source : sources) {
    std::string error = runOne(source, settings, records, run, messages);
    if (error.empty()) continue;
    failed++;
    std::fprintf(messages, "%s\n", printableText(error).c_str());
  }
  if (failed == 0) return 0;
  std::fprintf(messages, "Error: %zu of %zu videos failed\n", failed, sources.size());
  return 1;
}
