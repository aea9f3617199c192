// Standard output for records only (--format jsonl or csv): the records are written to
// the original standard output, and every line the program prints there itself
// (the designed training lines, error lines, the last-resort line) goes to
// standard error instead, so that standard output holds nothing but records.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>

struct ClosesFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, ClosesFile>;

// Call before anything is printed. nullptr when the descriptors could not be moved.
inline OwnedFile takeStdoutForRecords() {
  std::fflush(stdout);
  int records = dup(STDOUT_FILENO);
  if (records < 0) return nullptr;
  std::FILE* out = fdopen(records, "w");
  if (!out || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    if (out) std::fclose(out);
    else close(records);
    return nullptr;
  }
  // Line by line: a reader of a live camera sees each face when it is found, and
  // the text lines keep their place among the progress lines.
  std::setvbuf(out, nullptr, _IOLBF, 0);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return OwnedFile(out);
}
