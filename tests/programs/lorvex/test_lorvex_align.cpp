// lorvex --align: a model trained on aligned photo faces keeps its alignment and
// names the video's faces face for face as the training run did; a model saved
// before the setting existed loads unaligned; the option's wrong uses, and a
// build without dlib, are one clear line each. With --features embedding the
// network's squares are levelled by the eyes, and kept so in the model.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/alignment/face_alignment.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"

namespace fs = std::filesystem;

namespace {

ProgramRun lorvex(std::vector<std::string> args) {
  args.insert(args.begin(), LORVEX_BIN);
  args.push_back("--progress=false");
  return runProgram(args, LORVEX_BUILD_DIR, {}, 600);
}

// ORL photos 1-4 of five people as a folder of photos, and photos 6-8 of each
// as frames of an image sequence (each photo at 2x on a black 640 x 480 frame).
struct OrlScene {
  std::string photos, frames;
};

// `name`: the scratch folder, one per test (tests run side by side).
OrlScene orlScene(const std::string& name) {
  OrlScene scene;
  const std::string dir = makeScratchDir(name);
  scene.photos = dir + "/photos";
  scene.frames = dir + "/frames/%04d.png";
  fs::create_directories(dir + "/frames");
  int frame = 0;
  for (int person = 1; person <= 5; person++) {
    const std::string label = "s" + std::to_string(person);
    fs::create_directories(scene.photos + "/" + label);
    for (int image = 1; image <= 8; image++) {
      const std::string source = kSharedDataDir + "/att_faces/" + label + "/" + std::to_string(image) + ".pgm";
      if (image <= 4) fs::copy_file(source, scene.photos + "/" + label + "/" + std::to_string(image) + ".pgm");
      if (image < 6) continue;
      cv::Mat canvas(480, 640, CV_8UC3, cv::Scalar::all(0));
      cv::resize(cv::imread(source, cv::IMREAD_COLOR), canvas(cv::Rect(228, 128, 184, 224)), cv::Size(184, 224));
      char name[32];
      std::snprintf(name, sizeof name, "/frames/%04d.png", frame++);
      cv::imwrite(dir + name, canvas);
    }
  }
  return scene;
}

// Each face record without its timing-free fields changed: the whole line.
std::vector<std::string> faceLines(const std::string& jsonl) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < jsonl.size()) {
    size_t end = jsonl.find('\n', at);
    std::string line = jsonl.substr(at, end - at);
    if (line.find("\"type\":\"face\"") != std::string::npos) lines.push_back(line);
    at = end == std::string::npos ? jsonl.size() : end + 1;
  }
  return lines;
}

}  // namespace

