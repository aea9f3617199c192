// lorvex --features: lbp-hog trains the descriptor route alone (beside the
// designed one with --also-designed) and names every face by it; a saved model keeps the route and names face for
// face as the training run did; pixels, and no option, are the designed run.
#include <algorithm>
#include <fstream>
#include <set>
#include <regex>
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

// The run's lines after the set average, where it prints one (a loaded model
// does not, nor a route that stands alone).
std::string namesOf(const std::string& out) {
  return out.rfind("done detecting.", 0) == 0 ? out : out.substr(out.find('\n') + 1);
}

std::string expectedDemoOutput() { return fileText(std::string(LORVEX_SOURCE_DIR) + "/tests/expected/lorvex-demo.out"); }

}  // namespace

TEST(LorvexFeatures, PixelsIsTheDesignedRunAndLbpHogNamesByTheDescriptorRoute) {
  ProgramRun pixels = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--features", "pixels"});
  ASSERT_EQ(pixels.status, 0) << pixels.err;
  EXPECT_EQ(pixels.out, expectedDemoOutput());
  ProgramRun lbpHog = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--features", "lbp-hog"});
  ASSERT_EQ(lbpHog.status, 0) << lbpHog.err;
  // The route stands alone: no set average, the same faces, the names its own.
  EXPECT_EQ(lbpHog.out.rfind("done detecting.\n", 0), 0u);
  EXPECT_EQ(std::count(lbpHog.out.begin(), lbpHog.out.end(), '\n') + 1,
            std::count(pixels.out.begin(), pixels.out.end(), '\n'));
  EXPECT_NE(lbpHog.out, namesOf(pixels.out));
  // With the designed route beside it: the set average as designed, then the very same names.
  ProgramRun both = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--features", "lbp-hog",
                            "--also-designed"});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out.substr(0, both.out.find('\n')), pixels.out.substr(0, pixels.out.find('\n')));
  EXPECT_EQ(namesOf(both.out), lbpHog.out);
}

// The designed limits bind the designed route only: a set it refuses trains
// lbp-hog alone, and again refuses with --also-designed; lbp-hog itself needs
// two people.
TEST(LorvexFeatures, ARouteStandingAloneTrainsOnASetTheDesignedRouteRefuses) {
  const std::string dir = makeScratchDir("LorvexFeatures.Alone");
  std::ifstream demoList(kDemoTrainingList);
  std::ofstream oneEach(dir + "/one-each.txt"), mixed(dir + "/mixed.txt"), onePerson(dir + "/one-person.txt");
  std::set<std::string> seen;
  for (std::string label, path; demoList >> label >> path;) {
    const bool first = seen.insert(label).second;
    if (first) oneEach << label << " " << path << "\n";
    if (first || label == "ada") mixed << label << " " << path << "\n";  // ada's five, one of each other
    if (label == "ada") onePerson << label << " " << path << "\n";
  }
  oneEach.close();
  mixed.close();
  onePerson.close();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;  // "" for a run that names faces
  };
  const Case cases[] = {
      {{"--training", dir + "/mixed.txt"}, 1, "4 people have too few faces"},
      {{"--training", dir + "/mixed.txt", "--features", "lbp-hog"}, 0, ""},
      {{"--training", dir + "/mixed.txt", "--features", "lbp-hog", "--also-designed"}, 1, "4 people have too few faces"},
      {{"--training", dir + "/one-person.txt", "--features", "lbp-hog"}, 1,
       "Error: --features lbp-hog needs at least 2 people, found 1"},
      {{"--training", dir + "/one-each.txt", "--features", "lbp-hog"}, 1,
       "Error: --features lbp-hog needs 2 faces or more of someone, found one face a person"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--video", kDemoVideo});
    ProgramRun run = lorvex(args);
    EXPECT_EQ(run.status, c.status) << args[1] << " " << run.err;
    if (c.error.empty()) {
      EXPECT_NE(run.out.find("Detected: "), std::string::npos);
    } else {
      EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
  }
}

TEST(LorvexFeatures, ASavedLbpHogModelNamesFaceForFaceAsTheTrainingRun) {
  const std::string dir = makeScratchDir("LorvexFeatures.Saved");
  std::string namesWithoutRejection;
  for (const std::string reject : {"off", "auto"}) {
    const std::string model = dir + "/m-" + reject + ".yml";
    ProgramRun trained = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--features", "lbp-hog",
                                 "--reject", reject, "--save-model", model});
    ASSERT_EQ(trained.status, 0) << trained.err;
    const std::string text = fileText(model);
    EXPECT_NE(text.find("features: lbp-hog"), std::string::npos);
    EXPECT_NE(text.find("descriptorRoute:"), std::string::npos);
    EXPECT_NE(text.find(reject == "off" ? "rejectionRule: off" : "rejectionRule: nearest-ratio"), std::string::npos);
    ProgramRun loaded = lorvex({"--model", model, "--video", kDemoVideo});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, namesOf(trained.out)) << reject;
    if (reject == "off") namesWithoutRejection = loaded.out;
  }
  // --reject with the model replaces its rule: off names as the model saved without it,
  // the strictest threshold answers every face none.
  EXPECT_EQ(lorvex({"--model", dir + "/m-auto.yml", "--video", kDemoVideo, "--reject", "off"}).out,
            namesWithoutRejection);
  ProgramRun strict = lorvex({"--model", dir + "/m-auto.yml", "--video", kDemoVideo, "--reject", "0"});
  int faces = 0;
  for (size_t at = strict.out.find("Detected: "); at != std::string::npos; at = strict.out.find("Detected: ", at + 1)) {
    EXPECT_EQ(strict.out.compare(at, 15, "Detected: none\n"), 0);
    faces++;
  }
  EXPECT_GT(faces, 0);
}

