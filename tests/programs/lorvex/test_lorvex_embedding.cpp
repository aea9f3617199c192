// lorvex --features embedding: the faces named by the embedding network's
// nearest person mean, a stranger past the distance threshold answered none; a
// saved model keeps every training embedding and the weights' SHA-256 and
// names face for face as the training run; any --threads gives the same lines;
// a model of other weights, and missing weights, are one-line errors.
#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/demo_clips.hpp"
#include "testing/photo_folders.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"

namespace {

ProgramRun lorvexIn(const std::string& bin, const std::string& workDir, std::vector<std::string> args) {
  args.insert(args.begin(), bin);
  args.push_back("--progress=false");
  return runProgram(args, workDir, {}, 600);
}

ProgramRun lorvex(std::vector<std::string> args) { return lorvexIn(LORVEX_BIN, LORVEX_BUILD_DIR, std::move(args)); }

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> detectedNames(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Detected: ", 0) == 0) names.push_back(line.substr(10));
  }
  return names;
}

bool weightsInstalled() { return std::filesystem::exists(std::string(LORVEX_BUILD_DIR) + "/face_recognition_model.bin"); }

#define SKIP_WITHOUT_WEIGHTS() \
  if (!weightsInstalled()) GTEST_SKIP() << "no embedding weights (bash scripts/setup.sh)"

// Every 6th frame of the demo video (15 frames).
std::string clipIn(const std::string& dir) { return demoClip(dir, 6); }

}  // namespace

TEST(LorvexEmbedding, ASavedModelNamesFaceForFaceAsTheTrainingRunOnAnyThreads) {
  SKIP_WITHOUT_WEIGHTS();
  const std::string dir = makeScratchDir("LorvexEmbedding.Saved");
  const std::string clip = clipIn(dir);
  ASSERT_FALSE(clip.empty());
  const std::string model = dir + "/m.yml";
  ProgramRun trained = lorvex({"--training", kDemoTrainingList, "--video", clip, "--features", "embedding",
                               "--threads", "1", "--save-model", model});
  ASSERT_EQ(trained.status, 0) << trained.err;
  // A list of crops trains, with the line that says what it costs.
  EXPECT_NE(trained.err.find("trained on 40x40 crops"), std::string::npos) << trained.err;
  const std::vector<std::string> names = detectedNames(trained.out);
  ASSERT_GE(names.size(), 10u);
  const std::set<std::string> people = {"ada", "boris", "chen", "dora", "emil", "none"};
  int named = 0;
  for (const std::string& name : names) {
    EXPECT_TRUE(people.count(name)) << name;
    named += name != "none";
  }
  EXPECT_GT(named, static_cast<int>(names.size()) / 2);
  const std::string text = fileText(model);
  for (const char* key : {"features: embedding", "embeddingRoute:", "weightsSha256:", "rejectionRule: nearest-distance",
                          "rejectionThreshold: 4.0000000000000002e-01"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
  // The route stands alone: no set average, and the model holds no designed part.
  EXPECT_EQ(trained.out.rfind("done detecting.\n", 0), 0u);
  EXPECT_NE(text.find("designedRoute: untrained"), std::string::npos);
  for (const std::string threads : {"1", "4"}) {
    ProgramRun loaded = lorvex({"--model", model, "--video", clip, "--threads", threads});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, trained.out) << threads;
  }
  ProgramRun many = lorvex({"--training", kDemoTrainingList, "--video", clip, "--features", "embedding",
                            "--threads", "6"});
  EXPECT_EQ(many.out, trained.out);
  // --reject with the model: 0 refuses every face, off names every face.
  for (const std::string reject : {"0", "off"}) {
    ProgramRun run = lorvex({"--model", model, "--video", clip, "--reject", reject});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> answers = detectedNames(run.out);
    ASSERT_EQ(answers.size(), names.size());
    for (size_t i = 0; i < answers.size(); i++) {
      if (reject == "0") EXPECT_EQ(answers[i], "none");
      else if (names[i] != "none") EXPECT_EQ(answers[i], names[i]);
      else EXPECT_NE(answers[i], "none");
    }
  }
}

TEST(LorvexEmbedding, OtherWeightsAndMissingWeightsAreOneLineErrors) {
  SKIP_WITHOUT_WEIGHTS();
  const std::string dir = makeScratchDir("LorvexEmbedding.Errors");
  const std::string model = dir + "/m.yml";
  ProgramRun trained = lorvex({"--training", kDemoTrainingList, "--video", dir + "/none.avi", "--features",
                               "embedding", "--save-model", model});
  ASSERT_TRUE(std::filesystem::exists(model)) << trained.err;
  std::string text = fileText(model);
  const std::string key = "weightsSha256: ";
  const size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos);
  const size_t start = text.find_first_of("0123456789abcdef", at + key.size());
  text.replace(start, 64, std::string(64, 'f'));
  writeTextFile(dir + "/other.yml", text);
  ProgramRun other = lorvex({"--model", dir + "/other.yml", "--video", kDemoVideo});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("embeddings come from other weights (SHA-256 " + std::string(64, 'f')), std::string::npos)
      << other.err;
  EXPECT_EQ(std::count(other.err.begin(), other.err.end(), '\n'), 1) << other.err;

  // A lorvex with no weights beside it, run where there are none.
  const std::string bin = dir + "/lorvex";
  std::filesystem::copy_file(LORVEX_BIN, bin);
  std::filesystem::permissions(bin, std::filesystem::perms::owner_all);
  const std::string cascade = std::string(LORVEX_BUILD_DIR) + "/haarcascade_frontalface_alt.xml";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--training", kDemoTrainingList, "--features", "embedding"},
        std::vector<std::string>{"--model", model}}) {
    std::vector<std::string> all = args;
    for (const std::string& more : {std::string("--video"), kDemoVideo, std::string("--cascade"), cascade}) {
      all.push_back(more);
    }
    ProgramRun missing = lorvexIn(bin, dir, all);
    EXPECT_EQ(missing.status, 1) << args[0];
    EXPECT_NE(missing.err.find("are not installed; run `bash scripts/setup.sh`"), std::string::npos) << missing.err;
  }
}

