// The auto threshold lorvex reports on standard error.
#include <gtest/gtest.h>

#include <string>

#include "testing/demo_clips.hpp"
#include "testing/run_program.hpp"

// Training with --reject auto says the threshold it found on standard error;
// standard output keeps only the designed lines.
TEST(FaceScores, AutoThresholdIsPrintedOnStandardError) {
  std::string dir = makeScratchDir("FaceScoresAuto");
  std::string clip = demoClip(dir, 20);
  ASSERT_FALSE(clip.empty());
  ProgramRun run = runProgram({LORVEX_BIN, "--training", kDemoTrainingList, "--video", clip, "--reject", "auto",
                               "--progress=false"},
                              LORVEX_BUILD_DIR, {}, 600);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("stranger rule fisher-ratio: auto threshold "), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("threshold"), std::string::npos);
}
