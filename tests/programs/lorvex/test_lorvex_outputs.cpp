// What a lorvex run writes besides its lines: a saved model that names every
// face as the run that trained it, the annotated video or its PNG frames, and
// the contact sheet; that none of them is ever written over a file; strangers
// answered "none"; and the same lines on any number of workers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "recognizer/output/contact_sheet.hpp"
#include "testing/orl_frames.hpp"
#include "testing/demo_clips.hpp"
#include "testing/expected_faces.hpp"
#include "testing/picture_checks.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"

namespace fs = std::filesystem;

namespace {

ProgramRun lorvex(std::vector<std::string> args) {
  args.insert(args.begin(), LORVEX_BIN);
  return runProgram(args, LORVEX_BUILD_DIR, {}, 600);
}

// The frame lines of a text run: everything from the first "done detecting.".
std::string frameLines(const std::string& out) {
  size_t first = out.find("done detecting.\n");
  return first == std::string::npos ? "" : out.substr(first);
}

std::set<std::string> namesIn(const std::string& out) {
  std::set<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Detected: ", 0) == 0) names.insert(line.substr(10));
  }
  return names;
}

int framesWithFaces(const std::string& out) {
  int frames = 0;
  bool faces = false;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line == "done detecting.") frames += faces, faces = false;
    if (line.rfind("Detected: ", 0) == 0) faces = true;
  }
  return frames + faces;
}

// Trains on `list` with --save-model (and `trainingOptions`), then names the same
// video with the saved model: both runs must print the same frames, face for face.
void expectSavedModelNamesAsTraining(const std::string& dir, const std::string& list, const std::string& video,
                                     const std::vector<std::string>& trainingOptions = {}) {
  for (const char* ending : {".yml", ".yml.gz"}) {
    SCOPED_TRACE(ending);
    std::string model = dir + "/model" + ending;
    std::vector<std::string> args = {"--training", list, "--video", video, "--save-model", model};
    args.insert(args.end(), trainingOptions.begin(), trainingOptions.end());
    ProgramRun trained = lorvex(args);
    ASSERT_EQ(trained.status, 0) << trained.out << trained.err;
    ASSERT_TRUE(fs::is_regular_file(model));
    ProgramRun loaded = lorvex({"--model", model, "--video", video});
    ASSERT_EQ(loaded.status, 0) << loaded.out << loaded.err;
    EXPECT_NE(frameLines(trained.out), "");
    EXPECT_EQ(loaded.out, frameLines(trained.out));  // a loaded model trains nothing, so prints no training lines
    EXPECT_GT(namesIn(loaded.out).size(), 1u);
  }
}

// Eight ORL people, five images each cut as lorvex cuts a frame, in `dir/list.txt`;
// the video `dir/video.avi` shows their other images and two people the list does
// not hold, three to a frame.
struct OrlRun {
  std::string list, video;
};

OrlRun writeOrlRun(const std::string& dir) {
  useSingleThread();
  cv::CascadeClassifier cascade(cascadePath("haarcascade_frontalface_alt.xml"));
  OrlRun run{dir + "/list.txt", dir + "/video.avi"};
  writeTextFile(run.list, writeTrainingFaces(dir + "/faces", cascade, 8, 5));
  cv::VideoWriter writer(run.video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 5, cv::Size(640, 480));
  for (int image = 6; image <= 10; image++) {
    for (int first = 1; first <= 10; first += 3) {
      writer.write(composeFrame(cv::Size(640, 480), {{first, image}, {first + 1, image}, {(first + 1) % 10 + 1, image}}));
    }
  }
  return run;
}

}  // namespace

TEST(LorvexModel, SavedModelNamesEveryFaceAsTheTrainingRunOnTheDemo) {
  std::string dir = makeScratchDir("LorvexModel.Demo");
  std::string clip = demoClip(dir, 3);
  ASSERT_FALSE(clip.empty());
  expectSavedModelNamesAsTraining(dir, kDemoTrainingList, clip);
}

TEST(LorvexModel, SavedModelNamesEveryFaceAsTheTrainingRunOnRealFaces) {
  SKIP_WITHOUT_SHARED_DATA();
  std::string dir = makeScratchDir("LorvexModel.Orl");
  OrlRun orl = writeOrlRun(dir);
  expectSavedModelNamesAsTraining(dir, orl.list, orl.video);
}

