// The two cuts: marked is findMarkAndCrop as designed; clean cuts every face
// from the frame before any circle, and leaves the frame marked all the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "recognizer/faces/face_cut.hpp"
#include "testing/single_thread_environment.hpp"
#include "testing/synthetic_frames.hpp"
#include "common/detectors/haar/haar.hpp"

namespace {

// Exact comparison, with no tolerance. Size and type come first because cv::norm throws on
// matrices that differ in either. A largest difference of 0 then means that no channel of any
// pixel differs.
bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The result of loadCascade is not passed on, so a caller learns of a failed load only from
// empty() on the returned cascade.
cv::CascadeClassifier loadedCascade() {
  cv::CascadeClassifier cascade;
  loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml"));
  return cascade;
}

}  // namespace

TEST(FaceCut, NamesParseBothWaysAndNothingElse) {
  struct Case {
    std::string text;
    bool parses;
    FaceCut cut;
  } cases[] = {{"marked", true, FaceCut::marked}, {"clean", true, FaceCut::clean},
               {"Clean", false, FaceCut::marked}, {"", false, FaceCut::marked}, {"clean ", false, FaceCut::marked}};
  // In a row that must not parse, `cut` is the value the variable held before the call: a refused
  // text has to leave it at marked. The match is exact, so a capital letter or a trailing space is
  // enough to be refused.
  for (const Case& c : cases) {
    FaceCut cut = FaceCut::marked;
    EXPECT_EQ(parseFaceCut(c.text, cut), c.parses) << c.text;
    EXPECT_EQ(cut, c.cut) << c.text;
    if (c.parses) {
      EXPECT_EQ(faceCutName(cut), c.text);
    }
  }
}

// Two faces, so that the second crop of the marked cut would carry the first
// face's circle where it reaches in, and its own.
TEST(FaceCut, CleanCropsAreTheUnmarkedFrameAndTheFrameIsMarkedEitherWay) {
  cv::CascadeClassifier cascade = loadedCascade();
  HaarDetector detector(cascade);
  ASSERT_FALSE(cascade.empty());
  const cv::Mat original = drawnFrame({"ada", "boris"}).image;
  // Each call draws its circles on the frame it is given, so each gets its own deep copy; a plain
  // cv::Mat copy would share pixels and the circles would show up in `original` too.
  cv::Mat markedFrame = original.clone(), cleanFrame = original.clone(), designedFrame = original.clone();
  FrameDetections designed = findMarkAndCrop(designedFrame, cascade);
  FrameDetections marked = findAndCut(markedFrame, detector, FaceCut::marked);
  FrameDetections clean = findAndCut(cleanFrame, detector, FaceCut::clean);
  // The loop below indexes the crops of all three results by these faces, so a wrong count has to
  // end the test here.
  ASSERT_EQ(designed.faces.size(), 2u);
  EXPECT_EQ(marked.faces, designed.faces);
  EXPECT_EQ(clean.faces, designed.faces);
  EXPECT_TRUE(same(markedFrame, designedFrame));
  EXPECT_TRUE(same(cleanFrame, designedFrame));
  for (size_t i = 0; i < designed.faces.size(); i++) {
    EXPECT_TRUE(same(marked.detections[i], designed.detections[i])) << i;
    cv::Mat unmarked;
    // The expected clean crop is built from `original`, which no call has drawn on. It must use
    // the same size and bicubic interpolation as the cut, or the exact comparison fails.
    cv::resize(original(designed.faces[i]), unmarked, cv::Size(kCropSize, kCropSize), 0, 0, cv::INTER_CUBIC);
    EXPECT_TRUE(same(clean.detections[i], unmarked)) << i;
    EXPECT_FALSE(same(clean.detections[i], designed.detections[i])) << i;  // the circle is what differs
    EXPECT_EQ(clean.detections[i].data == original.data, false);
  }
}

TEST(FaceCut, UnsearchableFramesGiveNoFacesForEitherCut) {
  cv::CascadeClassifier cascade = loadedCascade();
  HaarDetector detector(cascade);
  for (FaceCut cut : {FaceCut::marked, FaceCut::clean}) {
    // One picture has no pixels and the other has float channels; both must come back as an empty
    // result, not as an exception.
    cv::Mat empty, floats(50, 50, CV_32FC3, cv::Scalar::all(0.5));
    EXPECT_TRUE(findAndCut(empty, detector, cut).faces.empty());
    EXPECT_TRUE(findAndCut(floats, detector, cut).detections.empty());
  }
}
