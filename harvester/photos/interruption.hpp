// SIGINT and SIGTERM as an event the harvester waits on (common/ending_signals.hpp):
// the handler notes the signal and makes a pipe readable; every wait for a
// download polls that pipe, so a download in progress is ended at once on
// whichever thread waits for it, and the scan stops at the next line. The run
// then ends by the same signal. A signal that was ignored when the program
// started (the SIGINT of a background job) stays ignored.
#pragma once

#include <signal.h>

#include <cstdio>

#include "common/ending_signals.hpp"

inline void watchInterrupts() { noteEndingSignals({SIGINT, SIGTERM}); }

// Readable once an interrupt arrived; -1 before watchInterrupts.
inline int interruptFd() { return endingSignalFd(); }

// The signal that arrived, 0 while none has.
inline int interruptSignal() { return endingSignal(); }

// One line, then the default action of `signal`, so that the caller sees how the
// run ended.
[[noreturn]] inline void endByInterrupt(int signal) {
  std::printf("Error: interrupted by %s; stopped before the end of the listing\n", endingSignalName(signal));
  std::fflush(stdout);
  endBySignal(signal);
}