// A model keeps the lighting its faces were cleaned with and its calibrated
// stranger rule, so a loaded one names every face as its training run did.
TEST(LorvexModel, SavedModelKeepsItsLightingAndStrangerRule) {
  std::string dir = makeScratchDir("LorvexModel.Settings");
  std::string clip = demoClip(dir, 3);
  ASSERT_FALSE(clip.empty());
  expectSavedModelNamesAsTraining(dir, kDemoTrainingList, clip, {"--lighting", "clahe", "--reject", "auto"});
}

// A model trained on lit faces names crops lit the same way, in its training
// run and once loaded: every record is the one the test works out with the
// lighting applied to training faces and crops alike.
TEST(LorvexModel, LitModelNamesCropsLitAsItsTrainingFaces) {
  std::string dir = makeScratchDir("LorvexModel.Lit");
  std::string clip = demoClip(dir, 6);
  ASSERT_FALSE(clip.empty());
  for (Lighting lighting : {Lighting::clahe, Lighting::tanTriggs}) {
    SCOPED_TRACE(lightingName(lighting));
    std::string model = dir + "/" + lightingName(lighting) + ".yml";
    ProgramRun trained = lorvex({"--training", kDemoTrainingList, "--video", clip, "--lighting",
                                 lightingName(lighting), "--save-model", model, "--format", "jsonl"});
    ASSERT_EQ(trained.status, 0) << trained.err;
    ProgramRun loaded = lorvex({"--model", model, "--video", clip, "--format", "jsonl"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    std::vector<ExpectedFace> expected = expectedFaces(kDemoTrainingList, clip, lighting);
    ASSERT_GT(expected.size(), 5u);
    expectRecordsAre(faceRecords(trained.out), expected);
    expectRecordsAre(faceRecords(loaded.out), expected);
  }
}

TEST(LorvexModel, AModelThatCannotBeLoadedIsOneLineAndStatus1) {
  std::string dir = makeScratchDir("LorvexModel.Bad");
  writeTextFile(dir + "/notes.yml", "%YAML:1.0\n---\ntitle: my holiday\n");
  writeTextFile(dir + "/cut.yml", "%YAML:1.0\n---\nformat: lorvex-model\nversion: 1\nfaceWidth: 40\n");
  for (const char* name : {"missing.yml", "notes.yml", "cut.yml"}) {
    ProgramRun run = lorvex({"--model", dir + "/" + name, "--video", kDemoVideo});
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.err.rfind("Error: " + dir + "/" + name + ": ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

namespace {

struct Tally {
  int knownRight = 0, known = 0, strangersNone = 0, strangers = 0;
};

// The demo video's faces as named by a run, against who is in each frame; the
// people left out of the training list are strangers.
Tally tallyAgainstTruth(const std::string& out, const std::set<std::string>& trained) {
  std::vector<std::string> truth;
  std::ifstream truthFile(kDemoDir + "/test3_truth.txt");
  for (std::string line; std::getline(truthFile, line);) {
    std::istringstream fields(line);
    std::string index, who;
    fields >> index >> who;
    truth.push_back(who);
  }
  Tally tally;
  int frame = -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line == "done detecting.") frame++;
    if (line.rfind("Detected: ", 0) != 0 || frame < 0 || truth[static_cast<size_t>(frame)].empty()) continue;
    const std::string& who = truth[static_cast<size_t>(frame)];
    std::string name = line.substr(10);
    if (trained.count(who)) {
      tally.known++;
      tally.knownRight += name == who;
    } else {
      tally.strangers++;
      tally.strangersNone += name == "none";
    }
  }
  return tally;
}

// The demo's training list without emil.
std::string fourPeopleList() {
  std::string list;
  std::ifstream demoList(kDemoTrainingList);
  for (std::string line; std::getline(demoList, line);) {
    if (line.rfind("emil ", 0) != 0) list += line + "\n";
  }
  return list;
}

// The lines of a run with every "Detected: NAME" answered "none".
std::string everyFaceNone(const std::string& out) {
  std::string lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    lines += (line.rfind("Detected: ", 0) == 0 ? "Detected: none" : line) + "\n";
  }
  return lines;
}

}  // namespace

// Trained without emil, the vote gives emil's every face a known name; --reject
// auto answers them "none" and keeps the known people named; --reject 0
// answers every face "none".
TEST(LorvexStrangers, RejectAutoAnswersAStrangerNoneAndKeepsTheKnown) {
  std::string dir = makeScratchDir("LorvexStrangers");
  writeTextFile(dir + "/four.txt", fourPeopleList());
  const std::set<std::string> trained = {"ada", "boris", "chen", "dora"};
  ProgramRun off = lorvex({"--training", dir + "/four.txt", "--video", kDemoVideo});
  ProgramRun rejecting = lorvex({"--training", dir + "/four.txt", "--video", kDemoVideo, "--reject", "auto"});
  ProgramRun zero = lorvex({"--training", dir + "/four.txt", "--video", kDemoVideo, "--reject", "0"});
  ASSERT_EQ(rejecting.status, 0) << rejecting.out;
  Tally withoutRule = tallyAgainstTruth(off.out, trained), withRule = tallyAgainstTruth(rejecting.out, trained);
  ASSERT_GT(withoutRule.strangers, 10);
  EXPECT_EQ(withoutRule.strangersNone, 0);
  EXPECT_EQ(withRule.strangers, withoutRule.strangers);
  EXPECT_GE(withRule.strangersNone, withRule.strangers * 3 / 4);
  EXPECT_GE(withRule.knownRight, withoutRule.knownRight * 9 / 10);
  EXPECT_EQ(zero.out, everyFaceNone(off.out));  // every face scores above 0

}

// A model saved without a rule has nothing for auto to keep; a threshold it can
// take. --reject given with a saved model replaces the model's own rule: off
// names every face as the vote does, 0 rejects every face, a threshold beyond
// every face rejects none; without it the model's calibrated rule holds (and
// rejects the stranger in the clip, so a --reject that is ignored shows).
TEST(LorvexStrangers, ASavedModelTakesTheRejectGivenWithIt) {
  std::string dir = makeScratchDir("LorvexStrangers.Saved");
  writeTextFile(dir + "/four.txt", fourPeopleList());
  std::string clip = demoClip(dir, 3);  // 30 frames, 6 of them emil's
  ASSERT_FALSE(clip.empty());
  for (const char* rule : {"off", "auto"}) {
    ASSERT_EQ(lorvex({"--training", dir + "/four.txt", "--video", dir + "/none.avi", "--reject", rule,
                      "--save-model", dir + "/" + rule + ".yml"})
                  .status,
              1);  // the video is missing, but the model was saved before it was opened
  }
  ProgramRun autoOfPlain = lorvex({"--model", dir + "/off.yml", "--video", clip, "--reject", "auto"});
  EXPECT_EQ(autoOfPlain.status, 1);
  EXPECT_EQ(autoOfPlain.err, "Error: " + dir + "/off.yml was saved without a calibrated stranger rule; --reject auto "
                             "needs a model trained with it, or give a threshold\n");

  ProgramRun vote = lorvex({"--model", dir + "/off.yml", "--video", clip});
  ProgramRun calibrated = lorvex({"--model", dir + "/auto.yml", "--video", clip});
  ASSERT_EQ(vote.status, 0) << vote.out;
  ASSERT_EQ(calibrated.status, 0) << calibrated.out;
  ASSERT_NE(calibrated.out, vote.out);
  ASSERT_NE(calibrated.out, everyFaceNone(vote.out));
  struct Case {
    const char* model;
    const char* reject;
    std::string lines;
  } cases[] = {
      {"auto", "off", vote.out},
      {"auto", "1e9", vote.out},
      {"auto", "0", everyFaceNone(vote.out)},
      {"off", "0", everyFaceNone(vote.out)},
  };
  for (const Case& c : cases) {
    ProgramRun run = lorvex({"--model", dir + "/" + c.model + ".yml", "--video", clip, "--reject", c.reject});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, c.lines) << c.model << " --reject " << c.reject;
  }
}

// An output name already taken stops the run before any training, saying that
// --force replaces it, and the file there is left as it was.
TEST(LorvexOutputs, TakenOutputNamesStopTheRunBeforeTraining) {
  std::string dir = makeScratchDir("LorvexOutputs.Taken");
  const std::pair<const char*, const char*> outputs[] = {{"--save-model", ".yml"}, {"--annotate", ".avi"}, {"--sheet", ".png"}};
  for (const auto& [option, ending] : outputs) {
    writeTextFile(dir + "/taken" + ending, "keep");
    fs::create_symlink(dir + "/nowhere" + ending, dir + "/dangling" + ending);
    for (const char* name : {"taken", "dangling"}) {
      std::string path = dir + "/" + name + ending;
      ProgramRun run = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, option, path});
      EXPECT_EQ(run.status, 1) << option << " " << name;
      EXPECT_EQ(run.err, "Error: " + path + " exists already; give --force to replace it, or another name\n");
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(readAll(dir + "/taken" + ending), "keep");
    EXPECT_FALSE(fs::exists(dir + "/nowhere" + ending));
  }
}

