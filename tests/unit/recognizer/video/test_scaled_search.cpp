// The face search on a smaller copy of a large frame, and how many frame workers
// fit the frame memory.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/video/frame_memory.hpp"
#include "recognizer/video/scaled_search.hpp"
#include "testing/single_thread_environment.hpp"
#include "testing/synthetic_frames.hpp"
#include "common/detectors/haar/haar.hpp"

namespace {

cv::CascadeClassifier faceCascade() {
  cv::CascadeClassifier cascade;
  EXPECT_TRUE(loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml")));
  return cascade;
}

// Three demo people spread over a 1080p frame, faces 140 pixels wide.
DrawnFrame largeFrame() {
  return drawnPeopleAt(cv::Size(1920, 1080),
                       {{"ada", cv::Point2d(300, 500)}, {"chen", cv::Point2d(1100, 500)}, {"emil", cv::Point2d(1800, 500)}},
                       140);
}

double iou(const cv::Rect& a, const cv::Rect& b) {
  double common = (a & b).area();
  return common / (a.area() + b.area() - common);
}

}  // namespace

TEST(SearchWidth, ParsesFullAutoAndWidths) {
  struct Case {
    std::string text;
    SearchWidth want;
  } cases[] = {{"full", {0, false}}, {"auto", {0, true}}, {"64", {64, false}}, {"1280", {1280, false}}};
  for (const Case& c : cases) {
    SearchWidth width{123, true};
    EXPECT_EQ(parseSearchWidth(c.text, width), "") << c.text;
    EXPECT_EQ(width.width, c.want.width) << c.text;
    EXPECT_EQ(width.automatic, c.want.automatic) << c.text;
  }
  for (const std::string bad : {"", "0", "63", "-960", "960px", "1e3", "auto "}) {
    SearchWidth width;
    EXPECT_NE(parseSearchWidth(bad, width), "") << bad;
  }
}

TEST(SearchWidth, AutoSearchesOnlyWideFramesAndKeepsAThirdOfTheirWidth) {
  struct Case {
    SearchWidth setting;
    int frameWidth;
    int searched;  // 0: the full frame
  } cases[] = {
      {{0, false}, 3840, 0},     {{0, true}, 640, 0},       {{0, true}, 960, 0},
      {{0, true}, 1280, 960},    {{0, true}, 1920, 960},    {{0, true}, 3840, 1280},
      {{0, true}, 7680, 2560},   {{800, false}, 640, 0},    {{800, false}, 800, 0},
      {{800, false}, 1920, 800}, {{800, false}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(searchWidthFor(c.setting, c.frameWidth), c.searched)
        << c.setting.width << (c.setting.automatic ? " auto" : "") << " at " << c.frameWidth;
  }
}

TEST(ScaledSearch, FindsTheFullSearchsFacesInFramePixels) {
  cv::CascadeClassifier cascade = faceCascade();
  HaarDetector detector(cascade);
  DrawnFrame frame = largeFrame();
  std::vector<cv::Rect> full = findFaces(frame.image, cascade);
  ASSERT_EQ(full.size(), 3u);
  for (int width : {640, 960, 1280}) {
    std::vector<cv::Rect> scaled = findFacesAtWidth(frame.image, detector, width);
    ASSERT_EQ(scaled.size(), full.size()) << width;
    for (const cv::Rect& r : scaled) {
      EXPECT_EQ(r & cv::Rect(0, 0, frame.image.cols, frame.image.rows), r) << width;
      int drawn = drawnFaceAt(frame, r);
      ASSERT_GE(drawn, 0) << width;
      double best = 0;
      for (const cv::Rect& f : full) best = std::max(best, iou(r, f));
      EXPECT_GE(best, 0.7) << width << " face of " << frame.faces[drawn].name;
    }
  }
  // No narrower than the frame: the designed search, rectangle for rectangle.
  EXPECT_EQ(findFacesAtWidth(frame.image, detector, 1920), full);
  EXPECT_EQ(findFacesAtWidth(frame.image, detector, 0), full);
}

// The smallest face searched shrinks with the frame: a 45-pixel face, above
// the full search's 30 but under 30 at half the width, is found at 960 as the
// full search finds it.
TEST(ScaledSearch, TheSmallestFaceScalesWithTheSearch) {
  cv::CascadeClassifier cascade = faceCascade();
  HaarDetector detector(cascade);
  DrawnFrame frame = drawnPeopleAt(cv::Size(1920, 1080), {{"ada", cv::Point2d(600, 500)}, {"chen", cv::Point2d(1300, 400)}}, 45);
  std::vector<cv::Rect> full = findFaces(frame.image, cascade);
  ASSERT_EQ(full.size(), 2u);
  std::vector<cv::Rect> scaled = findFacesAtWidth(frame.image, detector, 960);
  ASSERT_EQ(scaled.size(), full.size());
  for (const cv::Rect& r : scaled) {
    double best = 0;
    for (const cv::Rect& f : full) best = std::max(best, iou(r, f));
    EXPECT_GE(best, 0.6) << r;
  }
}

TEST(ScaledSearch, MarksAndCutsFromTheFullFrame) {
  cv::CascadeClassifier cascade = faceCascade();
  HaarDetector detector(cascade);
  cv::Mat searched = largeFrame().image.clone(), redrawn = largeFrame().image.clone();
  FrameDetections found = findMarkAndCropAtWidth(searched, detector, 960);
  ASSERT_EQ(found.faces.size(), 3u);
  // The same circles and crops as marking the mapped rectangles in the full frame.
  std::vector<cv::Mat> crops = markAndCrop(redrawn, found.faces);
  EXPECT_EQ(cv::norm(searched, redrawn, cv::NORM_INF), 0);
  for (size_t i = 0; i < crops.size(); i++) {
    EXPECT_EQ(found.detections[i].size(), cv::Size(kCropSize, kCropSize));
    EXPECT_EQ(cv::norm(found.detections[i], crops[i], cv::NORM_INF), 0) << i;
  }
}

TEST(FrameMemory, FewerWorkersOnlyWhenLargeFramesDoNotFit) {
  const long long gb = 1LL << 30;
  struct Case {
    int workers;
    cv::Size frame, search;
    long long budget;
    int given;
  } cases[] = {
      {15, {640, 480}, {640, 480}, 2 * gb, 15},      // small frames all fit
      {15, {0, 0}, {0, 0}, 2 * gb, 15},              // size unknown: as asked
      {1, {8000, 6000}, {8000, 6000}, 64 << 20, 1},  // one worker is never cut
      {15, {8000, 6000}, {8000, 6000}, 2 * gb, 1},   // over 1 GB a worker
      {15, {8000, 6000}, {8000, 6000}, 12 * gb, 7},
      {15, {8000, 6000}, {2667, 2000}, 2 * gb, 3},   // a smaller search: more workers
      {4, {8000, 6000}, {8000, 6000}, 64 << 20, 1},  // not even one fits: one, never none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(workersWithinFrameMemory(c.workers, c.frame, c.search, c.budget, kHaarBytesPerSearchedPixel), c.given)
        << c.workers << " workers, " << c.frame << " searched at " << c.search << ", " << (c.budget >> 20) << " MB";
  }
  // Without --frame-memory the budget is half of the machine's memory.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long long totalKb = 0;
  while (meminfo >> key && key != "MemTotal:") meminfo.ignore(1 << 10, '\n');
  ASSERT_TRUE(meminfo >> totalKb);
  EXPECT_NEAR(static_cast<double>(defaultFrameMemoryBytes()), totalKb * 1024.0 / 2, 1 << 20);
  EXPECT_EQ(fewerWorkersLine(15, 2, {8000, 6000}, 2 * gb),
            "lorvex: 2 frame workers instead of 15: 8000x6000 frames and their searches fit 2048 MB of frame memory "
            "(--frame-memory MB)");
}