TEST(LorvexAlign, AModelKeepsItsAlignmentAndNamesAsTheTrainingRunDid) {
  if (!landmarksBuilt()) GTEST_SKIP() << "this build has no dlib";
  SKIP_WITHOUT_SHARED_DATA();
  OrlScene scene = orlScene("lorvex-align-model");
  const std::string model = fs::path(scene.photos).parent_path().string() + "/aligned.yml";
  ProgramRun trained = lorvex({"--training", scene.photos, "--align", "landmarks", "--video", scene.frames,
                               "--format", "jsonl", "--save-model", model});
  ASSERT_EQ(trained.status, 0) << trained.err;
  EXPECT_NE(readAll(model).find("align: landmarks"), std::string::npos);
  ProgramRun loaded = lorvex({"--model", model, "--video", scene.frames, "--format", "jsonl"});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  std::vector<std::string> trainedFaces = faceLines(trained.out);
  ASSERT_EQ(trainedFaces.size(), 15u);
  EXPECT_EQ(faceLines(loaded.out), trainedFaces);
  // Workers share the aligner and give the one-worker answer.
  ProgramRun workers = lorvex({"--model", model, "--video", scene.frames, "--format", "jsonl", "--threads", "3"});
  ASSERT_EQ(workers.status, 0) << workers.err;
  EXPECT_EQ(faceLines(workers.out), trainedFaces);

  // Unaligned, the same photos give other crops, so other distances.
  ProgramRun plain = lorvex({"--training", scene.photos, "--video", scene.frames, "--format", "jsonl"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(faceLines(plain.out), trainedFaces);
  int named = 0;
  for (size_t i = 0; i < trainedFaces.size(); i++) {
    named += trainedFaces[i].find("\"name\":\"s" + std::to_string(i / 3 + 1) + "\"") != std::string::npos;
  }
  EXPECT_GE(named, 13) << "aligned faces named right, of 15";
}

// --features embedding with --align landmarks: the network's squares are
// levelled by the eyes in training and in the video alike; the model keeps the
// setting, and loaded it names face for face as the training run did.
TEST(LorvexAlign, AnEmbeddingModelKeepsItsLevelledSquares) {
  if (!landmarksBuilt()) GTEST_SKIP() << "this build has no dlib";
  SKIP_WITHOUT_SHARED_DATA();
  if (!fs::exists(std::string(LORVEX_BUILD_DIR) + "/face_recognition_model.bin")) {
    GTEST_SKIP() << "no embedding weights (bash scripts/setup.sh)";
  }
  OrlScene scene = orlScene("lorvex-align-embedding");
  const std::string model = fs::path(scene.photos).parent_path().string() + "/levelled.yml";
  ProgramRun trained = lorvex({"--training", scene.photos, "--align", "landmarks", "--features", "embedding",
                               "--video", scene.frames, "--format", "jsonl", "--save-model", model});
  ASSERT_EQ(trained.status, 0) << trained.err;
  const std::string text = readAll(model);
  EXPECT_NE(text.find("align: landmarks"), std::string::npos);
  EXPECT_NE(text.find("features: embedding"), std::string::npos);
  std::vector<std::string> trainedFaces = faceLines(trained.out);
  ASSERT_EQ(trainedFaces.size(), 15u);
  ProgramRun loaded = lorvex({"--model", model, "--video", scene.frames, "--format", "jsonl", "--threads", "3"});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(faceLines(loaded.out), trainedFaces);
  int named = 0;
  for (size_t i = 0; i < trainedFaces.size(); i++) {
    named += trainedFaces[i].find("\"name\":\"s" + std::to_string(i / 3 + 1) + "\"") != std::string::npos;
  }
  EXPECT_EQ(named, 15) << "levelled faces named right, of 15";
  // Unlevelled, the same photos and frames give other distances.
  ProgramRun plain = lorvex({"--training", scene.photos, "--features", "embedding", "--video", scene.frames,
                             "--format", "jsonl"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(faceLines(plain.out), trainedFaces);
}

// A model saved before alignment existed has no "align" field: it names as unaligned.
TEST(LorvexAlign, AModelWithoutTheSettingLoadsUnaligned) {
  SKIP_WITHOUT_SHARED_DATA();
  OrlScene scene = orlScene("lorvex-align-old-model");
  const std::string model = fs::path(scene.photos).parent_path().string() + "/plain.yml";
  ProgramRun trained = lorvex({"--training", scene.photos, "--video", scene.frames, "--format", "jsonl",
                               "--save-model", model});
  ASSERT_EQ(trained.status, 0) << trained.err;
  std::string text = readAll(model);
  const size_t field = text.find("   align: none\n");
  ASSERT_NE(field, std::string::npos);
  text.erase(field, std::string("   align: none\n").size());
  const std::string old = fs::path(model).parent_path().string() + "/old.yml";
  writeTextFile(old, text);
  ProgramRun loaded = lorvex({"--model", old, "--video", scene.frames, "--format", "jsonl"});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(faceLines(loaded.out), faceLines(trained.out));
}

TEST(LorvexAlign, WrongUsesAreOneLineEach) {
  const std::string list = std::string(LORVEX_DEMO_DATA_DIR) + "/trainingSet_5subjects_5samples.txt";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--align", "eyes"}, 2, "--align expects none, landmarks or landmarks-tight"},
      {{"--model", "m.yml", "--align", "none"}, 2, "a model keeps the alignment"},
      {{"--align", "landmarks", "--cut", "marked"}, 2, "--cut marked cannot be used together"},
      {{"--training", list, "--align", "landmarks", "--features", "embedding"}, 1, "give --training a folder of photos"},
      {{"--training", list, "--align", "landmarks"}, 1, "give --training a folder of photos"},
  };
  for (const Case& c : cases) {
    ProgramRun run = lorvex(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[1];
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// lorvex-eval --align: the lists name photos, each face cut as lorvex cuts a
// training photo's; a photo without a face is left out with a line, and a
// wrong value is a usage error.
TEST(LorvexAlign, EvalCutsTheFacesOfPhotoLists) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string dir = makeScratchDir("lorvex-align-eval");
  std::string train, test;
  for (int person = 1; person <= 4; person++) {
    for (int image = 1; image <= 7; image++) {
      std::string line = "s" + std::to_string(person) + " " + kSharedDataDir + "/att_faces/s" + std::to_string(person) +
                         "/" + std::to_string(image) + ".pgm\n";
      (image <= 4 ? train : test) += line;
    }
  }
  cv::imwrite(dir + "/wall.png", cv::Mat(120, 100, CV_8UC3, cv::Scalar::all(90)));
  test += "s1 " + dir + "/wall.png\n";
  writeTextFile(dir + "/train.txt", train);
  writeTextFile(dir + "/test.txt", test);
  const std::string eval = std::string(LORVEX_BUILD_DIR) + "/lorvex-eval";
  for (const char* align : {"none", "landmarks"}) {
    ProgramRun run = runProgram({eval, dir + "/train.txt", dir + "/test.txt", "--align", align}, LORVEX_BUILD_DIR);
    if (std::string(align) != "none" && !landmarksBuilt()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE((run.out + run.err).find("needs dlib"), std::string::npos) << run.out << run.err;
      continue;
    }
    ASSERT_EQ(run.status, 0) << align << ": " << run.err;
    EXPECT_NE(run.out.find("12 images"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("wall.png: no face found, left out"), std::string::npos) << run.err;
  }
  ProgramRun wrong = runProgram({eval, dir + "/train.txt", dir + "/test.txt", "--align", "eyes"}, LORVEX_BUILD_DIR);
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.out.find("--align expects none, landmarks or landmarks-tight"), std::string::npos) << wrong.out;
}

// Built without dlib, landmarks are refused before any training, saying how to
// get them; built with it, the same run trains.
TEST(LorvexAlign, LandmarksNeedDlibAndSaySo) {
  SKIP_WITHOUT_SHARED_DATA();
  OrlScene scene = orlScene("lorvex-align-dlib");
  ProgramRun run = lorvex({"--training", scene.photos, "--align", "landmarks-tight", "--video", scene.frames});
  if (landmarksBuilt()) {
    EXPECT_EQ(run.status, 0) << run.err;
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("needs dlib"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("bash scripts/setup.sh"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}
