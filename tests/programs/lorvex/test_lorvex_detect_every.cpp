// lorvex --detect-every K: 1 is every frame, as designed; K > 1 prints the same
// records on any worker count, finds the faces every-frame search finds on the
// demo video and names them alike; a count that is no count is a usage error.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/demo_clips.hpp"
#include "testing/run_program.hpp"

namespace {

ProgramRun lorvex(std::vector<std::string> args) {
  args.insert(args.begin(), LORVEX_BIN);
  args.push_back("--progress=false");
  return runProgram(args, LORVEX_BUILD_DIR, {}, 600);
}

// The face records, without the summary's elapsed time.
std::string faceLines(const std::string& out) {
  std::string kept;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"type\":\"face\"") != std::string::npos) kept += line + "\n";
  }
  return kept;
}

std::vector<std::string> namesOf(const std::string& faces) {
  std::vector<std::string> names;
  for (size_t at = faces.find("\"name\":\""); at != std::string::npos; at = faces.find("\"name\":\"", at + 1)) {
    names.push_back(faces.substr(at + 8, faces.find('"', at + 8) - at - 8));
  }
  return names;
}

}  // namespace

TEST(LorvexDetectEvery, EveryThirdFrameFindsAndNamesTheFacesOfEveryFrameOnAnyWorkerCount) {
  ProgramRun designed = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo});
  ProgramRun one = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--detect-every", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, designed.out);
  const std::vector<std::string> base = {"--training", kDemoTrainingList, "--video", kDemoVideo, "--format", "jsonl"};
  auto with = [&base](std::vector<std::string> more) {
    more.insert(more.begin(), base.begin(), base.end());
    return more;
  };
  const std::string every = faceLines(lorvex(with({})).out);
  ProgramRun third = lorvex(with({"--detect-every", "3"}));
  ASSERT_EQ(third.status, 0) << third.err;
  for (const std::string threads : {"2", "5"}) {
    EXPECT_EQ(faceLines(lorvex(with({"--detect-every", "3", "--threads", threads})).out), faceLines(third.out))
        << threads;
  }
  // The demo's faces stay in view and move little: every one is found and named alike.
  EXPECT_EQ(namesOf(faceLines(third.out)), namesOf(every));
  EXPECT_NE(faceLines(third.out), every);  // followed faces lie a pixel or two from the whole search's
  for (const std::string bad : {"0", "-1", "two", ""}) {
    ProgramRun run = lorvex({"--detect-every", bad});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.err.find("Error: --detect-every expects a number of frames (1, 2, ...), found \"" + bad + "\""),
              std::string::npos)
        << run.err;
  }
}
