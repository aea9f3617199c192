// lorvex's --search-width and --frame-memory on the demo run: frames no wider
// than the search width, and workers that fit, give the designed output.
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

TEST(LorvexSearchWidth, FramesNoWiderThanTheSearchAreSearchedAsDesigned) {
  if (std::string(LORVEX_DATA_DIR) != LORVEX_DEMO_DATA_DIR) GTEST_SKIP() << "lorvex is built over another data directory";
  const std::string designed = recordedDemoOutput();
  for (std::vector<std::string> args : {std::vector<std::string>{"--search-width", "auto", "--threads", "3"},
                                        std::vector<std::string>{"--search-width", "640", "--frame-memory", "64"}}) {
    args.insert(args.begin(), LORVEX_BIN);
    args.insert(args.end(), {"--progress=false", "--training",
                             std::string(LORVEX_DEMO_DATA_DIR) + "/trainingSet_5subjects_5samples.txt", "--video",
                             std::string(LORVEX_DEMO_DATA_DIR) + "/test3.MOV"});
    ProgramRun run = runProgram(args, LORVEX_BUILD_DIR, {}, 600);
    EXPECT_EQ(run.status, 0) << args[1] << " " << args[2] << "\n" << run.err;
    EXPECT_EQ(run.out, designed) << args[1] << " " << args[2];
    EXPECT_EQ(run.err, "") << args[1] << " " << args[2];
  }
}
