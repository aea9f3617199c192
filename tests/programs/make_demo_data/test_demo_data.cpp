// The synthetic demo data that the build draws: lists, faces, video and the
// video's list of who is in each frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "recognizer/core/face_detect.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kDemoDir = LORVEX_DEMO_DATA_DIR;
const std::string kGenerator = std::string(LORVEX_BUILD_DIR) + "/make_demo_data";

struct ListEntry {
  std::string label, path;
};

std::vector<ListEntry> readList(const std::string& path) {
  std::vector<ListEntry> entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t space = line.find(' ');
    entries.push_back({line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
  }
  return entries;
}

// Frame index -> names in the frame, from test3_truth.txt.
std::vector<std::vector<std::string>> readTruth(const std::string& path) {
  std::vector<std::vector<std::string>> frames;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    size_t index = 0;
    fields >> index;
    EXPECT_EQ(index, frames.size()) << line;
    std::vector<std::string> names;
    for (std::string name; fields >> name;) names.push_back(name);
    frames.push_back(names);
  }
  return frames;
}

cv::Mat grayFloat(const std::string& path) {
  cv::Mat gray = cv::imread(path, cv::IMREAD_GRAYSCALE), f;
  gray.convertTo(f, CV_32F);
  return f;
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The set mean's first pixel from the training faces' own first pixels: gray
// 0.114 B + 0.587 G + 0.299 R, each to within the conversion's rounding.
double expectedSetAverage(const std::vector<ListEntry>& training) {
  std::map<std::string, std::pair<double, int>> perLabel;  // sum, count
  for (const ListEntry& e : training) {
    cv::Vec3b p = cv::imread(e.path, cv::IMREAD_COLOR).at<cv::Vec3b>(0, 0);
    auto& [sum, count] = perLabel[e.label];
    sum += (0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]) / 255.0;
    count++;
  }
  double sumOfMeans = 0;
  for (const auto& [label, sumAndCount] : perLabel) sumOfMeans += sumAndCount.first / sumAndCount.second;
  return sumOfMeans / static_cast<double>(perLabel.size());
}

}  // namespace

TEST(DemoData, ListsNameReadable40x40CropsOfFivePeople) {
  struct Case {
    const char* list;
    size_t lines;
    int perPerson;
  };
  for (const Case& c : {Case{"trainingSet_5subjects_5samples.txt", 25, 5}, Case{"testImages3.txt", 15, 3}}) {
    SCOPED_TRACE(c.list);
    std::vector<ListEntry> entries = readList(kDemoDir + "/" + c.list);
    ASSERT_EQ(entries.size(), c.lines);
    std::map<std::string, int> perLabel;
    for (const ListEntry& e : entries) {
      perLabel[e.label]++;
      EXPECT_TRUE(fs::path(e.path).is_absolute()) << e.path;
      cv::Mat image = cv::imread(e.path, cv::IMREAD_COLOR);
      ASSERT_FALSE(image.empty()) << e.path;
      EXPECT_EQ(image.size(), cv::Size(40, 40)) << e.path;
      // The recognizer's blue marker circle touches the top of every crop.
      int blueOverRed = -255;
      for (int y = 0; y < 2; y++) {
        for (int x = 15; x < 25; x++) {
          cv::Vec3b p = image.at<cv::Vec3b>(y, x);
          blueOverRed = std::max(blueOverRed, p[0] - p[2]);
        }
      }
      EXPECT_GT(blueOverRed, 120) << e.path;
    }
    EXPECT_EQ(perLabel.size(), 5u);
    for (const auto& [label, count] : perLabel) EXPECT_EQ(count, c.perPerson) << label;
  }
}

// Each test crop lies nearest to a training crop of the same person, so the
// people really are told apart by their faces, not by chance.
TEST(DemoData, TestCropsAreNearestToTheirOwnPerson) {
  std::vector<ListEntry> training = readList(kDemoDir + "/trainingSet_5subjects_5samples.txt");
  std::vector<cv::Mat> trainingFaces;
  for (const ListEntry& e : training) trainingFaces.push_back(grayFloat(e.path));
  for (const ListEntry& e : readList(kDemoDir + "/testImages3.txt")) {
    cv::Mat face = grayFloat(e.path);
    size_t best = 0;
    for (size_t i = 1; i < trainingFaces.size(); i++) {
      if (cv::norm(face, trainingFaces[i]) < cv::norm(face, trainingFaces[best])) best = i;
    }
    EXPECT_EQ(training[best].label, e.label) << e.path;
  }
}

TEST(DemoData, VideoShowsTheTruthsPeopleToTheRecognizersDetector) {
  std::vector<std::vector<std::string>> truth = readTruth(kDemoDir + "/test3_truth.txt");
  cv::VideoCapture capture(kDemoDir + "/test3.MOV");
  ASSERT_TRUE(capture.isOpened());
  cv::CascadeClassifier cascade(cascadePath("haarcascade_frontalface_alt.xml"));
  ASSERT_FALSE(cascade.empty());
  int frames = 0, sampled = 0, matched = 0, withPeople = 0;
  for (cv::Mat frame; capture.read(frame); frames++) {
    ASSERT_LT(static_cast<size_t>(frames), truth.size());
    EXPECT_EQ(frame.size(), cv::Size(640, 480));
    if (frames % 3 != 0) continue;
    sampled++;
    withPeople += !truth[frames].empty();
    matched += findFaces(frame, cascade).size() == truth[frames].size();
  }
  EXPECT_EQ(static_cast<size_t>(frames), truth.size());
  EXPECT_GE(frames, 60);
  EXPECT_GT(withPeople, sampled / 2);
  EXPECT_GE(matched, sampled * 9 / 10) << matched << " of " << sampled << " sampled frames";
}

