// lorvex, lorvex-eval and tessaly with --detector: the network detectors train,
// save a model that notes them and name from it as trained, on any number of
// workers; the options are checked before any work, with one line each.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/demo_clips.hpp"
#include "testing/detector_weights_here.hpp"
#include "testing/run_program.hpp"

namespace {

const std::string kEvalBin = std::string(LORVEX_BUILD_DIR) + "/lorvex-eval";

// Parses each line as one JSON object, so two runs compare with == whatever their key order or
// spacing. A line that is not JSON, even an empty one, makes parse throw and fails the test.
std::vector<nlohmann::json> recordsOf(const std::string& out) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json record = nlohmann::json::parse(line);
    // Elapsed time differs between equal runs; erasing a key that a record lacks does nothing.
    record.erase("seconds");
    records.push_back(record);
  }
  return records;
}

}  // namespace

TEST(LorvexDetectors, NetworkDetectorsTrainSaveAndNameAsTrainedOnAnyWorkers) {
  SKIP_WITHOUT_DETECTOR_WEIGHTS();
  const std::string dir = makeScratchDir("LorvexDetectors");
  for (const std::string detector : {"dnn", "union"}) {
    SCOPED_TRACE(detector);
    const std::string model = dir + "/" + detector + ".yml";
    ProgramRun trained = runProgram({LORVEX_BIN, "--detector", detector, "--save-model", model, "--training",
                                     kDemoTrainingList, "--video", kDemoVideo,
                                     "--format", "jsonl", "--tracks", "--progress=false"},
                                    dir);
    // Stops the whole test, since the loads below need the model this run saves.
    ASSERT_EQ(trained.status, 0) << trained.err;
    const std::vector<nlohmann::json> records = recordsOf(trained.out);
    int faces = 0;
    // Adds 1 for a face record and 0 for the other types. The records are const, so each must hold
    // "type": operator[] cannot add a missing key here.
    for (const nlohmann::json& r : records) faces += r["type"] == "face";
    // Leaves room for five missed faces; extra ones are not caught here.
    EXPECT_GE(faces, 75);  // the demo video's 80 faces
    EXPECT_NE(readAll(model).find("detector: " + detector), std::string::npos);
    for (const char* threads : {"1", "4"}) {
      // Neither --detector nor --video is given: the detector has to come from the model, and the
      // records match only if the default video yields what kDemoVideo did.
      ProgramRun loaded = runProgram({LORVEX_BIN, "--model", model, "--threads", threads, "--format", "jsonl",
                                      "--tracks", "--progress=false"},
                                     dir);
      ASSERT_EQ(loaded.status, 0) << loaded.err;
      // Order counts as well as content, so workers finishing out of turn must not reorder
      // records.
      EXPECT_TRUE(recordsOf(loaded.out) == records) << threads << " workers";
    }
  }
}

TEST(LorvexDetectors, OptionsAreCheckedWithOneLine) {
  const std::string dir = makeScratchDir("LorvexDetectorOptions");
  struct Case {
    std::vector<std::string> argv;
    // 2 where the options themselves are refused, 1 where they are valid but the cascade cannot be
    // loaded.
    int status;
    std::string line;  // a line of standard error (of output, for lorvex-eval and tessaly)
  } cases[] = {
      {{LORVEX_BIN, "--detector", "nope"},
       2,
       "Error: --detector expects haar, haar-clahe, dnn or union, found \"nope\" (lorvex --help lists the options)"},
      {{LORVEX_BIN, "--detector", "dnn", "--cascade", "x.xml"},
       2,
       "Error: --cascade names a face cascade, which --detector dnn does not read (lorvex --help lists the options)"},
      {{LORVEX_BIN, "--detector", "union", "--cascade", "/nonexistent/c.xml"},
       1,
       "Error: unable to load face cascade /nonexistent/c.xml"},
      {{kEvalBin, "a.txt", "b.txt", "--detector", "dnn"},
       2,
       "Error: --detector needs --align (the lists then name photos, whose faces it finds)"},
      {{kEvalBin, "a.txt", "b.txt", "--align", "none", "--detector", "nope"},
       2,
       "Error: --detector expects haar, haar-clahe, dnn or union, found \"nope\""},
      {{TESSALY_BIN, "--detector", "nope", "listing.json"},
       2,
       "Error: --detector expects haar, haar-clahe, dnn or union, found \"nope\"; see tessaly --help"},
  };
  for (const Case& c : cases) {
    ProgramRun run = runProgram(c.argv, dir);
    // The message reads argv[1] and argv[2], so a case needs at least two arguments after the
    // program.
    EXPECT_EQ(run.status, c.status) << c.argv[1] << " " << c.argv[2];
    const std::string& text = c.argv[0] == LORVEX_BIN ? run.err : run.out;
    // The added newline lets the first line match too, and only whole lines count: lorvex-eval's
    // line ending in "nope" in quotes would not match tessaly's, which goes on with "; see tessaly
    // --help".
    EXPECT_NE(("\n" + text).find("\n" + c.line + "\n"), std::string::npos) << text;
  }
}
