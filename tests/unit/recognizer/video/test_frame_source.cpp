// Frame sources: the files of an image sequence as FFmpeg reads them, and a
// sequence of frames of mixed sizes refused before it opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "recognizer/video/frame_source.hpp"
#include "testing/run_program.hpp"

namespace {

void writeFrame(const std::string& path, cv::Size size) {
  ASSERT_TRUE(cv::imwrite(path, cv::Mat(size, CV_8UC3, cv::Scalar(40, 80, 120)))) << path;
}

}  // namespace

// The first file numbered 0 to 4, then every next number up to the first
// missing; every number zero-padded to the width; "%%" a percent sign.
TEST(ImageSequence, FilesAsFfmpegNumbersThem) {
  const std::string dir = makeScratchDir("ImageSequence.Files");
  for (const char* name : {"f0003.png", "f0004.png", "f0005.png", "f0007.png", "a%b 2.png", "x12.png"}) {
    writeFrame(dir + "/" + name, {32, 24});
  }
  struct Case {
    std::string name;
    std::vector<std::string> files;
  } cases[] = {
      {"f%04d.png", {"f0003.png", "f0004.png", "f0005.png"}},  // 0007 lies beyond the missing 0006
      {"f%4d.png", {"f0003.png", "f0004.png", "f0005.png"}},
      {"a%%b %d.png", {"a%b 2.png"}},
      {"x%d.png", {}},           // 12 is past the first five numbers
      {"f%04d%d.png", {}},       // two numbers: no sequence
      {"f0003.png", {}},         // a plain file
      {"f%04x.png", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (const std::string& file : c.files) expected.push_back(dir + "/" + file);
    EXPECT_EQ(imageSequenceFiles(dir + "/" + c.name), expected) << c.name;
  }
}

// Frames of one size open and read at that size; a larger or a smaller frame
// anywhere in the sequence is refused, naming it and the first, before the
// capture opens (it would stretch a smaller frame and repeat the one before in
// place of a larger).
TEST(ImageSequence, FramesOfMixedSizesAreRefusedBeforeTheCaptureOpens) {
  const std::string dir = makeScratchDir("ImageSequence.Sizes");
  struct Case {
    std::string name;
    std::vector<cv::Size> sizes;
    std::string problem;  // after "Error: DIR/NAME/%02d.png: the frame "
  } cases[] = {
      {"same", {{64, 48}, {64, 48}, {64, 48}}, ""},
      {"larger", {{64, 48}, {128, 96}, {64, 48}}, "/larger/01.png is 128x96, the first, DIR/larger/00.png, 64x48"},
      {"smaller", {{64, 48}, {64, 48}, {32, 48}}, "/smaller/02.png is 32x48, the first, DIR/smaller/00.png, 64x48"},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(dir + "/" + c.name);
    for (std::size_t i = 0; i < c.sizes.size(); i++) {
      writeFrame(dir + "/" + c.name + "/0" + std::to_string(i) + ".png", c.sizes[i]);
    }
    const std::string name = dir + "/" + c.name + "/%02d.png";
    FrameSource source;
    const bool opened = source.openVideo(name);
    EXPECT_EQ(opened, c.problem.empty()) << c.name;
    if (!c.problem.empty()) {
      std::string problem = c.problem;
      problem.replace(problem.find("DIR"), 3, dir);
      EXPECT_EQ(source.refusal, "Error: " + name + ": the frame " + dir + problem +
                                    "; the frames of an image sequence must share one size (the capture would "
                                    "stretch or repeat the others)")
          << c.name;
      continue;
    }
    cv::Mat frame;
    FrameStamp stamp;
    int frames = 0;
    while (source.read(frame, stamp)) {
      EXPECT_EQ(frame.size(), cv::Size(64, 48));
      frames++;
    }
    EXPECT_EQ(frames, 3);
  }
}
