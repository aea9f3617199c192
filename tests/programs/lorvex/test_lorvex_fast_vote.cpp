// lorvex's bounded vote: the designed output with --fast-vote, and the same
// records whether any option chooses it or --full-vote asks every machine.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Any option asks for the bounded vote, which gives every face the names and
// votes of every machine asked (--full-vote): the records agree line for line.
TEST(FastVote, AnyOptionVotesBoundedWithTheNamesAndVotesOfTheFullVote) {
  auto faceRecords = [](const std::string& out) {
    std::string kept;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("\"type\":\"summary\"") == std::string::npos) kept += line + "\n";
    }
    return kept;
  };
  for (const std::vector<std::string>& given : {std::vector<std::string>{"--name-by", "face"},
                                                std::vector<std::string>{"--name-by", "track", "--min-track-faces", "2"}}) {
    std::vector<std::string> bounded = {LORVEX_BIN, "--format", "jsonl", "--progress=false"};
    bounded.insert(bounded.end(), given.begin(), given.end());
    std::vector<std::string> full = bounded;
    full.push_back("--full-vote");
    ProgramRun fast = runProgram(bounded, LORVEX_BUILD_DIR, {}, 600);
    ProgramRun every = runProgram(full, LORVEX_BUILD_DIR, {}, 600);
    ASSERT_EQ(fast.status, 0) << fast.err;
    ASSERT_EQ(every.status, 0) << every.err;
    EXPECT_NE(fast.out.find("\"votes\":"), std::string::npos);
    EXPECT_EQ(faceRecords(fast.out), faceRecords(every.out)) << given[1];
  }
  ProgramRun both = runProgram({LORVEX_BIN, "--fast-vote", "--full-vote"}, LORVEX_BUILD_DIR, {}, 60);
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("Error: --fast-vote and --full-vote cannot be used together"), std::string::npos) << both.err;
}