// --augment-light trains the route on relit copies too: a model says so, and
// names face for face as the run that trained it; without it a model says off.
TEST(LorvexFeatures, AnAugmentedModelSaysSoAndNamesAsItsTrainingRun) {
  const std::string dir = makeScratchDir("LorvexFeatures.Augmented");
  ProgramRun trained = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--features", "lbp-hog",
                               "--augment-light", "--reject", "auto", "--save-model", dir + "/a.yml"});
  ASSERT_EQ(trained.status, 0) << trained.err;
  EXPECT_NE(fileText(dir + "/a.yml").find("augmentLight: on"), std::string::npos);
  ProgramRun loaded = lorvex({"--model", dir + "/a.yml", "--video", kDemoVideo});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.out, namesOf(trained.out));
  ProgramRun plain = lorvex({"--training", kDemoTrainingList, "--video", dir + "/none.avi", "--features", "lbp-hog",
                             "--save-model", dir + "/p.yml"});
  EXPECT_NE(fileText(dir + "/p.yml").find("augmentLight: off"), std::string::npos);
  // A model that says anything else, or says on of the designed route, does not load.
  ProgramRun designed = lorvex({"--training", kDemoTrainingList, "--video", dir + "/none.avi", "--save-model", dir + "/d.yml"});
  const struct { std::string model, value; } edits[] = {{"a.yml", "maybe"}, {"d.yml", "on"}};
  for (const auto& edit : edits) {
    std::string text = fileText(dir + "/" + edit.model);
    const size_t at = text.find("augmentLight: ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, "augmentLight: " + edit.value);
    writeTextFile(dir + "/edited.yml", text);
    ProgramRun run = lorvex({"--model", dir + "/edited.yml", "--video", kDemoVideo});
    EXPECT_EQ(run.status, 1) << edit.model;
    EXPECT_NE(run.err.find("is neither off nor on with the lbp-hog features"), std::string::npos) << run.err;
  }
}

