// The synthetic demo data that the build draws: lists, faces, video and the
// video's list of who is in each frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "common/cascade_lookup.hpp"
#include "recognizer/face_detect.hpp"
#include "tests/run_program.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kDemoDir = LORVEX_DEMO_DATA_DIR;
const std::string kGenerator = std::string(LORVEX_BUILD_DIR) + "/make_demo_data";

struct ListEntry {
  std::string label, path;
};

// Splits at the first space only, so a path may hold spaces but a label may not: "s1 /a b/1.png"
// gives label "s1" and path "/a b/1.png". A line without a space becomes a label with an empty
// path, and a file that cannot be opened gives an empty list.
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
    // The index must equal the count of frames read so far, so the file has to list frames from 0
    // upwards without gaps; otherwise truth[i] would not be frame i.
    EXPECT_EQ(index, frames.size()) << line;
    std::vector<std::string> names;
    // A frame with nobody in it has just its index and still gets an empty entry, which keeps
    // later frames in place.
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

// Binary mode keeps line ends as they are for byte comparison. A file that cannot be opened reads
// as an empty string, so a missing counterpart of a non-empty file shows up as a difference.
std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
      // Searches the middle of the top edge; one strongly blue pixel is enough because the maximum
      // is kept.
      for (int y = 0; y < 2; y++) {
        for (int x = 15; x < 25; x++) {
          cv::Vec3b p = image.at<cv::Vec3b>(y, x);
          // OpenCV stores BGR, so p[0] is blue and p[2] red. The bytes are widened to int, so the
          // difference may be negative; gray gives 0, pure blue 255.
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
  // Kept in list order, so trainingFaces[i] belongs to training[i] and the winning index finds its
  // label.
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
    // Guards truth[frames] below: a video longer than its truth file ends the test here instead of
    // reading past the vector.
    ASSERT_LT(static_cast<size_t>(frames), truth.size());
    EXPECT_EQ(frame.size(), cv::Size(640, 480));
    if (frames % 3 != 0) continue;
    sampled++;
    withPeople += !truth[frames].empty();
    matched += findFaces(frame, cascade).size() == truth[frames].size();
  }
  EXPECT_EQ(static_cast<size_t>(frames), truth.size());
  EXPECT_GE(frames, 60);
  // Empty frames match a detector that finds nothing, so more than half of the sampled ones must
  // show someone.
  EXPECT_GT(withPeople, sampled / 2);
  // Integer arithmetic rounds the bound down: of 20 samples 18 must match, of 25 samples 22.
  EXPECT_GE(matched, sampled * 9 / 10) << matched << " of " << sampled << " sampled frames";
}

// The demo's point: lorvex, trained on the demo faces, names the people of the
// video. Each "done detecting." opens a frame; its "Detected:" names are scored
// against the names in that frame, in any order (the detector's order is not
// left to right).
TEST(DemoData, LorvexNamesTheVideosPeople) {
  if (std::string(LORVEX_DATA_DIR) != kDemoDir) GTEST_SKIP() << "lorvex is built over another data directory";
  std::vector<std::vector<std::string>> truth = readTruth(kDemoDir + "/test3_truth.txt");
  ProgramRun run = runProgram({LORVEX_BIN}, LORVEX_BUILD_DIR);
  ASSERT_EQ(run.status, 0) << run.out;
  std::vector<std::vector<std::string>> named;
  std::istringstream out(run.out);
  const std::string detected = "Detected: ";
  for (std::string line; std::getline(out, line);) {
    if (line == "done detecting.") named.emplace_back();
    // rfind at position 0 tests for the prefix. Names printed before the first "done detecting."
    // belong to no frame and are dropped, which also keeps back() off an empty vector.
    if (line.rfind(detected, 0) == 0 && !named.empty()) named.back().push_back(line.substr(detected.size()));
  }
  ASSERT_EQ(named.size(), truth.size());
  int faces = 0, found = 0, right = 0;
  for (size_t i = 0; i < truth.size(); i++) {
    faces += static_cast<int>(truth[i].size());
    // Capped at the true count, so surplus names cannot make up for faces missed in another frame:
    // 3 names for 2 people add 2.
    found += static_cast<int>(std::min(named[i].size(), truth[i].size()));
    for (const std::string& name : named[i]) {
      right += std::count(truth[i].begin(), truth[i].end(), name) > 0;
    }
    EXPECT_LE(named[i].size(), truth[i].size()) << "frame " << i;
  }
  EXPECT_GE(found, faces * 9 / 10) << found << " of " << faces << " faces detected";
  // Measured against the faces found, not all faces, so a missed face weighs on detection alone.
  // With 100 faces, 90 found and 81 named right just pass.
  EXPECT_GE(right, found * 9 / 10) << right << " of " << found << " named right";
}

TEST(DemoData, GeneratorIsDeterministic) {
  std::string first = makeScratchDir("DemoDataFirst"), second = makeScratchDir("DemoDataSecond");
  ASSERT_EQ(runProgram({kGenerator, first}, LORVEX_BUILD_DIR).status, 0);
  ASSERT_EQ(runProgram({kGenerator, second}, LORVEX_BUILD_DIR).status, 0);
  int images = 0;
  for (const auto& entry : fs::recursive_directory_iterator(first)) {
    if (entry.path().extension() != ".png") continue;
    images++;
    // The same place under the other run's directory: first/x/1.png is compared with
    // second/x/1.png.
    fs::path other = fs::path(second) / fs::relative(entry.path(), first);
    EXPECT_EQ(readBytes(entry.path()), readBytes(other)) << other;
  }
  // As many as the 25 training and 15 test crops; it also fails if the walk met no images, when
  // nothing would have been compared.
  EXPECT_EQ(images, 40);
  EXPECT_EQ(readBytes(first + "/test3_truth.txt"), readBytes(second + "/test3_truth.txt"));
  // The lists differ only in the directory they name.
  std::vector<ListEntry> a = readList(first + "/testImages3.txt"), b = readList(second + "/testImages3.txt");
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    EXPECT_EQ(a[i].label, b[i].label);
    EXPECT_EQ(fs::relative(a[i].path, first), fs::relative(b[i].path, second));
  }
}

TEST(DemoData, GeneratorRejectsBadOutputDirectory) {
  std::string dir = makeScratchDir("DemoDataBad");
  writeTextFile(dir + "/file", "not a directory");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // No argument and two arguments end with status 2; a single directory that cannot be created, as
  // its parent is a plain file, ends with 1.
  for (const Case& c : {Case{{}, 2}, Case{{dir, dir}, 2}, Case{{dir + "/file/sub"}, 1}}) {
    std::vector<std::string> argv = {kGenerator};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramRun run = runProgram(argv, LORVEX_BUILD_DIR);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  }
}
