// A naming route and a face detector added from the tests' tree, each a folder
// of its own and one registration line (tests/extensions/), run end to end
// through lorvex: trained, named by track, saved, loaded and named again, the
// same on one worker and on four; the product lorvex, without them, refuses
// their model saying what it does not know.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/demo_clips.hpp"
#include "testing/run_program.hpp"

namespace {

const std::string kExtended = LORVEX_EXTENDED_BIN;

// The run's records without the summary's elapsed seconds.
std::vector<nlohmann::json> recordsOf(const std::string& out) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json record = nlohmann::json::parse(line);
    record.erase("seconds");
    records.push_back(record);
  }
  return records;
}

std::vector<cv::Rect> faceRects(const std::vector<nlohmann::json>& records) {
  std::vector<cv::Rect> rects;
  for (const nlohmann::json& r : records) {
    if (r["type"] != "face") continue;
    rects.emplace_back(r["rect"]["x"], r["rect"]["y"], r["rect"]["width"], r["rect"]["height"]);
  }
  return rects;
}

}  // namespace

TEST(ExtensionSeams, ARouteAndADetectorOfTheTestsTrainNameSaveAndLoad) {
  const std::string dir = makeScratchDir("ExtensionSeams");
  const std::vector<std::string> named = {"--training", kDemoTrainingList, "--video", kDemoVideo, "--format",
                                          "jsonl", "--name-by", "track", "--progress=false"};
  std::vector<std::string> train = {kExtended, "--features", "pixel-mean", "--detector", "mirrored-haar",
                                    "--reject", "auto", "--save-model", dir + "/m.yml"};
  train.insert(train.end(), named.begin(), named.end());
  ProgramRun trained = runProgram(train, dir);
  ASSERT_EQ(trained.status, 0) << trained.err;
  const std::vector<nlohmann::json> records = recordsOf(trained.out);

  // Every appearance of the demo's five people is named as them, by the route's own rule.
  std::set<std::string> people;
  int faces = 0;
  for (const nlohmann::json& r : records) {
    if (r["type"] == "appearance") people.insert(r["name"].get<std::string>());
    if (r["type"] != "face") continue;
    faces++;
    EXPECT_TRUE(r["threshold"].is_number()) << r.dump();
    EXPECT_TRUE(r["runnerUp"].is_string()) << r.dump();
  }
  EXPECT_EQ(people, (std::set<std::string>{"ada", "boris", "chen", "dora", "emil"}));
  EXPECT_GE(faces, 75);

  // The detector is the one asked for: its boxes are not all the cascade's own.
  std::vector<std::string> haar = {kExtended, "--features", "pixel-mean"};
  haar.insert(haar.end(), named.begin(), named.end());
  ProgramRun cascade = runProgram(haar, dir);
  ASSERT_EQ(cascade.status, 0) << cascade.err;
  EXPECT_NE(faceRects(recordsOf(cascade.out)), faceRects(records));

  // The model keeps the route's section and notes the detector that cut its faces.
  const std::string model = readAll(dir + "/m.yml");
  for (const char* key : {"features: pixel-mean", "detector: mirrored-haar", "pixelMeanRoute:"}) {
    EXPECT_NE(model.find(key), std::string::npos) << key;
  }

  // Loaded, it names as trained, with its own detector, on any number of workers.
  for (const char* threads : {"1", "4"}) {
    std::vector<std::string> load = {kExtended, "--model", dir + "/m.yml", "--threads", threads, "--video", kDemoVideo,
                                     "--format", "jsonl", "--name-by", "track", "--progress=false"};
    ProgramRun loaded = runProgram(load, dir);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(recordsOf(loaded.out), records) << threads << " workers";
  }

  // Without them lorvex says which route it does not know, after the shared settings.
  ProgramRun product = runProgram({LORVEX_BIN, "--model", dir + "/m.yml"}, dir);
  EXPECT_EQ(product.status, 1);
  EXPECT_EQ(product.err, "Error: " + dir + "/m.yml: the features \"pixel-mean\" are none of pixels, lbp-hog, embedding\n");
}
