// cmake --install into a fresh prefix gives working programs that find the
// installed face cascade and landmark model themselves; and the order of the
// cascade lookup.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/alignment/face_alignment.hpp"
#include "common/data_files.hpp"
#include "common/detectors/haar/cascade_lookup.hpp"
#include "testing/demo_clips.hpp"
#include "testing/photo_folders.hpp"
#include "testing/run_program.hpp"

TEST(CascadeLookup, BareNamesAreLookedUpPathsReadAsTheyStand) {
  struct Case {
    std::string name;
    std::vector<std::string> candidates;
  } cases[] = {
      {"cascade.xml",
       {"cascade.xml", "/opt/x/share/lorvex/cascade.xml", std::string(LORVEX_CASCADE_DIR) + "/cascade.xml"}},
      {"dir/cascade.xml", {"dir/cascade.xml"}},
      {"/abs/cascade.xml", {"/abs/cascade.xml"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cascadeCandidates(c.name, "/opt/x/bin"), c.candidates) << c.name;
  // A program whose own directory cannot be told skips the installed folder.
  EXPECT_EQ(cascadeCandidates("c.xml", ""),
            (std::vector<std::string>{"c.xml", std::string(LORVEX_CASCADE_DIR) + "/c.xml"}));
}

TEST(Install, ProgramsRunFromThePrefixAndReadTheInstalledCascadeAndLandmarks) {
  std::string prefix = makeScratchDir("InstallPrefix");
  ProgramRun install = runProgram({LORVEX_CMAKE_COMMAND, "--install", LORVEX_BUILD_DIR, "--prefix", prefix},
                                  LORVEX_BUILD_DIR);
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::string bin = prefix + "/bin/";
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"lorvex", {"--version"}, 0},
      {"lorvex-eval", {"--help"}, 0},
      {"tessaly", {"--help"}, 0},
      {"tessaly", {}, 2},
      {"tessaly-list", {}, 2},
  };
  std::string work = makeScratchDir("InstallWork");  // no cascade in the working directory
  for (const Case& c : cases) {
    ASSERT_EQ(access((bin + c.program).c_str(), X_OK), 0) << c.program;
    std::vector<std::string> argv = {bin + c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramRun run = runProgram(argv, work);
    EXPECT_EQ(run.status, c.status) << c.program << ": " << run.out;
  }

  const std::string cascade = prefix + "/share/lorvex/haarcascade_frontalface_alt.xml";
  ASSERT_TRUE(std::filesystem::is_regular_file(cascade));
  // The face embedding's weights go beside it when the build has them.
  for (const char* file : {"face_recognition_model.bin", "face_recognition_model-weights_manifest.json"}) {
    if (std::filesystem::exists(std::string(LORVEX_BUILD_DIR) + "/" + file)) {
      EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/share/lorvex/" + file)) << file;
    }
  }
  std::string clip = demoClip(work, 15);
  ProgramRun run = runProgram({bin + "lorvex", "--training", kDemoTrainingList, "--video", clip}, work, {}, 600);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Detected: "), std::string::npos) << run.out;

  // The landmark model of --align goes beside the cascade when the build has
  // dlib and found the model, and the installed lorvex aligns with that copy:
  // spoilt, it is the one reported, though the build's own is still there.
  const std::string landmarks = prefix + "/share/lorvex/" + kLandmarkModelName;
  const std::string built = landmarksBuilt() ? firstReadable(landmarkModelCandidates()) : "";
  if (built.empty()) {
    EXPECT_FALSE(std::filesystem::exists(landmarks)) << "this build has no landmark model to install";
  } else {
    ASSERT_TRUE(std::filesystem::is_regular_file(landmarks)) << "from " << built;
    EXPECT_EQ(std::filesystem::file_size(landmarks), std::filesystem::file_size(built));
    ASSERT_EQ(writeDemoPhotoFolder(work + "/people"), "");
    const std::vector<std::string> aligned = {bin + "lorvex", "--training", "people", "--align", "landmarks",
                                              "--video", clip, "--progress=false"};
    ProgramRun trained = runProgram(aligned, work, {}, 600);
    EXPECT_EQ(trained.status, 0) << trained.err;
    EXPECT_NE(trained.out.find("Detected: "), std::string::npos) << trained.out;
    writeTextFile(landmarks, "");
    trained = runProgram(aligned, work, {}, 600);
    EXPECT_EQ(trained.status, 1);
    EXPECT_NE(trained.err.find("Error: unable to load the landmark model " + landmarks), std::string::npos)
        << trained.err;
  }

  // The installed tessaly finds it too: an empty listing is searched to its summary.
  writeTextFile(work + "/empty.json", "{}\n");
  ProgramRun harvest = runProgram({bin + "tessaly", "empty.json"}, work);
  EXPECT_EQ(harvest.status, 0) << harvest.out;
  EXPECT_EQ(harvest.out.rfind("Summary statistics: ", 0), 0u) << harvest.out;
  // It is the installed copy that is read: spoilt, it is the one reported.
  writeTextFile(cascade, "");
  run = runProgram({bin + "lorvex", "--training", kDemoTrainingList, "--video", clip}, work, {}, 600);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Error: unable to load face cascade " + cascade + "\n"), std::string::npos) << run.err;
}