// Weights in the working folder are taken only when asked (--weights .), and
// any weights only when each file has its published SHA-256: a planted copy
// whose every scale is 0 (it reads well and changes every answer) is refused
// naming the file, and never taken unasked.
TEST(LorvexEmbedding, WeightsOfTheWorkingFolderOnlyWhenAskedAndOnlyThePublishedOnes) {
  SKIP_WITHOUT_WEIGHTS();
  namespace fs = std::filesystem;
  const std::string dir = makeScratchDir("LorvexEmbedding.Planted");
  const std::string build = LORVEX_BUILD_DIR;
  const std::string manifest = "face_recognition_model-weights_manifest.json";
  fs::copy_file(build + "/face_recognition_model.bin", dir + "/face_recognition_model.bin");
  writeTextFile(dir + "/" + manifest, std::regex_replace(fileText(build + "/" + manifest),
                                                         std::regex("\"scale\":[-0-9.e]+"), "\"scale\":0"));
  fs::create_directories(dir + "/bin");
  const std::string bare = dir + "/bin/lorvex";  // no weights beside it
  fs::copy_file(LORVEX_BIN, bare);
  fs::permissions(bare, fs::perms::owner_all);
  const std::vector<std::string> training = {"--training", kDemoTrainingList, "--features", "embedding", "--cascade",
                                             build + "/haarcascade_frontalface_alt.xml", "--save-model"};
  auto train = [&](const std::string& model, const std::vector<std::string>& more) {
    std::vector<std::string> args = training;
    args.push_back(dir + "/" + model);
    args.insert(args.end(), more.begin(), more.end());
    return lorvexIn(bare, dir, args);
  };
  ProgramRun unasked = train("unasked.yml", {});
  EXPECT_EQ(unasked.status, 1);
  EXPECT_NE(unasked.err.find("are not installed; run `bash scripts/setup.sh`"), std::string::npos) << unasked.err;
  ProgramRun planted = train("planted.yml", {"--weights", "."});
  EXPECT_EQ(planted.status, 1);
  EXPECT_NE(planted.err.find("./" + manifest + " is not the published face network's (SHA-256 "), std::string::npos)
      << planted.err;
  EXPECT_EQ(std::count(planted.err.begin(), planted.err.end(), '\n'), 1) << planted.err;
  ProgramRun published = train("published.yml", {"--weights", build});
  EXPECT_EQ(published.status, 0) << published.err;
  // The program beside its weights takes those, wherever it runs.
  ProgramRun beside = lorvexIn(LORVEX_BIN, dir, {"--training", kDemoTrainingList, "--features", "embedding",
                                                 "--save-model", dir + "/beside.yml"});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(fileText(dir + "/beside.yml"), fileText(dir + "/published.yml"));
  for (const char* model : {"unasked.yml", "planted.yml"}) EXPECT_FALSE(fs::exists(dir + "/" + model)) << model;
}

