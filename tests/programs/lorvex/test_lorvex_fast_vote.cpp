// lorvex's designed output with --fast-vote, the bounded vote.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/run_program.hpp"

// The designed lines are the same with the bounded vote.
TEST(FastVote, LorvexDemoRunKeepsItsOutputWithFastVote) {
  if (std::string(LORVEX_DATA_DIR) != LORVEX_DEMO_DATA_DIR) GTEST_SKIP() << "lorvex is built over other data";
  std::ifstream recorded(std::string(LORVEX_SOURCE_DIR) + "/tests/expected/lorvex-demo.out", std::ios::binary);
  std::string expected((std::istreambuf_iterator<char>(recorded)), {});
  ProgramRun run = runProgram({LORVEX_BIN, "--fast-vote", "--progress=false"}, LORVEX_BUILD_DIR, {}, 600);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expected);
}
