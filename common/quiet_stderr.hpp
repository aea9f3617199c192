// Standard error sent to /dev/null for a moment, for a library call that
// prints its own lines past the library's log level (OpenCV's FFmpeg writer
// does, as it opens). The file descriptor is the process's, so the moment is
// kept short, and under a lock: a line that must be heard (the one of an
// ending signal) takes the lock first and is written after the moment.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

inline std::mutex& standardErrorLoan() {
  static std::mutex loan;
  return loan;
}

class QuietStandardError {
 public:
  // `quiet` false: standard error stays as it is (the user asked for the library's log).
  explicit QuietStandardError(bool quiet = true) {
    if (!quiet) return;
    lock_ = std::unique_lock<std::mutex>(standardErrorLoan());
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) restore();
    if (null >= 0) close(null);
  }
  ~QuietStandardError() { restore(); }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  void restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    if (lock_.owns_lock()) lock_.unlock();
  }
  std::unique_lock<std::mutex> lock_;
  int saved_ = -1;
};
