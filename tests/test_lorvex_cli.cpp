#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "common/cascade_lookup.hpp"
#include "recognizer/face_detect.hpp"
#include "recognizer/image_set.hpp"
#include "tests/lorvex_data.hpp"
#include "tests/shared_data.hpp"

TEST(LorvexCli, UnopenableListsAreReportedWithStatus1) {
  resetTestData();
  ProgramRun run = runLorvexOnTestData();
  EXPECT_EQ(run.out, "Error: unable to open " + kTrainingList + " \n");  // training list is tested first
  EXPECT_EQ(run.status, 1);

  writeTextFile(kTrainingList, "p " + writeFlatImage("a.png", 0) + "\n");
  run = runLorvexOnTestData();
  EXPECT_EQ(run.out, "Error: unable to open " + kTestList + " \n");
  EXPECT_EQ(run.status, 1);
}

TEST(LorvexCli, BadTrainingInputStopsBeforeNumericWork) {
  struct Case {
    std::string list, expected;
  } cases[] = {
      {"p a.png\n", "Error: " + kTrainingList + ":1: cannot read image \"a.png\"\n"},
      {"", "Error: " + kTrainingList + ": no training samples\n"},
      {"p @a\np @a\np @a\n", "Error: the training set needs at least 2 people, found 3 images of 1 person\n"},
  };
  for (const Case& c : cases) {
    resetTestData();
    std::string image = writeFlatImage("a.png", 0);
    std::string list = c.list;
    for (size_t at; (at = list.find("@a")) != std::string::npos;) list.replace(at, 2, image);
    writeTextFile(kTrainingList, list);
    writeTextFile(kTestList, "");
    ProgramRun run = runLorvexOnTestData();
    EXPECT_EQ(run.out, c.expected) << c.list;
    EXPECT_EQ(run.status, 1) << c.list;
  }
}

// --- Training, then the frame loop -------------------------------------------

namespace {

const std::vector<std::string> kPeople = {"alice", "bob", "carol"};

// ORL people at 2x side by side on a black 640 x 480 frame, where the cascade
// finds every one of them. Each face is (ORL person, image).
cv::Mat orlFrame(const std::vector<std::pair<int, int>>& faces) {
  cv::Mat frame = cv::Mat::zeros(480, 640, CV_8UC3);
  int x = 20;
  for (auto [person, image] : faces) {
    std::string file = std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces/s" + std::to_string(person) + "/" +
                       std::to_string(image) + ".pgm";
    cv::Mat gray = cv::imread(file, cv::IMREAD_GRAYSCALE), big, colour;
    cv::resize(gray, big, cv::Size(), 2, 2, cv::INTER_LINEAR);
    cv::cvtColor(big, colour, cv::COLOR_GRAY2BGR);
    colour.copyTo(frame(cv::Rect(x, 120, colour.cols, colour.rows)));
    x += colour.cols + 16;
  }
  return frame;
}

cv::CascadeClassifier faceCascade() {
  cv::CascadeClassifier cascade;
  cascade.load(cascadePath("haarcascade_frontalface_alt.xml"));
  return cascade;
}

// Training list and test list of three ORL people, four images each, every face
// cut from its frame the way lorvex cuts it. Returns the set average line.
std::string writeOrlTrainingData() {
  resetTestData();
  cv::CascadeClassifier cascade = faceCascade();
  ImageSet expected("expected");
  std::string list;
  testing::internal::CaptureStdout();
  for (size_t p = 0; p < kPeople.size(); p++) {
    for (int image = 1; image <= 4; image++) {
      cv::Mat frame = orlFrame({{static_cast<int>(p) + 1, image}});
      std::vector<cv::Mat> crops = detectAndDraw(frame, cascade);
      std::string path = kTestDataDir + "/" + kPeople[p] + std::to_string(image) + ".png";
      if (!crops.empty()) cv::imwrite(path, crops[0]);
      list += kPeople[p] + " " + path + "\n";
      expected.addInstance(kPeople[p], path);
    }
  }
  testing::internal::GetCapturedStdout();
  writeTextFile(kTrainingList, list);
  writeTextFile(kTestList, "");
  testing::internal::CaptureStdout();
  expected.computeSetAverage();
  return testing::internal::GetCapturedStdout();
}

// MJPG in an AVI container, which stays readable with no frames at all (a MOV
// container without frames does not); the reader goes by the contents, not the name.
void writeVideo(const std::vector<cv::Mat>& frames) {
  std::string avi = kVideo + ".avi";
  {
    cv::VideoWriter writer(avi, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(640, 480));
    ASSERT_TRUE(writer.isOpened());
    for (const cv::Mat& frame : frames) writer.write(frame);
  }
  std::filesystem::rename(avi, kVideo);
}

// The faces the detector finds in each frame of the video as lorvex reads it.
std::vector<size_t> facesPerFrame() {
  cv::CascadeClassifier cascade = faceCascade();
  cv::VideoCapture capture(kVideo);
  std::vector<size_t> counts;
  for (cv::Mat frame; capture.read(frame);) counts.push_back(findFaces(frame, cascade).size());
  return counts;
}

// Splits a run's output after the training part: the set average line and any
// "error" lines of failed SVM trainings.
std::pair<std::string, std::string> splitTrainingOutput(const std::string& out) {
  size_t end = out.find('\n');
  if (end == std::string::npos) return {out, ""};
  end++;
  while (out.compare(end, 6, "error\n") == 0) end += 6;
  return {out.substr(0, end), out.substr(end)};
}

}  // namespace

