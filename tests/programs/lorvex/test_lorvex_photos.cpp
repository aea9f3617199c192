// lorvex --images: the faces of still photos named one line a face, in the
// photos' sorted order, on folders of drawn photos of the demo people (mixed
// sizes and formats, a photo without a face, one with two people, a file that
// is no image, a hidden folder); the records' rects in the photo's own pixels;
// the sheet and the report of the photos; and the options that do not go with
// photos.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "testing/demo_clips.hpp"
#include "testing/encoded_images.hpp"
#include "testing/photo_folders.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

ProgramRun lorvex(std::vector<std::string> args, const std::string& workDir = LORVEX_BUILD_DIR) {
  args.insert(args.begin(), LORVEX_BIN);
  args.push_back("--progress=false");
  return runProgram(args, workDir, {}, 600);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Training photos (seed 16) and other photos of the same people to name (seed
// 23), in a folder of the test's own (tests run side by side).
struct PhotoSets {
  std::string people, stills;
};

const PhotoSets& photoSets() {
  static const PhotoSets sets = [] {
    std::string dir = makeScratchDir(std::string("LorvexImages.") +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    PhotoSets made{dir + "/people", dir + "/stills"};
    PhotoFolderPlan training;
    training.oddPhotos = false;
    PhotoFolderPlan stills;
    stills.photosEach = 2;
    stills.seed = 23;
    if (!writeDemoPhotoFolder(made.people, training).empty() || !writeDemoPhotoFolder(made.stills, stills).empty()) {
      return PhotoSets{};
    }
    writeTextFile(made.stills + "/notes.txt", "not a photo\n");
    writeTextFile(made.stills + "/.hidden.png", "hidden\n");
    // A hidden folder (a viewer's thumbnails) holds a real face; it is passed over whole.
    fs::create_directories(made.stills + "/.thumbnails");
    fs::copy_file(made.stills + "/ada/photo1.png", made.stills + "/.thumbnails/photo1.png");
    return made;
  }();
  return sets;
}

}  // namespace

TEST(LorvexImages, EachFaceOfEachPhotoIsOneLineInSortedOrderOnAnyThreads) {
  const PhotoSets& sets = photoSets();
  ASSERT_FALSE(sets.people.empty());
  ProgramRun run = lorvex({"--training", sets.people, "--features", "pixels", "--images", sets.stills});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = linesOf(run.out);
  // 5 people x 2 photos, and the photo of two; the empty wall gives none.
  ASSERT_EQ(lines.size(), 12u) << run.out;
  std::vector<std::string> files;
  std::map<std::string, std::vector<std::string>> namesOf;
  for (const std::string& line : lines) {
    size_t first = line.find(','), last = line.rfind(',');
    ASSERT_NE(first, last) << line;
    std::string file = line.substr(0, first), name = line.substr(first + 1, last - first - 1);
    if (line[0] == '"') {  // "with chen.png" holds no comma, so no file needs quoting here
      ADD_FAILURE() << line;
      continue;
    }
    EXPECT_GT(std::stod(line.substr(last + 1)), 0) << line;
    if (files.empty() || files.back() != file) files.push_back(file);
    namesOf[file].push_back(name);
  }
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
  for (const auto& [file, names] : namesOf) {
    std::string folder = fs::path(file).parent_path().filename().string();
    if (fs::path(file).filename() == "with chen.png") {
      EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()), (std::multiset<std::string>{"boris", "chen"}));
    } else {
      EXPECT_EQ(names, std::vector<std::string>{folder}) << file;
    }
  }
  // Standard output holds the lines alone; what else there is to say goes to standard error.
  EXPECT_NE(run.err.find(sets.stills + "/ada/empty wall.png: no face found\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(sets.stills + ": 1 file that OpenCV does not read as images passed over\n"),
            std::string::npos) << run.err;

  ProgramRun threaded = lorvex({"--training", sets.people, "--features", "pixels", "--images", sets.stills,
                                "--threads", "4"});
  ASSERT_EQ(threaded.status, 0) << threaded.err;
  EXPECT_EQ(threaded.out, run.out);

  // Files and folders given one by one are named in the order given.
  ProgramRun some = lorvex({"--training", sets.people, "--features", "pixels", "--images", sets.stills + "/emil",
                            "--images", sets.stills + "/ada/photo1.png"});
  ASSERT_EQ(some.status, 0) << some.err;
  std::vector<std::string> someLines = linesOf(some.out);
  ASSERT_EQ(someLines.size(), 3u) << some.out;
  EXPECT_EQ(someLines[2].rfind(sets.stills + "/ada/photo1.png,ada,", 0), 0u) << some.out;
}

// A photo to name is sized by its header as a training photo is: one that
// states more than 120 megapixels (a few bytes here) is passed over with its
// reason, never decoded, and the others are named.
TEST(LorvexImages, APhotoStatingAHugePictureIsPassedOverUndecoded) {
  const PhotoSets& sets = photoSets();
  ASSERT_FALSE(sets.people.empty());
  const std::string dir = fs::path(sets.people).parent_path().string() + "/bombs";
  fs::create_directories(dir);
  fs::copy_file(sets.stills + "/ada/photo1.png", dir + "/ada.png", fs::copy_options::overwrite_existing);
  writeTextFile(dir + "/bomb.webp", losslessWebpHeader(16383, 16383));
  ProgramRun run = lorvex({"--training", sets.people, "--features", "pixels", "--images", dir});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind(dir + "/ada.png,ada,", 0), 0u) << run.out;
  EXPECT_NE(run.err.find("lorvex: " + dir + "/bomb.webp: the photo is 16383 x 16383 pixels, more than the 120000000 a "
                         "photo may have; not decoded; passed over\n"),
            std::string::npos)
      << run.err;
}

