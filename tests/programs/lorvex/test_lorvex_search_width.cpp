// lorvex's --search-width and --frame-memory on the demo run: frames no wider
// than the search width, and the workers that fit the memory, give the designed output.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/run_program.hpp"

namespace {

std::string recordedDemoOutput() {
  std::ifstream in(std::string(LORVEX_SOURCE_DIR) + "/tests/expected/lorvex-demo.out", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A search no narrower than the demo's 640 x 480 frames, and frame memory that
// fits the workers asked for, change nothing; memory that fits fewer (a worker
// holds 38 bytes a pixel of these frames, 11.7 MB: 5 in 64 MB) gives fewer
// workers, said on standard error, and the same lines.
TEST(LorvexSearchWidth, FramesNoWiderThanTheSearchAreSearchedAsDesigned) {
  if (std::string(LORVEX_DATA_DIR) != LORVEX_DEMO_DATA_DIR) GTEST_SKIP() << "lorvex is built over another data directory";
  const std::string designed = recordedDemoOutput();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--search-width", "auto", "--threads", "3"}, ""},
      {{"--search-width", "640", "--frame-memory", "64", "--threads", "3"}, ""},
      {{"--frame-memory", "64", "--threads", "15"},
       "lorvex: 5 frame workers instead of 15: 640x480 frames and their searches fit 64 MB of frame memory "
       "(--frame-memory MB)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    const std::string shown = testing::PrintToString(args);
    args.insert(args.begin(), LORVEX_BIN);
    args.insert(args.end(), {"--progress=false", "--training",
                             std::string(LORVEX_DEMO_DATA_DIR) + "/trainingSet_5subjects_5samples.txt", "--video",
                             std::string(LORVEX_DEMO_DATA_DIR) + "/test3.MOV"});
    ProgramRun run = runProgram(args, LORVEX_BUILD_DIR, {}, 600);
    EXPECT_EQ(run.status, 0) << shown << "\n" << run.err;
    EXPECT_EQ(run.out, designed) << shown;
    EXPECT_EQ(run.err, c.err) << shown;
  }
}
