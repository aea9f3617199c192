// SIGINT and SIGTERM as an event the harvester waits on. The handler notes the
// signal and makes a pipe readable; every wait for a download polls that pipe, so
// a download in progress is ended at once on whichever thread waits for it, and
// the scan stops at the next line. The run then ends by the same signal.
//
// The signal number and the pipe are process-wide by nature: a handler can reach
// nothing else. A signal that was ignored when the program started (the SIGINT of
// a background job) stays ignored.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace interruption {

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

inline void note(int signal) {
  caught() = signal;
  char byte = 1;
  ssize_t written = write(wakePipe()[1], &byte, 1);
  (void)written;  // a full pipe is readable already
}

}  // namespace interruption

inline void watchInterrupts() {
  if (pipe2(interruption::wakePipe(), O_CLOEXEC | O_NONBLOCK) != 0) return;
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = interruption::note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // reads and writes carry on; poll wakes on the pipe
    sigaction(signal, &action, nullptr);
  }
}

// Readable once an interrupt arrived; -1 before watchInterrupts.
inline int interruptFd() { return interruption::wakePipe()[0]; }

// The signal that arrived, 0 while none has.
inline int interruptSignal() { return interruption::caught(); }

// One line, then the default action of `signal`, so that the caller sees how the
// run ended.
[[noreturn]] inline void endByInterrupt(int signal) {
  std::printf("Error: interrupted by %s; stopped before the end of the listing\n",
              signal == SIGINT ? "SIGINT" : "SIGTERM");
  std::fflush(stdout);
  std::signal(signal, SIG_DFL);
  raise(signal);
  _exit(128 + signal);
}