// The demo's point, in one run of the real lorvex over the demo data: it prints
// its documented layout (the set average, any "error" lines of training, then
// per video frame "done detecting." and one "Detected:" block per face) and
// names the people of the video. Each frame's names are scored against the
// names in that frame, in any order (the detector's order is not left to right).
TEST(DemoData, LorvexPrintsItsLayoutAndNamesTheVideosPeople) {
  if (std::string(LORVEX_DATA_DIR) != kDemoDir) GTEST_SKIP() << "lorvex is built over another data directory";
  std::vector<std::vector<std::string>> truth = readTruth(kDemoDir + "/test3_truth.txt");
  std::vector<ListEntry> training = readList(kDemoDir + "/trainingSet_5subjects_5samples.txt");
  std::set<std::string> names = {"none"};
  for (const ListEntry& e : training) names.insert(e.label);
  ProgramRun run = runProgram({LORVEX_BIN}, LORVEX_BUILD_DIR);
  ASSERT_EQ(run.status, 0) << run.out;

  std::istringstream out(run.out);
  std::string line;
  ASSERT_TRUE(std::getline(out, line));
  ASSERT_TRUE(std::regex_match(line, std::regex("[0-9]\\.[0-9]{6}"))) << line;
  EXPECT_NEAR(std::stod(line), expectedSetAverage(training), 1 / 255.0) << line;
  while (out.peek() == 'e' && std::getline(out, line)) EXPECT_EQ(line, "error");

  std::vector<std::vector<std::string>> named;
  const std::string detected = "Detected: ";
  while (std::getline(out, line)) {
    if (line == "done detecting.") {
      named.emplace_back();
      continue;
    }
    ASSERT_EQ(line.rfind(detected, 0), 0u) << line;
    ASSERT_FALSE(named.empty()) << "a name before the first frame";
    std::string name = line.substr(detected.size());
    EXPECT_TRUE(names.count(name)) << line;
    named.back().push_back(name);
    std::string empty;
    ASSERT_TRUE(std::getline(out, empty));
    EXPECT_EQ(empty, "") << "after " << line;
  }
  EXPECT_TRUE(!run.out.empty() && run.out.back() == '\n');

  ASSERT_EQ(named.size(), truth.size());
  int faces = 0, found = 0, right = 0;
  for (size_t i = 0; i < truth.size(); i++) {
    faces += static_cast<int>(truth[i].size());
    found += static_cast<int>(std::min(named[i].size(), truth[i].size()));
    for (const std::string& name : named[i]) {
      right += std::count(truth[i].begin(), truth[i].end(), name) > 0;
    }
    EXPECT_LE(named[i].size(), truth[i].size()) << "frame " << i;
  }
  EXPECT_GE(found, faces * 9 / 10) << found << " of " << faces << " faces detected";
  EXPECT_GE(right, found * 9 / 10) << right << " of " << found << " named right";
}

// One run of the generator writes what the build wrote into its demo data: the
// same images and truth, and lists that differ only in the directory they name.
TEST(DemoData, GeneratorWritesWhatTheBuildWrote) {
  std::string dir = makeScratchDir("DemoDataAgain");
  ASSERT_EQ(runProgram({kGenerator, dir}, LORVEX_BUILD_DIR).status, 0);
  int images = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".png") continue;
    images++;
    fs::path built = fs::path(kDemoDir) / fs::relative(entry.path(), dir);
    EXPECT_EQ(readBytes(entry.path()), readBytes(built)) << built;
  }
  EXPECT_EQ(images, 40);
  EXPECT_EQ(readBytes(dir + "/test3_truth.txt"), readBytes(kDemoDir + "/test3_truth.txt"));
  for (const char* list : {"trainingSet_5subjects_5samples.txt", "testImages3.txt"}) {
    std::vector<ListEntry> again = readList(dir + "/" + list), built = readList(kDemoDir + "/" + list);
    ASSERT_EQ(again.size(), built.size()) << list;
    for (size_t i = 0; i < again.size(); i++) {
      EXPECT_EQ(again[i].label, built[i].label) << list;
      EXPECT_EQ(fs::relative(again[i].path, dir), fs::relative(built[i].path, kDemoDir)) << list;
    }
  }
}

TEST(DemoData, GeneratorRejectsBadOutputDirectory) {
  std::string dir = makeScratchDir("DemoDataBad");
  writeTextFile(dir + "/file", "not a directory");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c : {Case{{}, 2}, Case{{dir, dir}, 2}, Case{{dir + "/file/sub"}, 1}}) {
    std::vector<std::string> argv = {kGenerator};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramRun run = runProgram(argv, LORVEX_BUILD_DIR);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  }
}
