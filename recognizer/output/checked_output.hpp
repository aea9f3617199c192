// Writes to the stream a user reads a run from (standard output, the records)
// fail when the disk fills or the output is /dev/full, and the C library only
// remembers it. Every write through these is checked, and so is the last flush,
// so such a run ends with exit 1 and one line on standard error instead of
// exit 0 and an output cut short.
//
// Ensures: each returns "" or the one line "Error: cannot write standard
// output: REASON"; after a failed write, errorStream() is standard error.
#pragma once

#include <cstdio>
#include <string>

// Writes all of `text` to `out`.
std::string writeOutput(std::FILE* out, const std::string& text);

// Flushes `out`; an error also when an earlier write to it failed.
std::string flushOutput(std::FILE* out);

// Flushes and closes `out` (owned by the caller until now).
std::string closeOutput(std::FILE* out);

// Where a program's error line goes: standard output as designed, standard
// error once standard output has failed (the line would be lost there).
std::FILE* errorStream();

// The status a program ends with once all is printed: `status`, or 1 with one
// line on standard error when standard output could not be written whole and
// the run had not failed already.
int statusAfterStandardOutput(int status);