TEST(LorvexOutputs, AnnotatedVideoFramesAndSheetShowTheRun) {
  std::string dir = makeScratchDir("LorvexOutputs.Pictures");
  std::string clip = demoClip(dir, 3);  // 30 frames at 2 fps
  ASSERT_FALSE(clip.empty());
  ProgramRun plain = lorvex({"--training", kDemoTrainingList, "--video", clip});
  ProgramRun pictured = lorvex({"--training", kDemoTrainingList, "--video", clip, "--annotate", dir + "/out.avi",
                                "--annotate", dir + "/frames/", "--sheet", dir + "/sheet.png"});
  ASSERT_EQ(pictured.status, 0) << pictured.out << pictured.err;
  EXPECT_EQ(pictured.out, plain.out);  // pictures change no line

  // The last --annotate wins: PNG frames, exactly one per frame with faces.
  EXPECT_FALSE(fs::exists(dir + "/out.avi"));
  size_t pngs = 0;
  for (const auto& entry : fs::directory_iterator(dir + "/frames")) {
    cv::Mat png = cv::imread(entry.path().string(), cv::IMREAD_COLOR);
    EXPECT_EQ(png.size(), cv::Size(640, 480)) << entry.path();
    pngs++;
  }
  EXPECT_EQ(static_cast<int>(pngs), framesWithFaces(plain.out));

  ProgramRun video = lorvex({"--training", kDemoTrainingList, "--video", clip, "--annotate", dir + "/out.avi"});
  ASSERT_EQ(video.status, 0) << video.out;
  cv::VideoCapture annotated(dir + "/out.avi"), source(clip);
  ASSERT_TRUE(annotated.isOpened());
  EXPECT_EQ(annotated.get(cv::CAP_PROP_FPS), 2.0);
  int frames = 0, changed = 0;
  for (cv::Mat a, s; annotated.read(a) && source.read(s); frames++) {
    ASSERT_EQ(a.size(), s.size());
    cv::Mat difference;
    cv::absdiff(a, s, difference);
    changed += cv::countNonZero(cv::Mat(difference.reshape(1) > 60)) > 500;  // circles and a name label
  }
  EXPECT_EQ(frames, 30);
  EXPECT_EQ(changed, framesWithFaces(plain.out));

  cv::Mat sheet = cv::imread(dir + "/sheet.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(sheet.empty());
  cv::Rect whole(0, 0, sheet.cols, sheet.rows);
  std::set<std::string> names = namesIn(plain.out);
  ASSERT_GE(names.size(), 3u);
  for (const std::string& name : names) EXPECT_TRUE(holds(sheet, whole, textPatch(name, sheetNameStyle()))) << name;
}

// A full disk does not stop the video writer, it only drops what it cannot
// write: under a file size limit (as a nearly full disk gives) the video comes
// out short, and the run says so and keeps no video.
TEST(LorvexOutputs, AnAnnotatedVideoCutShortIsAnErrorAndNotKept) {
  std::string dir = makeScratchDir("LorvexOutputs.Short");
  std::string clip = demoClip(dir, 3);  // 30 frames, about 13 KB each as MJPG
  ASSERT_FALSE(clip.empty());
  std::string out = dir + "/run.avi";
  // SIGXFSZ ignored: writes past the limit fail with EFBIG, as on a full disk.
  ProgramRun run = runProgram({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 200; exec \"$0\" \"$@\"", LORVEX_BIN,
                               "--training", kDemoTrainingList, "--video", clip, "--annotate", out},
                              LORVEX_BUILD_DIR, {}, 600);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
  EXPECT_EQ(last.rfind("Error: cannot write " + out + ": ", 0), 0u) << last;
  EXPECT_NE(last.find(" of 30 frames"), std::string::npos) << last;
  EXPECT_EQ(std::set<std::string>{"clip.avi"}, [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }());  // neither the video nor its temporary
}

// Three real faces a frame: each JSON record holds its own face, its rect around
// one of the faces placed in the frame (a different one for each record), and
// its nearestDistance as computed here from the model's projection and the
// training images themselves, not through the recognizer's own classifiers.
TEST(LorvexJsonlRecords, EachFaceOfAFrameHasItsOwnRectAndNearestDistance) {
  SKIP_WITHOUT_SHARED_DATA();
  std::string dir = makeScratchDir("LorvexJsonlRecords");
  OrlRun orl = writeOrlRun(dir);
  ProgramRun run = lorvex({"--training", orl.list, "--video", orl.video, "--format", "jsonl", "--save-model",
                           dir + "/m.yml"});
  ASSERT_EQ(run.status, 0) << run.err;
  TrainedRecognizer model;
  ASSERT_EQ(loadModel(dir + "/m.yml", model), "");
  const cv::Mat& mean = model.trainingSet->setMean;
  const cv::Mat& wopt = model.trainingSet->Wopt;
  auto project = [&](const cv::Mat& bgr) {
    cv::Mat gray, x;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    gray.reshape(1, static_cast<int>(gray.total())).convertTo(x, CV_32F, 1.0 / 255);
    return cv::Mat(wopt.t() * (x - mean));
  };
  std::vector<cv::Mat> training;
  std::istringstream list(readAll(orl.list));
  for (std::string line; std::getline(list, line);) training.push_back(project(cv::imread(line.substr(line.find(' ') + 1))));

  std::map<int, std::vector<nlohmann::json>> byFrame;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json record = nlohmann::json::parse(line);
    if (record["type"] == "face") byFrame[record["frame"].get<int>()].push_back(record);
  }
  cv::VideoCapture video(orl.video);
  cv::Mat frame;
  int checked = 0, several = 0;
  for (int index = 0; video.read(frame); index++) {
    const std::vector<nlohmann::json>& records = byFrame[index];
    several += records.size() > 1;
    std::vector<cv::Rect> rects;
    for (const nlohmann::json& r : records) {
      rects.emplace_back(r["rect"]["x"].get<int>(), r["rect"]["y"].get<int>(), r["rect"]["width"].get<int>(),
                         r["rect"]["height"].get<int>());
    }
    // composeFrame puts 92 x 112 faces at 2x from x = 40, 16 px apart: which slot holds each rect's centre.
    std::set<int> slots;
    for (const cv::Rect& rect : rects) slots.insert((rect.x + rect.width / 2 - 40) / (184 + 16));
    EXPECT_EQ(slots.size(), rects.size()) << "frame " << index;
    std::vector<cv::Mat> crops = markAndCrop(frame, rects);
    for (std::size_t i = 0; i < records.size(); i++) {
      cv::Mat face = project(crops[i]);
      double nearest = std::numeric_limits<double>::infinity();
      for (const cv::Mat& sample : training) nearest = std::min(nearest, cv::norm(face, sample, cv::NORM_L2));
      EXPECT_NEAR(records[i]["nearestDistance"].get<double>(), nearest, 1e-3 * nearest + 1e-6)
          << "frame " << index << " face " << i;
      checked++;
    }
  }
  EXPECT_GE(several, 10);
  EXPECT_GE(checked, 30);
}

