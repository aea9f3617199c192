// lorvex's answers to --help, --version and usage errors, and to a capped
// thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recognizer/cli/lorvex_options.hpp"
#include "testing/run_program.hpp"

namespace {

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "]";
  return text;
}

}  // namespace

// The program answers before any work: no list is opened, nothing trained.
TEST(LorvexProgram, HelpVersionAndUsageErrorsComeBeforeAnyWork) {
  const std::string missing = std::string(LORVEX_BUILD_DIR) + "/no-such-list.txt";
  ProgramRun run = runProgram({LORVEX_BIN, "--help", "--training", missing}, LORVEX_BUILD_DIR);
  EXPECT_EQ(run.out, lorvexUsage(designedOptions(LORVEX_DATA_DIR, "haarcascade_frontalface_alt.xml")));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  run = runProgram({LORVEX_BIN, "--version"}, LORVEX_BUILD_DIR);
  EXPECT_EQ(run.out, std::string("lorvex ") + LORVEX_VERSION + "\n");
  EXPECT_EQ(run.status, 0);

  struct Case {
    std::vector<std::string> args;
    std::string start;
  } cases[] = {
      {{"--training", missing, "--fast"}, "Error: unknown option --fast"},
      {{"--training", missing, "--video"}, "Error: --video needs a value"},
      {{"--training", missing, "--video", "v", "--camera", "1"}, "Error: --video and --camera cannot"},
      {{"--training", missing, "\x1b[31m"}, "Error: unexpected argument \\x1B[31m"},  // shown escaped
      {{"--training", missing, "--sheet", "late.txt"}, "Error: --sheet writes a PNG image"},
      {{"--training", missing, "--annotate", "late.txt"}, "Error: --annotate writes a video ending in"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {LORVEX_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    run = runProgram(argv, LORVEX_BUILD_DIR);
    SCOPED_TRACE(joined(c.args));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind(c.start, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The line comes on standard error before the run, which then goes on (here to
// its first error, on standard error too, as every error line with options);
// standard output holds only the run's results.
TEST(LorvexProgram, ACappedThreadCountIsSaidOnStandardError) {
  const std::string missing = std::string(LORVEX_BUILD_DIR) + "/no-such-list.txt";
  ProgramRun run = runProgram({LORVEX_BIN, "--threads", "100000", "--training", missing}, LORVEX_BUILD_DIR);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Warning: --threads 100000 is more than 4 workers per core; capped to " +
                         std::to_string(mostWorkers()) + "\nError: unable to open " + missing + " \n");
  EXPECT_EQ(run.out, "");
}
