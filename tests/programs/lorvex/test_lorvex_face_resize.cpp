// --resize in lorvex: the choice goes into a saved model and from there to
// every face the video gives; cubic, and no option, are the designed cut.
#include <fstream>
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

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each face record's nearest distance, in order: it changes with the crop's pixels.
std::vector<std::string> nearestDistances(const std::string& jsonl) {
  std::vector<std::string> distances;
  for (size_t at = jsonl.find("\"nearestDistance\":"); at != std::string::npos;
       at = jsonl.find("\"nearestDistance\":", at + 1)) {
    distances.push_back(jsonl.substr(at, jsonl.find('}', at) - at));
  }
  return distances;
}

}  // namespace

TEST(FaceResize, AModelKeepsItsResizeAndEveryVideoFaceIsCutSo) {
  const std::string dir = makeScratchDir("FaceResize.Model");
  ProgramRun cubic = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--format", "jsonl"});
  ProgramRun area = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--format", "jsonl", "--resize",
                            "area", "--save-model", dir + "/area.yml"});
  ASSERT_EQ(cubic.status, 0) << cubic.err;
  ASSERT_EQ(area.status, 0) << area.err;
  EXPECT_NE(fileText(dir + "/area.yml").find("resize: area"), std::string::npos);
  // The same faces, found on the same frames, but cut otherwise.
  ASSERT_EQ(nearestDistances(cubic.out).size(), nearestDistances(area.out).size());
  EXPECT_NE(nearestDistances(cubic.out), nearestDistances(area.out));
  ProgramRun loaded = lorvex({"--model", dir + "/area.yml", "--video", kDemoVideo, "--format", "jsonl"});
  EXPECT_EQ(nearestDistances(loaded.out), nearestDistances(area.out));
  ProgramRun designed = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--resize", "cubic"});
  EXPECT_EQ(designed.out, fileText(std::string(LORVEX_SOURCE_DIR) + "/tests/expected/lorvex-demo.out"));
}

TEST(FaceResize, UsageErrors) {
  struct Case { std::vector<std::string> args; std::string error; };
  const Case cases[] = {
      {{"--resize", "linear"}, "Error: --resize expects cubic or area, found \"linear\""},
      {{"--model", "m.yml", "--resize", "area"},
       "Error: --model and --resize cannot be used together (a model keeps the resize it was trained with)"},
  };
  for (const Case& c : cases) {
    ProgramRun run = lorvex(c.args);
    EXPECT_EQ(run.status, 2) << c.error;
    EXPECT_EQ(run.err.substr(0, c.error.size()), c.error) << run.err;
  }
}
