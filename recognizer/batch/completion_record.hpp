// What a batch run leaves beside each video's files in the result folder, so
// that a later run trusts them only as far as they are what it would write: a
// completion record (.NAME.done), written whole once the video's files are all
// there, holding the shape they were made with (lorvex's version, the model's
// digest and the options that shape a file) and each file's ending and size;
// and a lock (.NAME.lock), held while a run writes the video's files, so that
// two runs into one folder never write one video at once.
//
// Both names start with "." (a result name never does: video_list.hpp escapes
// a leading ".") and end in an ending no temporary has, so neither is taken
// for a result.
#pragma once

#include <map>
#include <string>

// Lower-case hex SHA-256 of `bytes`.
std::string sha256Hex(const std::string& bytes);

struct RecordedFile {
  std::string ending;
  long long bytes = -1;
};

struct CompletionRecord {
  std::string shape;                           // "" when there is none
  std::map<std::string, RecordedFile> files;  // by kind: "records", "sheet", ...
};

// OUT_DIR/.NAME.done and OUT_DIR/.NAME.lock.
std::string completionRecordPath(const std::string& outDir, const std::string& name);
std::string videoLockPath(const std::string& outDir, const std::string& name);

// The record at `path`; an empty one when there is none or it is not one.
CompletionRecord readCompletionRecord(const std::string& path);

// Written whole or not at all, over any record there; "" or the error line.
std::string writeCompletionRecord(const std::string& path, const CompletionRecord& record);

// The size of the file at `path` (not through a link), -1 when there is none.
long long fileBytes(const std::string& path);

// A video's lock: taken whole (flock) on its lock file, whose name is removed
// when it is let go, so that no lock files stay behind. A file whose name was
// removed by another run before the lock came is opened again.
class VideoLock {
 public:
  VideoLock() = default;
  VideoLock(const VideoLock&) = delete;
  VideoLock& operator=(const VideoLock&) = delete;
  ~VideoLock() { release(); }

  // `wait`: until the other run lets it go. False when another run holds it
  // (and not waiting) or the lock file cannot be made (then `error` says why).
  bool take(const std::string& path, bool wait, std::string& error);
  void release();

 private:
  std::string path_;
  int fd_ = -1;
};