TEST(LorvexFeatures, UsageErrorsAndAModelMissingItsRoute) {
  struct Case { std::vector<std::string> args; std::string error; };
  const Case cases[] = {
      {{"--features", "sift"}, "Error: --features expects pixels, lbp-hog or embedding, found \"sift\""},
      {{"--model", "m.yml", "--features", "lbp-hog"},
       "Error: --model and --features cannot be used together (a model keeps the features it was trained with)"},
      {{"--augment-light"}, "Error: --augment-light needs --features lbp-hog (the relit copies train that route only)"},
      {{"--features", "pixels", "--augment-light"},
       "Error: --augment-light needs --features lbp-hog (the relit copies train that route only)"},
      {{"--model", "m.yml", "--augment-light"},
       "Error: --model and --augment-light cannot be used together (a model is trained already)"},
      {{"--features", "lbp-hog", "--small-copies"}, "Error: --small-copies needs --features embedding"},
      {{"--model", "m.yml", "--small-copies"},
       "Error: --model and --small-copies cannot be used together (a model is trained already)"},
      {{"--also-designed"},
       "Error: --also-designed needs --features lbp-hog or embedding (the designed route trains beside those routes only)"},
      {{"--features", "pixels", "--also-designed"},
       "Error: --also-designed needs --features lbp-hog or embedding (the designed route trains beside those routes only)"},
      {{"--model", "m.yml", "--also-designed"},
       "Error: --model and --also-designed cannot be used together (a model is trained already)"},
  };
  for (const Case& c : cases) {
    ProgramRun run = lorvex(c.args);
    EXPECT_EQ(run.status, 2) << c.error;
    EXPECT_EQ(run.err.substr(0, c.error.size()), c.error) << run.err;
  }
  // A model whose settings say lbp-hog but that holds no route does not load.
  const std::string dir = makeScratchDir("LorvexFeatures.Missing");
  ProgramRun saved = lorvex({"--training", kDemoTrainingList, "--video", dir + "/none.avi", "--save-model", dir + "/p.yml"});
  std::string text = fileText(dir + "/p.yml");
  const std::string key = "features: pixels";
  ASSERT_NE(text.find(key), std::string::npos);
  text.replace(text.find(key), key.size(), "features: lbp-hog");
  writeTextFile(dir + "/q.yml", text);
  ProgramRun run = lorvex({"--model", dir + "/q.yml", "--video", kDemoVideo});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("settings.features is lbp-hog, but descriptorRoute is missing"), std::string::npos) << run.err;
}

// A model's own threshold is what training gives, a ratio of 0 or more or -1
// where none was found: another negative, which would make --reject auto
// refuse nothing while it said no person had two faces, is refused on loading.
TEST(LorvexFeatures, ALbpHogModelWithANegativeThresholdIsRefused) {
  const std::string dir = makeScratchDir("LorvexFeatures.Threshold");
  const std::string model = dir + "/m.yml";
  ASSERT_EQ(lorvex({"--training", kDemoTrainingList, "--features", "lbp-hog", "--save-model", model}).status, 0);
  const std::string text = fileText(model);
  const std::regex threshold("(descriptorRoute:\n +threshold: )[-0-9.e+]+");
  ASSERT_TRUE(std::regex_search(text, threshold)) << text.substr(0, 600);
  for (const std::string value : {"-0.5", "-1"}) {
    writeTextFile(dir + "/edited.yml", std::regex_replace(text, threshold, "$01" + value));
    ProgramRun run = lorvex({"--model", dir + "/edited.yml", "--reject", "auto", "--video", dir + "/missing.avi"});
    EXPECT_EQ(run.status, 1) << value;
    if (value == "-1") {  // none found: said, and the run goes on to the video
      EXPECT_NE(run.err.find("no person has two training faces to hold out"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("unable to open video"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "Error: " + dir + "/edited.yml: descriptorRoute.threshold is -0.5, below 0: a model holds a "
                         "ratio of 0 or more, or -1 where no threshold was found\n");
    }
  }
}
