/*
 * Checks how a training list of "label path" lines becomes an image set, from splitting one line
 * to judging the finished set. readTrainingList takes a stream, adds an instance for each usable
 * line and returns an empty string on success or one error message naming the list and, where a
 * line is at fault, its number. checkSetLimits then says whether the counts of images, people and
 * pixels can be trained on. The tests compare whole messages, so a change of wording must be made
 * here too.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "recognizer/core/training_list.hpp"
#include "testing/run_program.hpp"

// The label ends at the first space and the path at the next one, so "alice  faces/a1.png" with
// two spaces has an empty path. Tabs and carriage returns are ordinary characters here. hasSpace
// tells "nospace" apart from a line whose path is merely empty.
TEST(SplitTrainingLine, FieldsAsWritten) {
  struct Case {
    std::string line, label, path;
    bool hasSpace;
  } cases[] = {
      {"alice faces/a1.png", "alice", "faces/a1.png", true},
      {"alice faces/a1.png third field", "alice", "faces/a1.png", true},
      {"alice  faces/a1.png", "alice", "", true},
      {"alice faces/a1.png\r", "alice", "faces/a1.png\r", true},
      {"al\tice faces/a1.png", "al\tice", "faces/a1.png", true},
      {"alice faces/a1.png ", "alice", "faces/a1.png", true},
      {"nospace", "nospace", "", false},
      {" leading", "", "leading", true},
  };
  for (const Case& c : cases) {
    TrainingLine fields = splitTrainingLine(c.line);
    EXPECT_EQ(fields.label, c.label) << c.line;
    EXPECT_EQ(fields.faceSrcFile, c.path) << c.line;
    EXPECT_EQ(fields.hasSpace, c.hasSpace) << c.line;
  }
}

class TrainingListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the folder after the running test keeps the files of one test apart from those of
    // another.
    dir = makeScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    cv::imwrite(dir + "/a.png", cv::Mat(40, 40, CV_8UC3, cv::Scalar::all(10)));
    cv::imwrite(dir + "/b.png", cv::Mat(40, 40, CV_8UC3, cv::Scalar::all(200)));
    // cv::Mat takes rows before columns: this is 48 x 40 = 1920 pixels against 1600 for the other
    // two, which gives the size mismatch.
    cv::imwrite(dir + "/big.png", cv::Mat(48, 40, CV_8UC3, cv::Scalar::all(10)));
    // The file exists but cannot be decoded, so it takes the same error as a missing one by
    // another route.
    writeTextFile(dir + "/not-an-image.png", "hello");
  }
  // "list.txt" is just the name that messages quote; the lines come from the string, and no such
  // file is opened.
  std::string read(const std::string& text, ImageSet& set) {
    std::istringstream list(text);
    return readTrainingList(list, "list.txt", set);
  }
  std::string dir;
};

TEST_F(TrainingListTest, LastLineWithoutNewlineAndEmptyLinesSkipped) {
  ImageSet set("training");
  // Four samples in three classes: p at position 0 with two images, q at 1 and P at 2. The empty
  // second line adds nothing, and the final p line ends without a newline.
  std::string text = "p " + dir + "/a.png\n\nq " + dir + "/b.png\nP " + dir + "/b.png\np " + dir + "/b.png";
  ASSERT_EQ(read(text, set), "");
  EXPECT_EQ(set.nSamples, 4);
  ASSERT_EQ(set.nClasses, 3);  // labels are case-sensitive
  EXPECT_EQ(set.imageClasses[0].className, "p");
  EXPECT_EQ(set.imageClasses[0].numSamples, 2);  // a reappearing label keeps its position
  EXPECT_EQ(set.imageClasses[2].className, "P");
}

TEST_F(TrainingListTest, BadLinesNameListLineAndImage) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"p " + dir + "/missing.png\n", "Error: list.txt:1: cannot read image \"" + dir + "/missing.png\""},
      {"p " + dir + "/a.png\np  " + dir + "/a.png\n", "Error: list.txt:2: cannot read image \"\""},
      {"p " + dir + "/not-an-image.png\n", "Error: list.txt:1: cannot read image \"" + dir + "/not-an-image.png\""},
      {"p " + dir + "/a.png\r\r\n", "Error: list.txt:1: cannot read image \"" + dir + "/a.png\r\""},  // one CR is dropped
      {"\np " + dir + "/a.png\nq " + dir + "/big.png\n",
       "Error: list.txt:3: image \"" + dir + "/big.png\" has 1920 pixels, expected 1600 like \"" + dir + "/a.png\""},
      {"p " + dir + "/a.png\njustalabel\n", "Error: list.txt:2: expected \"label path\", found no space in \"justalabel\""},
      {"", "Error: list.txt: no training samples"},
      {"\n\n", "Error: list.txt: no training samples"},
  };
  for (const Case& c : cases) {
    // A fresh set for each case, since instances added before an error would otherwise carry over
    // into the next.
    ImageSet set("training");
    EXPECT_EQ(read(c.text, set), c.expected);
  }
}

// The image is 2 x 2, so the pixel limit is 4: seven images of two people exceed it (7 - 2 = 5),
// while six just fit (6 - 2 = 4). The lower limit grows with the people: three need 2 * 3 - 1 = 5
// images. One person is refused even though 2c - 1 = 1 is met.
TEST(CheckSetLimits, SaysWhatTheSetNeeds) {
  std::string dir = makeScratchDir("CheckSetLimits");
  cv::imwrite(dir + "/a.png", cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(10)));
  struct Case {
    std::vector<std::string> labels;
    std::string expected;
  } cases[] = {
      {{"p", "p", "p"}, "Error: the training set needs at least 2 people, found 3 images of 1 person"},
      {{"p", "q"}, "Error: the training set needs at least 2c - 1 = 3 images for 2 people, found 2 images of 2 people"},
      {{"p", "p", "q", "r"}, "Error: the training set needs at least 2c - 1 = 5 images for 3 people, found 4 images of 3 people"},
      {{"p", "p", "q", "q", "q", "q", "q"}, "Error: the training set needs images minus people <= 4 (the pixel count), found 7 images of 2 people"},
      {{"p", "p", "q"}, ""},
      {{"p", "p", "q", "q", "q", "q"}, ""},
  };
  for (const Case& c : cases) {
    ImageSet set("training");
    // All instances share one file, because the limits depend on counts and not on what the images
    // show.
    for (const auto& label : c.labels) set.addInstance(label, dir + "/a.png");
    EXPECT_EQ(checkSetLimits(set), c.expected);
  }
}

TEST_F(TrainingListTest, ALabelCheckRefusesALabelOnItsLine) {
  ImageSet set("training");
  // The space after \x1b ends both the hex escape and the label, so the label read is q followed
  // by the escape byte.
  std::istringstream list("p " + dir + "/a.png\nq\x1b " + dir + "/b.png\n");
  EXPECT_EQ(readTrainingList(list, "list.txt", set, {}, nullptr, labelWithoutControlBytes()),
            "Error: list.txt:2: label \"q\x1b\" holds control bytes, which a label may not");
  // The same text without the check is accepted, so the refusal above comes from the check and not
  // from the reader itself.
  std::istringstream unchecked("p " + dir + "/a.png\nq\x1b " + dir + "/b.png\n");
  ImageSet all("training");
  EXPECT_EQ(readTrainingList(unchecked, "list.txt", all), "");
  EXPECT_EQ(all.nClasses, 2);
}
