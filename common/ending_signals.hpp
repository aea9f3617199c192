// Signals that end a run (SIGINT, SIGTERM, SIGPIPE) as an event the program
// waits on. The handler notes the first signal and makes a pipe readable; the
// program polls that pipe where it waits (the harvester's downloads), or a
// thread of its own waits on it (endRunOnSignal) and does there what a handler
// may not: flush streams, print a line. The run then ends by that same signal,
// with its default action, so that the caller sees how it ended.
//
// The signal number and the pipe are process-wide by nature: a handler can reach
// nothing else. A signal that was ignored when the program started (the SIGINT of
// a background job, a SIGPIPE a parent ignores) stays ignored.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <thread>
#include <utility>

namespace ending_signals {

// Lock-free, so that the handler may set it and every thread may read it.
inline std::atomic<int>& caught() {
  static_assert(std::atomic<int>::is_always_lock_free);
  static std::atomic<int> signal{0};
  return signal;
}

inline int* wakePipe() {
  static int fds[2] = {-1, -1};
  return fds;
}

inline std::atomic<int>& count() {
  static std::atomic<int> signals{0};
  return signals;
}

inline void note(int signal) {
  int none = 0;
  caught().compare_exchange_strong(none, signal);  // the first one ends the run
  count()++;
  char byte = 1;
  ssize_t written = write(wakePipe()[1], &byte, 1);
  (void)written;  // a full pipe is readable already
}

}  // namespace ending_signals

// Notes `signals` from now on; false when the pipe could not be made (then
// they keep their actions).
inline bool noteEndingSignals(std::initializer_list<int> signals) {
  if (ending_signals::wakePipe()[0] < 0 && pipe2(ending_signals::wakePipe(), O_CLOEXEC | O_NONBLOCK) != 0) {
    return false;
  }
  for (int signal : signals) {
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = ending_signals::note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // reads and writes carry on; poll wakes on the pipe
    sigaction(signal, &action, nullptr);
  }
  return true;
}

// Readable once an ending signal arrived; -1 before noteEndingSignals.
inline int endingSignalFd() { return ending_signals::wakePipe()[0]; }

// The signal that arrived first, 0 while none has.
inline int endingSignal() { return ending_signals::caught(); }

// How many ending signals arrived (a second one hurries the ending).
inline int endingSignalCount() { return ending_signals::count(); }

inline const char* endingSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGPIPE: return "SIGPIPE";
    default: return "a signal";
  }
}

// Ends the process by `signal` with its default action.
[[noreturn]] inline void endBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);
}

// A thread that waits for the first ending signal, runs `beforeEnd(signal)` and
// ends the process by that signal. Call after noteEndingSignals.
inline void endRunOnSignal(std::function<void(int signal)> beforeEnd) {
  std::thread([beforeEnd = std::move(beforeEnd)] {
    struct pollfd wake = {endingSignalFd(), POLLIN, 0};
    while (endingSignal() == 0) {
      if (poll(&wake, 1, -1) < 0 && errno != EINTR) return;
    }
    beforeEnd(endingSignal());
    endBySignal(endingSignal());
  }).detach();
}

// For a run that is done: once an ending signal has arrived, the waiting thread
// ends the process, so the run does not end by itself meanwhile.
inline void awaitEndBySignal() {
  if (endingSignal() == 0) return;
  for (;;) pause();
}
