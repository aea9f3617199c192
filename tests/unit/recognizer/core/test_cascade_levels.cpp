// The search a few pyramid levels a call against OpenCV's one call: the same
// candidates in the same order (minNeighbors 0 shows every raw hit, so a level
// searched at another scale, a row too many or too few, or the levels joined out
// of order all show), and the same grouped faces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/detectors/haar/cascade_levels.hpp"
#include "common/detectors/haar/cascade_lookup.hpp"
#include "recognizer/core/face_detect.hpp"
#include "testing/group_photos.hpp"
#include "testing/shared_data.hpp"
#include "testing/single_thread_environment.hpp"
#include "testing/synthetic_frames.hpp"

namespace {

cv::CascadeClassifier loadedCascade() {
  cv::CascadeClassifier cascade;
  EXPECT_TRUE(cascade.load(cascadePath("haarcascade_frontalface_alt.xml")));
  return cascade;
}

std::vector<cv::Rect> oneCall(cv::CascadeClassifier& cascade, const cv::Mat& gray, int neighbours, int minimum) {
  std::vector<cv::Rect> faces;
  cascade.detectMultiScale(gray, faces, 1.1, neighbours, cv::CASCADE_SCALE_IMAGE, cv::Size(minimum, minimum));
  return faces;
}

void expectSameSearch(cv::CascadeClassifier& cascade, const cv::Mat& gray, int minimum = 30) {
  SCOPED_TRACE(testing::Message() << gray.cols << " x " << gray.rows << ", minimum " << minimum);
  for (int neighbours : {0, 2}) {
    EXPECT_EQ(searchByLevels(cascade, gray, 1.1, neighbours, cv::Size(minimum, minimum)),
              oneCall(cascade, gray, neighbours, minimum))
        << "neighbours " << neighbours;
  }
}

// A drawn face whose chin touches the bottom edge, where a level's last row is:
// its width a share of the frame's, its centre that share of its width above
// the edge.
cv::Mat faceAtTheBottom(cv::Size size, double widthShare = 0.7, double above = 0.55) {
  double width = widthShare * std::min(size.width, size.height);
  DrawnFrame frame =
      drawnPeopleAt(size, {{demoPeople().front().name, {size.width * 0.5, size.height - width * above}}}, width);
  return detectorImage(frame.image);
}

}  // namespace

TEST(CascadeLevels, LargeFramesAreSearchedOneLevelACall) {
  for (cv::Size size : {cv::Size(640, 480), cv::Size(1920, 1080), cv::Size(1280, 720)}) {
    std::vector<cv::Size> calls = cascadeLevelCalls(size, cv::Size(20, 20), 1.1, cv::Size(30, 30));
    ASSERT_GT(calls.size(), 10u) << size;
    EXPECT_EQ(calls.front(), cv::Size(32, 32)) << size;  // 20 x 1.1^5, the first at least 30
    for (size_t k = 1; k < calls.size(); ++k) EXPECT_GT(calls[k].width, calls[k - 1].width) << size;
  }
  // No level at all, or none as large as the minimum: one call, as designed.
  EXPECT_TRUE(cascadeLevelCalls(cv::Size(19, 40), cv::Size(20, 20), 1.1, cv::Size(30, 30)).empty());
  EXPECT_TRUE(cascadeLevelCalls(cv::Size(25, 25), cv::Size(20, 20), 1.1, cv::Size(30, 30)).empty());
}

// Sizes where a level's last row depends on the stripes (searched in one call)
// and sizes searched level by level; hits at the bottom edge show a row too many
// or too few, and windows cut by the image's edge show grouping after cutting.
TEST(CascadeLevels, SmallFramesOfEverySizeGiveTheCandidatesOfOneCall) {
  cv::CascadeClassifier cascade = loadedCascade();
  int byLevels = 0, inOneCall = 0;
  for (int width = 61; width <= 181; width += 8) {
    for (int height = 45; height <= 150; height += 7) {
      cv::Size size(width, height);
      bool split = !cascadeLevelCalls(size, cv::Size(20, 20), 1.1, cv::Size(30, 30)).empty();
      byLevels += split;
      inOneCall += !split;
      expectSameSearch(cascade, faceAtTheBottom(size));
    }
  }
  // Sizes whose last row, searched with the level's own stripes, would lose hits.
  for (cv::Size size : {cv::Size(85, 54), cv::Size(85, 60)}) {
    for (double widthShare : {0.6, 0.7, 0.8}) {
      for (double above : {0.5, 0.55, 0.6, 0.65}) expectSameSearch(cascade, faceAtTheBottom(size, widthShare, above));
    }
  }
  EXPECT_GT(byLevels, 0);
  EXPECT_GT(inOneCall, 0) << "no size whose stripes differ; the sweep misses the case";
}

TEST(CascadeLevels, FramesAndPhotosGiveTheFacesOfOneCall) {
  cv::CascadeClassifier cascade = loadedCascade();
  expectSameSearch(cascade, detectorImage(drawnFrame({"ada", "boris", "chen"}).image));
  expectSameSearch(cascade, faceAtTheBottom(cv::Size(641, 479)));
  expectSameSearch(cascade, faceAtTheBottom(cv::Size(333, 251)), 20);
  expectSameSearch(cascade, faceAtTheBottom(cv::Size(24, 24)));  // below the minimum: OpenCV's nearest level
  expectSameSearch(cascade, cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)));
  SKIP_WITHOUT_SHARED_DATA();
  for (const char* file : {"2008_002470.jpg", "2008_004176.jpg", "2008_007676.jpg"}) {
    cv::Mat photo = cv::imread(kGroupPhotosDir + "/" + file, cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty()) << file;
    expectSameSearch(cascade, detectorImage(photo));
    cv::Mat odd;
    cv::resize(photo, odd, cv::Size(photo.cols * 3 / 4 + 1, photo.rows * 3 / 4 + 1));
    expectSameSearch(cascade, detectorImage(odd));
  }
}
