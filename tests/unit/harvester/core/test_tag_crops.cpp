#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "harvester/core/tag_crops.hpp"
#include "testing/group_photos.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"
#include "common/detectors/haar/haar.hpp"

namespace fs = std::filesystem;

TEST(TagInFace, AllFourBoundsInclusive) {
  const cv::Rect r(10, 20, 30, 40);
  struct Case {
    double tagX, tagY;
    bool inside;
  } cases[] = {
      {10, 20, true},       {40, 60, true},  {25, 40, true},          {40.000001, 60, false},
      {40, 60.000001, false}, {9.999, 40, false}, {25, 19.999, false}, {std::nan(""), 40, false},
      {25, HUGE_VAL, false},
  };
  for (const Case& c : cases) EXPECT_EQ(tagInFace(r, c.tagX, c.tagY), c.inside) << c.tagX << ", " << c.tagY;
}

// A solidus, a control byte and a leading dot become underscores: the name stays
// in the working directory, drives no terminal and is never hidden.
TEST(CropFileName, NumberAppendedAndUnsafeBytesReplaced) {
  struct Case {
    std::string tag;
    int count;
    std::string fileName;
  } cases[] = {
      {"mary_ann_smith", 0, "mary_ann_smith0.jpg"}, {"ab1", 2, "ab12.jpg"},    {"ab", 12, "ab12.jpg"},
      {"../../etc/x", 3, "_._.._etc_x3.jpg"},      {"..", 4, "_.4.jpg"},      {"", 5, "5.jpg"},
      {"/", 6, "_6.jpg"},
      {"evil\x1B[2j\x07" "bob", 7, "evil_[2j_bob7.jpg"},
      {"tab\tdel\x7F\x01", 8, "tab_del__8.jpg"},
      {".hidden", 9, "_hidden9.jpg"},
      {"a.b", 10, "a.b10.jpg"},
      {"caf\xC3\xA9", 11, "caf\xC3\xA9" "11.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(cropFileName(c.tag, c.count), c.fileName) << c.tag;
}

// Runs in a scratch working directory, where the crops are written.
class TagCropsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = fs::current_path();
    dir = makeScratchDir(std::string("TagCrops.") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::current_path(dir);
    // 200 columns by 100 rows of seeded noise: no two regions alike, so a crop shows
    // where it came from, and sharp enough that the resize method shows in it.
    photo.create(100, 200, CV_8UC3);
    cv::RNG seeded(20110501);
    seeded.fill(photo, cv::RNG::UNIFORM, 0, 256);
  }
  void TearDown() override { fs::current_path(previous); }

  std::set<std::string> filesWritten() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }
  static std::string jpegOf(const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    cv::imencode(".jpg", image, bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  // A crop file holds exactly the JPEG of its face's bicubic 40 x 40 resize.
  void expectCropOf(const std::string& fileName, const cv::Rect& r) const {
    cv::Mat bicubic, bilinear;
    cv::resize(photo(r), bicubic, cv::Size(40, 40), 0, 0, cv::INTER_CUBIC);
    cv::resize(photo(r), bilinear, cv::Size(40, 40), 0, 0, cv::INTER_LINEAR);
    ASSERT_GT(cv::norm(bicubic, bilinear, cv::NORM_L1) / (40 * 40 * 3), 4.0) << "the fixture cannot tell them apart";
    EXPECT_EQ(bytesOf(fileName), jpegOf(bicubic)) << fileName;
  }
  static std::string bytesOf(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  fs::path previous;
  std::string dir;
  cv::Mat photo;
};

TEST_F(TagCropsTest, MatchesNumberInFaceThenTagOrder) {
  // Percentages of 200 x 100 that land exactly: x 25 -> column 50, y 50 -> row 50.
  const cv::Rect a(10, 20, 40, 30), b(40, 10, 60, 60), c(150, 0, 40, 40);
  std::vector<cv::Rect> faces = {a, b, c};
  std::vector<double> x = {25, 25.0001, 5, 30};
  std::vector<double> y = {50, 50, 45, 40};
  std::vector<std::string> tags = {"corner", "beyond_a", "left", "x_is_columns"};
  int count = 0;
  EXPECT_EQ(cropTaggedFaces(photo, faces, x, y, tags, count), 0);
  // a holds corner (its bottom-right corner), left; b holds corner, beyond_a, x_is_columns.
  EXPECT_EQ(count, 5);
  EXPECT_EQ(filesWritten(), (std::set<std::string>{"corner0.jpg", "left1.jpg", "corner2.jpg", "beyond_a3.jpg",
                                                     "x_is_columns4.jpg"}));
  expectCropOf("corner0.jpg", a);
  expectCropOf("left1.jpg", a);  // one crop per face, written under each tag
  expectCropOf("corner2.jpg", b);
  expectCropOf("x_is_columns4.jpg", b);
}

TEST_F(TagCropsTest, NumbersRunAcrossPhotosAndACollisionNeverReplacesAFile) {
  const cv::Rect left(0, 0, 50, 50), right(150, 50, 50, 50);
  int count = 0;
  cropTaggedFaces(photo, {left}, {10, 90}, {10, 90}, {"first", "outside_every_face"}, count);
  EXPECT_EQ(count, 1);
  cropTaggedFaces(photo, {left, right}, {}, {}, {}, count);
  EXPECT_EQ(count, 1);
  count = 2;
  cropTaggedFaces(photo, {left}, {10}, {10}, {"ab1"}, count);
  count = 12;
  testing::internal::CaptureStdout();
  EXPECT_EQ(cropTaggedFaces(photo, {right}, {90}, {90}, {"ab"}, count), 1);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: unable to write face crop ab12.jpg: File exists\n");
  EXPECT_EQ(count, 13);  // the number is used up
  EXPECT_EQ(filesWritten(), (std::set<std::string>{"first0.jpg", "ab12.jpg"}));
  expectCropOf("ab12.jpg", left);  // the earlier crop stays
}

TEST_F(TagCropsTest, NamesStayInTheWorkingDirectoryAndNoLinkIsFollowed) {
  const cv::Rect face(0, 0, 50, 50);
  fs::create_directories("outside");
  writeTextFile("outside/kept.txt", "kept");
  fs::create_symlink("outside/kept.txt", "link4.jpg");
  fs::create_symlink("outside/never-made.txt", "dangling5.jpg");
  std::string tooLong(300, 'n');
  testing::internal::CaptureStdout();
  int count = 0;
  std::vector<double> at(7, 10);
  EXPECT_EQ(cropTaggedFaces(photo, {face}, at, at, {"../up", "..", "", "n\x1B[2J" + tooLong, "link", "dangling", "last"},
                            count),
            3);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count, 7);
  EXPECT_EQ(out, "Error: unable to write face crop n_[2J" + tooLong + "3.jpg: File name too long\n"
                 "Error: unable to write face crop link4.jpg: File exists\n"
                 "Error: unable to write face crop dangling5.jpg: File exists\n");
  EXPECT_EQ(filesWritten(), (std::set<std::string>{"_._up0.jpg", "_.1.jpg", "2.jpg", "last6.jpg", "outside",
                                                     "link4.jpg", "dangling5.jpg"}));
  EXPECT_FALSE(fs::exists(fs::path(dir).parent_path() / "up0.jpg"));
  EXPECT_EQ(bytesOf("outside/kept.txt"), "kept");
  EXPECT_FALSE(fs::exists("outside/never-made.txt"));
}

TEST(ToPhoto, ScalesTheWorkingImageRectangle) {
  struct Case {
    cv::Rect r;
    double scale;
    cv::Rect inPhoto;
  } cases[] = {
      {{3, 5, 30, 31}, 1, {3, 5, 30, 31}},
      {{3, 5, 30, 31}, 2, {6, 10, 60, 62}},
      {{3, 5, 30, 31}, 1.5, {4, 8, 45, 46}},  // cvRound: halves to even
  };
  for (const Case& c : cases) EXPECT_EQ(toPhoto(c.r, c.scale), c.inPhoto) << c.scale;
}

namespace {

struct Tag {
  std::string person;
  double x, y;
  bool found;  // the tag point lies inside a detection of the face cascade
};

std::vector<Tag> tagsOf(const std::string& photoFile) {
  std::vector<Tag> tags;
  for (const std::vector<std::string>& fields : groupPhotoFaceRows()) {
    if (fields.size() == 11 && fields[0] == photoFile) {
      tags.push_back({fields[1], std::stod(fields[6]), std::stod(fields[7]), fields[10] == "1"});
    }
  }
  return tags;
}

}  // namespace

TEST_F(TagCropsTest, DetectAndDrawOnAGroupPhoto) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string photoFile = "2008_004176.jpg";  // seven people, all found, nothing else
  fs::copy_file(kGroupPhotosDir + "/" + photoFile, "test.jpg");
  cv::CascadeClassifier cascade(std::string(LORVEX_BUILD_DIR) + "/haarcascade_frontalface_alt.xml");
  ASSERT_FALSE(cascade.empty());
  std::vector<double> x, y;
  std::vector<std::string> tags;
  for (const Tag& tag : tagsOf(photoFile)) {
    x.push_back(tag.x);
    y.push_back(tag.y);
    tags.push_back(tag.person);
  }
  ASSERT_EQ(tags.size(), 7u);
  x.push_back(-1);  // outside the photo, where no face reaches
  y.push_back(50);
  tags.push_back("nobody");

  int count = 0;
  testing::internal::CaptureStdout();
  PhotoOutcome tagged = detectAndDraw("test.jpg", cascade, 1, x, y, tags, count);
  PhotoOutcome untagged = detectAndDraw("test.jpg", cascade, 1, {}, {}, {}, count);
  std::fflush(stdout);
  EXPECT_TRUE(tagged.searched && untagged.searched);
  EXPECT_EQ(tagged.unwritten, 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(out, std::regex("(detection time = [0-9.e+-]+ ms\n){2}"))) << out;
  EXPECT_EQ(count, 7);
  // Each person once, under one of the numbers 0 to 6, each number used once.
  std::set<std::string> written = filesWritten();
  std::set<int> numbers;
  for (std::size_t i = 0; i < 7; ++i) {
    int files = 0;
    for (int number = 0; number < 7; ++number) {
      if (written.count(tags[i] + std::to_string(number) + ".jpg")) {
        ++files;
        numbers.insert(number);
      }
    }
    EXPECT_EQ(files, 1) << tags[i];
  }
  EXPECT_EQ(numbers.size(), 7u);
  EXPECT_EQ(written.size(), 8u);  // the crops and test.jpg, nothing else
  for (const std::string& name : written) {
    if (name != "test.jpg") {
      EXPECT_EQ(cv::imread(name).size(), cv::Size(40, 40)) << name;
    }
  }
}

TEST_F(TagCropsTest, ContentThatIsNotAnImageIsNotSearched) {
  writeTextFile("test.jpg", "<html>404 Not Found</html>");
  cv::CascadeClassifier cascade(std::string(LORVEX_BUILD_DIR) + "/haarcascade_frontalface_alt.xml");
  int count = 3;
  testing::internal::CaptureStdout();
  PhotoOutcome outcome = detectAndDraw("test.jpg", cascade, 1, {50}, {50}, {"a"}, count);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the caller, who knows the address, says it
  EXPECT_FALSE(outcome.searched);
  EXPECT_EQ(count, 3);
}

// A photo searched at scale 2 is searched on a working image of half its size; the
// faces found there must be matched and cut in the photo's own pixels.
TEST_F(TagCropsTest, ASearchAtAnotherScaleMatchesInPhotoPixels) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string photoFile = "2008_004176.jpg";
  cv::Mat doubled;
  cv::resize(cv::imread(kGroupPhotosDir + "/" + photoFile), doubled, cv::Size(), 2, 2, cv::INTER_CUBIC);
  cv::CascadeClassifier cascade(std::string(LORVEX_BUILD_DIR) + "/haarcascade_frontalface_alt.xml");
  HaarDetector detector(cascade);
  std::vector<double> x, y;
  for (const Tag& tag : tagsOf(photoFile)) {
    x.push_back(tag.x);
    y.push_back(tag.y);
  }
  FaceSearch search = searchTaggedFaces(doubled, detector, 2, x, y);
  std::set<std::size_t> matched;
  for (const TaggedFace& face : search.faces) matched.insert(face.tags.begin(), face.tags.end());
  EXPECT_EQ(matched.size(), x.size());
}