// A model's auto threshold is what training gives, a distance of 0 to 2 or -1
// where none was found: another number is refused on loading, and a -1 that
// the model's own faces contradict (a person has two faces) says so, where it
// said that no person had two training faces.
TEST(LorvexEmbedding, AModelsAutoThresholdIsCheckedAndItsAbsenceExplainedTruly) {
  SKIP_WITHOUT_WEIGHTS();
  const std::string dir = makeScratchDir("LorvexEmbedding.AutoThreshold");
  const std::string model = dir + "/m.yml";
  ASSERT_EQ(lorvex({"--training", kDemoTrainingList, "--features", "embedding", "--save-model", model}).status, 0);
  const std::string text = fileText(model);
  const std::regex threshold("(autoThreshold: )[-0-9.e+]+");
  ASSERT_TRUE(std::regex_search(text, threshold));
  struct Case {
    std::string value, line;
  } cases[] = {
      {"-0.5", "Error: " + dir + "/edited.yml: embeddingRoute.autoThreshold is -0.5: a model holds a distance of 0 to "
               "2, or -1 where no threshold was found"},
      {"2.5", "Error: " + dir + "/edited.yml: embeddingRoute.autoThreshold is 2.5: a model holds a distance of 0 to "
              "2, or -1 where no threshold was found"},
      {"-1", "--reject auto: the model holds no auto threshold (-1), though a person has two training faces to find "
             "one (the file was changed since it was trained: train it again); the fixed 0.40 is used"},
  };
  for (const Case& c : cases) {
    writeTextFile(dir + "/edited.yml", std::regex_replace(text, threshold, "$01" + c.value));
    ProgramRun run = lorvex({"--model", dir + "/edited.yml", "--reject", "auto", "--video", dir + "/missing.avi"});
    EXPECT_EQ(run.status, 1) << c.value;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.line) << c.value;
  }
}

TEST(LorvexEmbedding, APhotoFolderTrainsFromTheFullPhotosWithoutTheCropLine) {
  SKIP_WITHOUT_WEIGHTS();
  SKIP_WITHOUT_SHARED_DATA();
  const std::string dir = makeScratchDir("LorvexEmbedding.Photos");
  for (int person = 1; person <= 3; person++) {
    const std::string personDir = dir + "/photos/s" + std::to_string(person);
    std::filesystem::create_directories(personDir);
    for (int image = 1; image <= 4; image++) {
      std::filesystem::copy_file(kSharedDataDir + "/att_faces/s" + std::to_string(person) + "/" +
                                     std::to_string(image) + ".pgm",
                                 personDir + "/" + std::to_string(image) + ".pgm");
    }
  }
  ProgramRun trained = lorvex({"--training", dir + "/photos", "--video", dir + "/none.avi", "--features", "embedding",
                               "--largest-face", "--save-model", dir + "/m.yml"});
  const std::string text = fileText(dir + "/m.yml");
  ASSERT_FALSE(text.empty()) << trained.err;
  EXPECT_EQ(trained.err.find("40x40 crops"), std::string::npos) << trained.err;
  EXPECT_NE(text.find("fromCrops: 0"), std::string::npos);
  EXPECT_NE(text.find("rows: 12\n      cols: 128"), std::string::npos) << "one embedding per photo";
}

// --tracks --name-by track: a track is named by the mean of its faces'
// embeddings, which lies no farther from a person's mean than its faces do on
// average; every face carries the track's name.
TEST(LorvexEmbedding, ATrackIsNamedByTheMeanOfItsFacesEmbeddings) {
  SKIP_WITHOUT_WEIGHTS();
  for (const std::string reject : {"0.40", "0.15"}) {
    ProgramRun run = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--features", "embedding",
                             "--tracks", "--name-by", "track", "--format", "jsonl", "--threads", "4", "--reject",
                             reject});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<int, std::vector<nlohmann::json>> faces;
    std::vector<nlohmann::json> appearances;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json record = nlohmann::json::parse(line);
      if (record["type"] == "face") faces[record["track"].get<int>()].push_back(record);
      if (record["type"] == "appearance") appearances.push_back(record);
    }
    std::vector<std::string> names;
    for (const nlohmann::json& a : appearances) {
      names.push_back(a["name"]);
      const std::vector<nlohmann::json>& own = faces[a["track"].get<int>()];
      ASSERT_FALSE(own.empty());
      double sum = 0;
      bool alike = true;
      for (const nlohmann::json& f : own) {
        EXPECT_EQ(f["name"], a["name"]);
        sum += f["score"].get<double>();
        alike = alike && f["faceName"] == a["name"];
      }
      const double pooled = a["score"].get<double>();
      if (alike) {
        EXPECT_LE(pooled, sum / static_cast<double>(own.size()) + 1e-9) << a;
      }
      EXPECT_EQ(a["name"] == "none", pooled > std::stod(reject)) << a;
    }
    // One person after another walks through the demo room; the one face of
    // ada's that alone is nearer emil takes her track's name.
    if (reject == "0.40") {
      EXPECT_EQ(names, (std::vector<std::string>{"ada", "boris", "chen", "dora", "emil"}));
    }
  }
}