TEST(LorvexCli, VideoWithoutFramesEndsAfterTraining) {
  SKIP_WITHOUT_SHARED_DATA();
  std::string average = writeOrlTrainingData();
  writeVideo({});
  ProgramRun run = runLorvexOnTestData();
  auto [training, rest] = splitTrainingOutput(run.out);
  EXPECT_EQ(training.substr(0, average.size()), average);
  EXPECT_EQ(rest, "");
  EXPECT_EQ(run.status, 0);
}

TEST(LorvexCli, UnopenableVideoIsReportedAfterTraining) {
  SKIP_WITHOUT_SHARED_DATA();
  std::string average = writeOrlTrainingData();
  for (const char* contents : {static_cast<const char*>(nullptr), "", "not a video"}) {
    std::filesystem::remove(kVideo);
    if (contents) writeTextFile(kVideo, contents);
    ProgramRun run = runLorvexOnTestData();
    auto [training, rest] = splitTrainingOutput(run.out);
    std::string what = contents ? "\"" + std::string(contents) + "\"" : "missing";
    EXPECT_EQ(training.substr(0, average.size()), average) << what;
    EXPECT_EQ(rest, "Error: unable to open video " + kVideo + "\n") << what;
    EXPECT_EQ(run.status, 1) << what;
  }
}

TEST(LorvexCli, UnloadableCascadeIsReportedAfterTraining) {
  SKIP_WITHOUT_SHARED_DATA();
  std::string average = writeOrlTrainingData();
  writeVideo({orlFrame({{1, 5}})});
  std::string workDir = makeScratchDir("bad-cascade");
  for (const char* contents : {"", "<?xml version=\"1.0\"?>\n<opencv_storage><cascade>garbage",
                               "<?xml version=\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n"}) {
    writeTextFile(workDir + "/haarcascade_frontalface_alt.xml", contents);
    ProgramRun run = runLorvexOnTestData(workDir);
    auto [training, rest] = splitTrainingOutput(run.out);
    EXPECT_EQ(training.substr(0, average.size()), average) << contents;
    EXPECT_EQ(rest, "Error: unable to load face cascade haarcascade_frontalface_alt.xml\n") << contents;
    EXPECT_EQ(run.status, 1) << contents;
  }
}

TEST(LorvexCli, EachFrameSaysDoneThenNamesItsFacesInOrder) {
  SKIP_WITHOUT_SHARED_DATA();
  std::string average = writeOrlTrainingData();
  writeVideo({orlFrame({}), orlFrame({{1, 5}}), orlFrame({{2, 6}, {3, 7}, {1, 8}}), orlFrame({})});
  std::vector<size_t> faces = facesPerFrame();
  ASSERT_EQ(faces.size(), 4u);
  EXPECT_EQ(faces[0], 0u);
  EXPECT_GE(faces[1], 1u);
  EXPECT_GE(faces[2], 3u);

  ProgramRun run = runLorvexOnTestData();
  EXPECT_EQ(run.status, 0);
  auto [training, rest] = splitTrainingOutput(run.out);
  EXPECT_EQ(training.substr(0, average.size()), average);
  std::string layout;
  for (size_t count : faces) {
    layout += "done detecting\\.\n";
    for (size_t i = 0; i < count; i++) layout += "Detected: (alice|bob|carol|none)\n\n";
  }
  EXPECT_TRUE(std::regex_match(rest, std::regex(layout))) << rest;
}

// The real lorvex on the demo data prints exactly its documented layout: the set
// average, any "error" lines of training, then one block per video frame. (Whether
// the names are right is scored against the demo's ground truth in test_demo_data.)
TEST(LorvexDemo, OutputFollowsTheLayoutFrameByFrame) {
  if (std::string(LORVEX_DATA_DIR) != LORVEX_DEMO_DATA_DIR) GTEST_SKIP() << "lorvex is built over other data";
  std::ifstream truthFile(std::string(LORVEX_DEMO_DATA_DIR) + "/test3_truth.txt");
  ASSERT_TRUE(truthFile.is_open());
  size_t frames = 0;
  for (std::string line; std::getline(truthFile, line);) frames++;
  std::set<std::string> names = {"none"};
  std::ifstream list(std::string(LORVEX_DEMO_DATA_DIR) + "/trainingSet_5subjects_5samples.txt");
  for (std::string line; std::getline(list, line);) names.insert(line.substr(0, line.find(' ')));

  ProgramRun run = runProgram({LORVEX_BIN}, LORVEX_BUILD_DIR);
  EXPECT_EQ(run.status, 0);
  auto [training, rest] = splitTrainingOutput(run.out);
  EXPECT_TRUE(std::regex_match(training, std::regex("-?[0-9]+\\.[0-9]{6}\n(error\n)*"))) << training;
  size_t blocks = 0, detected = 0;
  std::istringstream out(rest);
  for (std::string line; std::getline(out, line);) {
    if (line == "done detecting.") {
      blocks++;
      continue;
    }
    ASSERT_EQ(line.rfind("Detected: ", 0), 0u) << line;
    ASSERT_GE(blocks, 1u) << "a name before the first frame";
    EXPECT_TRUE(names.count(line.substr(10))) << line;
    std::string empty;
    ASSERT_TRUE(std::getline(out, empty));
    EXPECT_EQ(empty, "") << "after " << line;
    detected++;
  }
  EXPECT_EQ(blocks, frames);
  EXPECT_GT(detected, 0u);
  EXPECT_TRUE(!rest.empty() && rest.back() == '\n');
}