TEST(LorvexImages, RecordsGiveEachFaceItsFileAndRectInThePhotosOwnPixels) {
  const PhotoSets& sets = photoSets();
  ASSERT_FALSE(sets.people.empty());
  ProgramRun run = lorvex({"--training", sets.people, "--features", "pixels", "--images", sets.stills, "--format", "jsonl"});
  ASSERT_EQ(run.status, 0) << run.err;
  int faces = 0, photos = 0;
  for (const std::string& line : linesOf(run.out)) {
    nlohmann::json record = nlohmann::json::parse(line);
    if (record["type"] == "photo") {
      photos++;
      EXPECT_EQ(record["faces"], fs::path(record["file"].get<std::string>()).filename() == "with chen.png" ? 2
                                 : fs::path(record["file"].get<std::string>()).filename() == "empty wall.png" ? 0 : 1);
      continue;
    }
    if (record["type"] == "summary") {
      EXPECT_EQ(record["photos"], 12);
      EXPECT_EQ(record["faces"], 12);
      continue;
    }
    faces++;
    cv::Mat photo = cv::imread(record["file"].get<std::string>());
    ASSERT_FALSE(photo.empty()) << line;
    // The drawn faces lie well inside their photos, which are searched on a margin.
    const nlohmann::json& rect = record["rect"];
    cv::Rect box(rect["x"], rect["y"], rect["width"], rect["height"]);
    EXPECT_EQ(box & cv::Rect(0, 0, photo.cols, photo.rows), box) << line;
    EXPECT_FALSE(record.contains("timeMs")) << line;
  }
  EXPECT_EQ(faces, 12);
  EXPECT_EQ(photos, 12);

  ProgramRun csv = lorvex({"--training", sets.people, "--features", "pixels", "--images", sets.stills + "/boris",
                           "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::vector<std::string> rows = linesOf(csv.out);
  ASSERT_EQ(rows.size(), 5u) << csv.out;
  EXPECT_EQ(rows[0], "file,x,y,width,height,name,distance,score");
  EXPECT_EQ(rows[1].rfind(sets.stills + "/boris/photo1.", 0), 0u) << rows[1];
}

TEST(LorvexImages, TheSheetAndTheReportShowThePhotosFaces) {
  const PhotoSets& sets = photoSets();
  ASSERT_FALSE(sets.people.empty());
  std::string dir = makeScratchDir("LorvexImages.Pictures");
  ProgramRun run = lorvex({"--training", sets.people, "--features", "pixels", "--images", sets.stills, "--sheet",
                           dir + "/sheet.png", "--report", dir + "/report.html"});
  ASSERT_EQ(run.status, 0) << run.err;
  cv::Mat sheet = cv::imread(dir + "/sheet.png");
  EXPECT_FALSE(sheet.empty());
  std::string html = readAll(dir + "/report.html");
  for (const char* name : {"ada", "boris", "chen", "dora", "emil"}) {
    EXPECT_NE(html.find(std::string("data-name=\"") + name + "\""), std::string::npos) << name;
  }
  EXPECT_NE(html.find("empty wall.png</bdi></td><td>no face found"), std::string::npos);
  size_t rows = 0;
  for (size_t at = html.find("<tr><td><bdi>"); at != std::string::npos; at = html.find("<tr><td><bdi>", at + 1)) rows++;
  EXPECT_EQ(rows, 12u);
}

TEST(LorvexImages, OptionsThatFollowAVideoAndInputsThatAreNoPhotosAreRefused) {
  const PhotoSets& sets = photoSets();
  ASSERT_FALSE(sets.people.empty());
  std::string dir = makeScratchDir("LorvexImages.Refused");
  fs::create_directories(dir + "/empty");
  writeTextFile(dir + "/list.txt", "a b\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--video", kDemoVideo}, 2, "Error: --images and --video cannot be used together"},
      {{"--camera", "0"}, 2, "Error: --images and --camera cannot be used together"},
      {{"--tracks"}, 2, "Error: --tracks follows faces through a video; --images names each photo's faces alone"},
      {{"--name-by", "track"}, 2, "Error: --name-by follows faces through a video"},
      {{"--detect-every", "3"}, 2, "Error: --detect-every follows faces through a video"},
      {{"--annotate", dir + "/a.mp4"}, 2, "Error: --annotate is for videos; --images names photos"},
      {{"--timeline", dir + "/t.csv"}, 2, "Error: --timeline is for videos"},
      {{"--out-dir", dir + "/out"}, 2, "Error: --out-dir is for videos"},
      {{"--sheet", dir + "/s.png", "--sheet-by", "appearance"}, 2, "Error: --sheet-by appearance is for videos"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--training", sets.people, "--features", "pixels", "--images", sets.stills};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = lorvex(args);
    EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.err;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Without people to name them by, and paths that hold no photo: one line each.
  const std::vector<Case> inputs = {
      {{"--images", sets.stills}, 2, "Error: --images names the faces of the people lorvex learns"},
      {{"--training", sets.people, "--images", dir + "/missing"}, 1, "Error: unable to open " + dir + "/missing\n"},
      {{"--training", sets.people, "--images", dir + "/list.txt"}, 1,
       "Error: " + dir + "/list.txt is not an image OpenCV reads\n"},
      {{"--training", sets.people, "--images", dir + "/empty"}, 1, "Error: --images found no photos to name\n"},
  };
  for (const Case& c : inputs) {
    ProgramRun run = lorvex(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}
