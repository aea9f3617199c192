#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "common/progress.hpp"

namespace {

// What a report wrote into a temporary file.
template <typename Use>
std::string reported(bool on, bool terminal, Use use) {
  std::FILE* file = std::tmpfile();
  ProgressReport progress(on ? file : nullptr, terminal);
  use(progress);
  std::string text;
  std::rewind(file);
  for (int ch; (ch = std::fgetc(file)) != EOF;) text += static_cast<char>(ch);
  std::fclose(file);
  return text;
}

void trainThenThreeFrames(ProgressReport& progress, long long total) {
  progress.machinesTrained(0, 20, 0);
  progress.machinesTrained(20, 20, 2);
  progress.framesStarted(total);
  for (int i = 0; i < 3; i++) progress.frameDone();
  progress.framesFinished();
}

}  // namespace

TEST(ProgressReport, StagesEndOnALineOfTheirOwn) {
  struct Case {
    bool on, terminal;
    long long total;
    std::string pattern;
  } cases[] = {
      {false, false, 3, ""},
      // A log: the first frame line (nothing was shown before it) and the last.
      {true, false, 3,
       "pairwise machines trained: 0 of 20\npairwise machines trained: 20 of 20 \\(2 failed\\)\n"
       "frames: 1 of 3, [0-9.]+ fps, [0-9]+ s left\nframes: 3 of 3, [0-9.]+ fps, 0 s left\n"},
      // A source that ended before its announced total still gets its last line.
      {true, false, 10, "(.*\n)*frames: 3 of 10, [0-9.]+ fps, [0-9]+ s left\n"},
      {true, false, 0, "(.*\n)*frames: 1, [0-9.]+ fps\nframes: 3, [0-9.]+ fps\n"},
      // A terminal: one line rewritten in place, a newline when a stage is done.
      {true, true, 3,
       "\rpairwise machines trained: 0 of 20\033\\[K\rpairwise machines trained: 20 of 20 \\(2 failed\\)\033\\[K\n"
       "\rframes: 1 of 3, [0-9.]+ fps, [0-9]+ s left\033\\[K\rframes: 3 of 3, [0-9.]+ fps, 0 s left\033\\[K\n"},
  };
  for (const Case& c : cases) {
    std::string text = reported(c.on, c.terminal, [&](ProgressReport& p) { trainThenThreeFrames(p, c.total); });
    EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << c.on << c.terminal << c.total << "\n" << text;
  }
}
