// --detect-every: a run of frames is searched whole at its start, its faces
// followed through the rest, and searched whole again where a face is lost or
// the frame changes away from the faces followed. A detector of the test's own
// finds white squares (each a "face") and counts its whole searches.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "recognizer/video/followed_search.hpp"

namespace {

// Stands in for a real detector: a face is a bright region, so the rectangles found can be
// compared exactly with the squares drawn.
class SquareDetector : public FaceDetector {
 public:
  cv::Mat searchImage(const cv::Mat& picture, const SearchSize& search) const override {
    cv::Mat grey, sized;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    // Nearest-neighbour sampling keeps pixels purely black or white; blended edges could shift a
    // box once thresholded at 128.
    cv::resize(grey, sized, search.size, 0, 0, cv::INTER_NEAREST);
    return sized;
  }
  std::vector<cv::Rect> detectIn(const cv::Mat& image, int minFace) override {
    // The test's frames are 640 pixels wide, so an image at least that wide counts as a whole
    // search and a narrower one does not.
    if (image.cols >= 640) wholeSearches++;
    std::vector<std::vector<cv::Point>> contours;
    // Each separate white region gives one outer contour, whose bounding box is the drawn square;
    // touching squares would merge into one face.
    cv::findContours(image > 128, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::vector<cv::Rect> faces;
    for (const auto& contour : contours) {
      const cv::Rect box = cv::boundingRect(contour);
      if (box.width >= minFace) faces.push_back(box);
    }
    // Contours come in no promised left-to-right order, so sorting by x fixes it.
    std::sort(faces.begin(), faces.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    return faces;
  }
  int smallestFace() const override { return 20; }
  int wholeSearches = 0;
};

// Gives every crop the same name, one answer per crop, since the test checks places and not names.
class NameByPlace : public FaceNamer {
 public:
  std::vector<NamedFace> nameFaces(const std::vector<cv::Mat>& crops) override {
    std::vector<NamedFace> named(crops.size());
    for (NamedFace& face : named) face.verdict.name = "someone";
    return named;
  }
};

}  // namespace

TEST(FollowedSearch, FacesAreFollowedAndTheFrameSearchedWholeWhereOneIsLostOrComes) {
  struct Case {
    const char* name;
    std::vector<std::vector<cv::Rect>> frames;  // the squares drawn in each frame
    int wholeSearches;                          // frames searched whole
  };
  const cv::Rect a(100, 100, 60, 60), b(400, 200, 80, 80);
  // The first frame always costs one whole search. With no face, then b at the third frame, the
  // count is 2: the empty second frame adds none. A 12-pixel step leaves a 60-pixel square
  // overlapping its last place; the 300-pixel jump does not.
  const std::vector<Case> cases = {
      {"one face still", {{a}, {a}, {a}, {a}}, 1},
      {"one face moving", {{a}, {a + cv::Point(12, 4)}, {a + cv::Point(24, 8)}, {a + cv::Point(36, 12)}}, 1},
      {"two faces", {{a, b}, {a, b}, {a + cv::Point(5, 0), b}}, 1},
      {"a face comes at the third frame", {{a}, {a}, {a, b}, {a, b}}, 2},
      {"a face leaves at the second frame", {{a, b}, {a}, {a}}, 2},
      {"no face, then one", {{}, {}, {b}, {b}}, 2},
      {"a face jumps across the frame", {{a}, {a + cv::Point(300, 200)}, {a + cv::Point(300, 200)}}, 2},
  };
  for (const Case& c : cases) {
    FrameRun run;
    for (size_t f = 0; f < c.frames.size(); f++) {
      VideoFrame frame;
      frame.image = cv::Mat::zeros(480, 640, CV_8UC3);
      for (const cv::Rect& square : c.frames[f]) cv::rectangle(frame.image, square, cv::Scalar::all(255), cv::FILLED);
      frame.index = static_cast<int>(f);
      run.frames.push_back(frame);
    }
    // A new detector for each case starts the count at zero.
    SquareDetector detector;
    NameByPlace namer;
    const std::vector<SearchedFrame> searched = searchFrameRun(detector, namer, FaceCutting(), run, SearchWidth());
    EXPECT_EQ(detector.wholeSearches, c.wholeSearches) << c.name;
    // Stops here on a wrong size, because the loop below indexes searched by frame.
    ASSERT_EQ(searched.size(), c.frames.size()) << c.name;
    for (size_t f = 0; f < c.frames.size(); f++) {
      std::vector<cv::Rect> found;
      for (const FaceResult& face : searched[f].faces) found.push_back(face.rect);
      std::vector<cv::Rect> drawn = c.frames[f];
      // Both lists are sorted by x, which differs between squares of one frame, so the order of
      // the faces returned does not matter.
      std::sort(found.begin(), found.end(), [](const cv::Rect& l, const cv::Rect& r) { return l.x < r.x; });
      std::sort(drawn.begin(), drawn.end(), [](const cv::Rect& l, const cv::Rect& r) { return l.x < r.x; });
      EXPECT_EQ(found, drawn) << c.name << ", frame " << f;
      EXPECT_EQ(searched[f].stamp.index, static_cast<int>(f)) << c.name;
    }
    // Nothing precedes the first frame to follow from, even when it holds no face.
    EXPECT_FALSE(searched[0].followed) << c.name;
  }
}