// Every worker count prints the designed bytes: the same names in the same
// order, on the synthetic demo and on real faces (with training failures).
TEST(LorvexThreads, AnyWorkerCountPrintsTheSingleThreadedLinesOnTheDemo) {
  ProgramRun designed = lorvex({"--training", kDemoTrainingList});
  ASSERT_EQ(designed.status, 0);
  for (const char* threads : {"3", "0"}) {
    ProgramRun run = lorvex({"--training", kDemoTrainingList, "--threads", threads});
    EXPECT_EQ(run.out, designed.out) << threads;
  }
}

TEST(LorvexThreads, AnyWorkerCountPrintsTheSingleThreadedLinesOnRealFaces) {
  SKIP_WITHOUT_SHARED_DATA();
  std::string dir = makeScratchDir("LorvexThreads.Orl");
  OrlRun orl = writeOrlRun(dir);
  std::string list = readAll(orl.list);
  list += "s9 " + list.substr(list.find(' ') + 1, list.find('\n') - list.find(' '));  // one face: failing machines
  writeTextFile(orl.list, list);
  ProgramRun one = lorvex({"--training", orl.list, "--video", orl.video, "--threads", "1", "--allow-untrained"});
  ASSERT_EQ(one.status, 0) << one.out;
  EXPECT_NE(one.out.find("error\n"), std::string::npos);
  EXPECT_GT(namesIn(one.out).size(), 3u);
  for (const char* threads : {"2", "7", "15"}) {
    ProgramRun many = lorvex({"--training", orl.list, "--video", orl.video, "--threads", threads, "--allow-untrained"});
    EXPECT_EQ(many.out, one.out) << threads;
  }
}
