// A lorvex run ended by SIGINT, SIGTERM or SIGPIPE (a reader such as `head`
// that went away): its unfinished files are removed, the lines named so far are
// written, one line says so on standard error, and the run ends by that signal.
// A run of one video whose sheet, timeline or report keep what was seen
// (finishOnSignal) is, at SIGINT or SIGTERM during its frames, first let end
// its frames there and write those, marked as cut short (frame_loop.hpp): for
// at most kFinishSeconds, and not after a second signal.
//
// Ensures: the temporaries (of --annotate, --save-model, any file still being
// written) go first, so that no later step can keep them. Standard output and
// the records hold whole lines only: every line is printed there with one call,
// so once the stream's lock is taken its buffer ends with a whole line, and the
// lock is kept, so that the run starts no other line before it ends. A stream
// whose lock does not come within a second (a write blocked on a reader that
// stopped reading) is left as it is.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/ending_signals.hpp"
#include "common/quiet_stderr.hpp"
#include "common/temporary_registry.hpp"

// Flushes `stream` and keeps its lock; false when the lock did not come.
inline bool flushAndKeep(std::FILE* stream) {
  for (int tries = 0; tries < 100; tries++) {
    if (ftrylockfile(stream) == 0) {
      std::fflush(stream);
      return true;
    }
    usleep(10000);
  }
  return false;
}

// The records stream while the run keeps it open: the waiting thread flushes it
// only under `open`, which it then keeps.
struct RecordsOnSignal {
  std::mutex open;
  std::FILE* records = nullptr;
};

// The run's side of the waiting thread: destroyed before the records stream is
// closed, it takes the stream from the thread.
class SignalEnding {
 public:
  explicit SignalEnding(std::shared_ptr<RecordsOnSignal> shared) : shared_(std::move(shared)) {}
  SignalEnding(const SignalEnding&) = delete;
  SignalEnding& operator=(const SignalEnding&) = delete;
  ~SignalEnding() {
    if (!shared_) return;
    std::lock_guard<std::mutex> lock(shared_->open);
    shared_->records = nullptr;
  }

 private:
  std::shared_ptr<RecordsOnSignal> shared_;
};

// Whether the frames stop at SIGINT or SIGTERM and the run then writes what was
// seen: 0 no; 1 while the frame loop runs so; 2 once the run is done.
inline std::atomic<int>& finishOnSignal() {
  static std::atomic<int> state{0};
  return state;
}

constexpr int kFinishSeconds = 10;

// The frames' stop at a signal (FrameSource::stopWhen): "" or "cut short by SIGINT".
inline std::string cutShortBySignal() {
  int signal = endingSignal();
  if (signal != SIGINT && signal != SIGTERM) return "";
  return std::string("cut short by ") + endingSignalName(signal);
}

// `records`: the stream of the JSON records, or nullptr.
inline std::unique_ptr<SignalEnding> endLorvexOnSignals(std::FILE* records) {
  if (!noteEndingSignals({SIGINT, SIGTERM, SIGPIPE})) return nullptr;
  auto shared = std::make_shared<RecordsOnSignal>();
  shared->records = records;
  endRunOnSignal([shared](int signal) {
    if ((signal == SIGINT || signal == SIGTERM) && finishOnSignal() == 1) {
      for (int waited = 0; waited < kFinishSeconds * 100 && finishOnSignal() != 2 && endingSignalCount() < 2; waited++) {
        usleep(10000);
      }
    }
    removeRememberedTemporaries();
    flushAndKeep(stdout);
    shared->open.lock();  // kept: the run ends here
    if (shared->records) flushAndKeep(shared->records);
    std::lock_guard<std::mutex> heard(standardErrorLoan());  // not while a library is kept quiet
    std::fprintf(stderr, "Error: interrupted by %s; stopped before the end of the run\n", endingSignalName(signal));
  });
  return std::make_unique<SignalEnding>(shared);
}