namespace {

// Each face record's name against the demo video's truth (frame -> person),
// the records of a clip of every `step`-th frame: how many are right, of how many.
std::pair<int, int> rightOfTruth(const std::string& records, int step) {
  std::map<int, std::string> truth;
  std::ifstream truthFile(kDemoDir + "/test3_truth.txt");
  for (std::string line; std::getline(truthFile, line);) {  // "FRAME NAME", or "FRAME" where no one is
    std::istringstream fields(line);
    int frame = 0;
    std::string name;
    if (fields >> frame >> name) truth[frame] = name;
  }
  int right = 0, faces = 0;
  std::istringstream lines(records);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json record = nlohmann::json::parse(line);
    if (record["type"] != "face") continue;
    faces++;
    right += record["name"] == truth[record["frame"].get<int>() * step];
  }
  return {right, faces};
}

}  // namespace

// One face a person (one photo each, or one crop for most): the designed route
// cannot train and says so; with --features embedding the route trains alone,
// names the demo people in their video, and its saved model (no projection, no
// machines) names face for face, with tracks too; --reject auto, which needs
// held-out faces, falls back to the fixed threshold.
TEST(LorvexEmbedding, OneFaceAPersonTrainsTheEmbeddingRouteAloneAndItsModelNamesFaceForFace) {
  SKIP_WITHOUT_WEIGHTS();
  const std::string dir = makeScratchDir("LorvexEmbedding.OneFace");
  cv::CascadeClassifier cascade;
  ASSERT_TRUE(loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml")));
  cv::RNG rng(16);
  for (const std::string& person : PhotoFolderPlan().people) {
    std::filesystem::create_directories(dir + "/photos/" + person);
    ASSERT_TRUE(photo_folders_detail::writeOnePersonPhoto(dir + "/photos/" + person + "/photo.png", person,
                                                          cv::Size(640, 480), rng, cascade));
  }
  std::ofstream mixed(dir + "/mixed.txt");  // ada's five crops, one of each other person's
  std::ifstream demoList(kDemoTrainingList);
  std::set<std::string> seen;
  for (std::string label, path; demoList >> label >> path;) {
    if (label == "ada" || seen.insert(label).second) mixed << label << " " << path << "\n";
  }
  mixed.close();
  const std::string clip = demoClip(dir, 3);
  ASSERT_FALSE(clip.empty());
  struct Case {
    std::string name, training, designedError, untrainedWhy, reject, rejectLine;
  };
  const std::vector<Case> cases = {
      {"one photo a person", dir + "/photos", "needs at least 2c - 1 = 9 images for 5 people",
       "(it needs at least 2c - 1 = 9 faces for 5 people, found 5)", "auto",
       "--reject auto: no person has two training faces; the fixed 0.40 is used"},
      {"one crop for four of five", dir + "/mixed.txt", "4 people have too few faces",
       "(4 people have one face, and the pairwise machines need 2 or more of each person)", "0.40", ""},
  };
  for (const Case& c : cases) {
    ProgramRun designed = lorvex({"--training", c.training, "--video", clip, "--features", "pixels"});
    EXPECT_EQ(designed.status, 1) << c.name;
    EXPECT_NE(designed.err.find(c.designedError), std::string::npos) << c.name << ": " << designed.err;
    const std::string model = dir + "/" + std::to_string(&c - cases.data()) + ".yml";
    ProgramRun trained = lorvex({"--training", c.training, "--video", clip, "--features", "embedding",
                                 "--also-designed", "--reject", c.reject, "--format", "jsonl", "--save-model", model});
    ASSERT_EQ(trained.status, 0) << c.name << ": " << trained.err;
    EXPECT_NE(trained.err.find("the designed route is left untrained " + c.untrainedWhy), std::string::npos)
        << c.name << ": " << trained.err;
    EXPECT_NE(trained.err.find(c.rejectLine), std::string::npos) << c.name << ": " << trained.err;
    const auto [right, faces] = rightOfTruth(trained.out, 3);
    EXPECT_GE(faces, 24) << c.name;
    EXPECT_GE(right, faces * 9 / 10) << c.name << ": " << right << " of " << faces;
    const std::string text = fileText(model);
    EXPECT_NE(text.find("designedRoute: untrained"), std::string::npos) << c.name;
    EXPECT_EQ(text.find("Wopt"), std::string::npos) << c.name;
    ProgramRun loaded = lorvex({"--model", model, "--video", clip, "--format", "jsonl"});
    ASSERT_EQ(loaded.status, 0) << c.name << ": " << loaded.err;
    std::vector<std::string> trainedNames, loadedNames;
    for (auto [run, names] : {std::pair{&trained, &trainedNames}, std::pair{&loaded, &loadedNames}}) {
      std::istringstream lines(run->out);
      for (std::string line; std::getline(lines, line);) {
        nlohmann::json record = nlohmann::json::parse(line);
        if (record["type"] == "face") names->push_back(record["name"].get<std::string>() + " " + record["score"].dump());
      }
    }
    EXPECT_EQ(loadedNames, trainedNames) << c.name;
    ProgramRun tracked = lorvex({"--model", model, "--video", clip, "--tracks", "--name-by", "track",
                                 "--reject", "0.5", "--report", dir + "/report" + std::to_string(&c - cases.data()) + ".html"});
    ASSERT_EQ(tracked.status, 0) << c.name << ": " << tracked.err;
    EXPECT_NE(tracked.out.find("Detected: "), std::string::npos) << c.name;
  }
}

// One person alone trains the face network's route: their faces are named,
// every other face is a stranger.
TEST(LorvexEmbedding, OnePersonAloneIsNamedAndEveryoneElseIsAStranger) {
  SKIP_WITHOUT_WEIGHTS();
  SKIP_WITHOUT_SHARED_DATA();
  const std::string dir = makeScratchDir("LorvexEmbedding.OnePerson");
  std::filesystem::create_directories(dir + "/photos/s1");
  std::filesystem::create_directories(dir + "/frames");
  for (int image = 1; image <= 5; image++) {
    std::filesystem::copy_file(kSharedDataDir + "/att_faces/s1/" + std::to_string(image) + ".pgm",
                               dir + "/photos/s1/" + std::to_string(image) + ".pgm");
  }
  // Frames of one face each: s1's other photos, then four other people's.
  std::vector<int> people;
  for (int image = 6; image <= 10; image++) people.push_back(1);
  for (int person = 2; person <= 5; person++) people.insert(people.end(), {person, person});
  for (size_t f = 0; f < people.size(); f++) {
    const int image = people[f] == 1 ? 6 + static_cast<int>(f) : 6 + static_cast<int>(f % 2);
    cv::Mat face = cv::imread(kSharedDataDir + "/att_faces/s" + std::to_string(people[f]) + "/" +
                              std::to_string(image) + ".pgm");
    cv::Mat frame = cv::Mat::zeros(480, 640, CV_8UC3), big;
    cv::resize(face, big, cv::Size(), 2, 2, cv::INTER_LINEAR);
    big.copyTo(frame(cv::Rect(200, 10, big.cols, big.rows)));
    char name[48];
    std::snprintf(name, sizeof name, "/frames/%03zu.png", f);
    ASSERT_TRUE(cv::imwrite(dir + name, frame));
  }
  ProgramRun run = lorvex({"--training", dir + "/photos", "--video", dir + "/frames/%03d.png", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The route stands alone, so nothing is said of the designed route.
  EXPECT_EQ(run.err.find("the designed route"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("one person, and no other to measure strangers by"), std::string::npos) << run.err;
  std::vector<std::string> names(people.size());
  std::istringstream rows(run.out);
  std::string row;
  std::getline(rows, row);  // the header
  while (std::getline(rows, row)) {
    std::vector<std::string> fields;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    ASSERT_GE(fields.size(), 7u) << row;
    names.at(static_cast<size_t>(std::stoi(fields[0]))) = fields[6];
  }
  int named = 0;
  for (size_t f = 0; f < people.size(); f++) {
    if (people[f] == 1) {
      EXPECT_NE(names[f], "") << "frame " << f;  // found and named, as s1 or as a stranger
      named += names[f] == "s1";
    } else {
      EXPECT_EQ(names[f], "none") << "frame " << f << " of s" << people[f];
    }
  }
  EXPECT_GE(named, 4);  // of 5 photos in other poses, at the fixed 0.40
}
