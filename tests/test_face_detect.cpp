/*
 * Checks how faces are found with a Haar cascade, circled in the frame and cut out as 40 x 40
 * crops. The marker and crop tests use hand-made rectangles, so they need neither a cascade nor a
 * picture; the detection tests load the cascade, and those that need a face paste an ORL picture
 * on a black canvas. Expected crops are rebuilt with cv::resize and compared pixel for pixel.
 * detectAndDraw is held to the result of findFaces followed by markAndCrop, plus one line on
 * standard output.
 */
#include <gtest/gtest.h>
#include "tests/shared_data.hpp"

#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/cascade_lookup.hpp"
#include "recognizer/face_detect.hpp"

namespace {

cv::Vec3b bgr(const cv::Scalar& s) {
  return cv::Vec3b(static_cast<uchar>(s[0]), static_cast<uchar>(s[1]), static_cast<uchar>(s[2]));
}

// The pixel where a face's circle crosses the horizontal through its centre.
cv::Vec3b circlePixel(const cv::Mat& frame, const cv::Rect& r) {
  FaceMarker m = faceMarker(r);
  // at takes the row before the column. A 60 x 60 face at (10, 10) has its marker centred at (40,
  // 40) with radius 30, so this reads column 70 of row 40, which must lie inside the frame.
  return frame.at<cv::Vec3b>(m.center.y, m.center.x + m.radius);
}

cv::Mat cubicCrop(const cv::Mat& frame, const cv::Rect& r) {
  cv::Mat out;
  cv::resize(frame(r), out, cv::Size(40, 40), 0, 0, cv::INTER_CUBIC);
  return out;
}

// Size and type are compared first because cv::norm needs them equal; a largest difference of 0
// then means identical pixels.
bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// An ORL face at 2x on a black 640 x 480 canvas: the cascade finds every such face.
cv::Mat faceFrame(int type = CV_8UC3) {
  cv::Mat face = cv::imread(std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces/s1/1.pgm", cv::IMREAD_GRAYSCALE);
  // EXPECT rather than ASSERT, which only works in functions that return void.
  EXPECT_FALSE(face.empty());
  cv::Mat frame = cv::Mat::zeros(480, 640, CV_8UC1);
  cv::Mat big;
  cv::resize(face, big, cv::Size(), 2, 2, cv::INTER_LINEAR);
  big.copyTo(frame(cv::Rect(200, 100, big.cols, big.rows)));
  if (type == CV_8UC1) return frame;
  cv::Mat out;
  cv::cvtColor(frame, out, type == CV_8UC4 ? cv::COLOR_GRAY2BGRA : cv::COLOR_GRAY2BGR);
  return out;
}

cv::CascadeClassifier loadedCascade() {
  cv::CascadeClassifier cascade;
  EXPECT_TRUE(cascade.load(cascadePath("haarcascade_frontalface_alt.xml")));
  return cascade;
}

}  // namespace

// The centre is the rectangle's middle and the radius a quarter of width plus height. Since ties
// go to the even number, moving a 31 wide face from x = 10 to x = 11 leaves its centre at 26.
TEST(FaceMarker, CentreAndRadiusRoundHalvesToEven) {
  struct Case {
    cv::Rect r;
    cv::Point center;
    int radius;
  } cases[] = {
      {{100, 50, 30, 30}, {115, 65}, 15},
      {{10, 10, 31, 31}, {26, 26}, 16},   // 25.5 -> 26, 15.5 -> 16
      {{11, 11, 31, 31}, {26, 26}, 16},   // 26.5 -> 26
      {{0, 0, 31, 33}, {16, 16}, 16},     // 15.5 -> 16, 16.5 -> 16, (31 + 33) / 4 = 16
      {{0, 0, 33, 33}, {16, 16}, 16},     // 16.5 -> 16, 66 / 4 = 16.5 -> 16
      {{0, 0, 35, 36}, {18, 18}, 18},     // 17.5 -> 18, 71 / 4 = 17.75 -> 18
  };
  for (const Case& c : cases) {
    FaceMarker m = faceMarker(c.r);
    EXPECT_EQ(m.center, c.center) << c.r;
    EXPECT_EQ(m.radius, c.radius) << c.r;
  }
}

TEST(MarkAndCrop, ColoursFollowTheTableAndRestartEachCall) {
  const cv::Scalar expected[] = {{255, 0, 0}, {255, 128, 0}, {255, 255, 0}, {0, 255, 0}, {0, 128, 255},
                                 {0, 255, 255}, {0, 0, 255}, {255, 0, 255}, {255, 0, 0}};
  cv::Mat frame = cv::Mat::zeros(100, 900, CV_8UC3);
  std::vector<cv::Rect> faces;
  // Faces are 60 wide and stand 100 apart, so no circle covers another's sampled pixel. The ninth
  // face wraps round to the first of the eight colours.
  for (int i = 0; i < 9; i++) faces.emplace_back(i * 100 + 10, 10, 60, 60);
  std::vector<cv::Mat> crops = markAndCrop(frame, faces);
  ASSERT_EQ(crops.size(), 9u);
  for (int i = 0; i < 9; i++) EXPECT_EQ(circlePixel(frame, faces[i]), bgr(expected[i])) << "face " << i;

  cv::Mat next = cv::Mat::zeros(100, 200, CV_8UC3);
  std::vector<cv::Rect> one = {{10, 10, 60, 60}};
  markAndCrop(next, one);
  EXPECT_EQ(circlePixel(next, one[0]), bgr(expected[0]));
}

TEST(MarkAndCrop, CropHoldsItsOwnAndEarlierCirclesButNoLaterOne) {
  // The two rectangles overlap, so each circle reaches into the other face.
  const cv::Rect first(20, 20, 80, 80), second(60, 30, 80, 80);
  cv::Mat frame = cv::Mat::zeros(160, 180, CV_8UC3);
  // The markers are centred at (60, 60) and (100, 70), both with radius 40. The second therefore
  // reaches left to x = 60, inside the first face, which spans columns 20 to 99.
  std::vector<cv::Mat> crops = markAndCrop(frame, {first, second});
  ASSERT_EQ(crops.size(), 2u);

  cv::Mat onlyFirst = cv::Mat::zeros(frame.size(), CV_8UC3);
  FaceMarker m = faceMarker(first);
  cv::circle(onlyFirst, m.center, m.radius, faceColors()[0], 3, cv::LINE_8, 0);
  EXPECT_TRUE(same(crops[0], cubicCrop(onlyFirst, first)));
  EXPECT_FALSE(same(crops[0], cubicCrop(frame, first)));  // the second circle did reach into it
  EXPECT_TRUE(same(crops[1], cubicCrop(frame, second)));
  EXPECT_FALSE(same(crops[1], cubicCrop(onlyFirst, second)));
}

TEST(MarkAndCrop, CropsAre40x40AndOwnTheirPixels) {
  cv::Mat frame(300, 400, CV_8UC3);
  cv::randu(frame, 0, 256);
  std::vector<cv::Rect> faces = {{0, 0, 30, 30}, {50, 60, 31, 45}, {150, 80, 200, 100}, {399, 299, 1, 1}};
  std::vector<cv::Mat> crops = markAndCrop(frame, faces);
  ASSERT_EQ(crops.size(), faces.size());
  std::vector<cv::Mat> expected;
  for (size_t i = 0; i < faces.size(); i++) {
    EXPECT_EQ(crops[i].size(), cv::Size(40, 40));
    EXPECT_EQ(crops[i].type(), CV_8UC3);
    // Cutting from the finished frame is valid only because no later circle reaches an earlier
    // rectangle: the third is centred at x = 250 with radius 75, well right of the second face's
    // last column, 80.
    expected.push_back(cubicCrop(frame, faces[i]).clone());
  }
  // Overwriting comes before the release: a crop that was only a view would keep the buffer alive,
  // so releasing alone would not reveal shared pixels.
  frame.setTo(cv::Scalar::all(7));
  frame.release();
  for (size_t i = 0; i < faces.size(); i++) EXPECT_TRUE(same(crops[i], expected[i])) << faces[i];
}

TEST(DetectAndDraw, FrameWithoutFacesGivesNothingAndSaysDone) {
  cv::CascadeClassifier cascade = loadedCascade();
  cv::Mat frame = cv::Mat::zeros(480, 640, CV_8UC3);
  testing::internal::CaptureStdout();
  std::vector<cv::Mat> crops = detectAndDraw(frame, cascade);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "done detecting.\n");
  EXPECT_TRUE(crops.empty());
  // countNonZero takes a single channel, hence the reshape; 0 means that nothing was drawn.
  EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
}

TEST(DetectAndDraw, RealFaceIsFoundMarkedAndCropped) {
  SKIP_WITHOUT_SHARED_DATA();
  cv::CascadeClassifier cascade = loadedCascade();
  cv::Mat frame = faceFrame();
  // Copied before detectAndDraw draws on the frame, so that the expected circles can be drawn on
  // clean pixels.
  cv::Mat untouched = frame.clone();
  std::vector<cv::Rect> faces = findFaces(frame, cascade);
  ASSERT_GE(faces.size(), 1u);
  testing::internal::CaptureStdout();
  std::vector<cv::Mat> crops = detectAndDraw(frame, cascade);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "done detecting.\n");
  ASSERT_EQ(crops.size(), faces.size());
  cv::Mat expectedFrame = untouched.clone();
  std::vector<cv::Mat> expected = markAndCrop(expectedFrame, faces);
  EXPECT_TRUE(same(frame, expectedFrame));
  for (size_t i = 0; i < crops.size(); i++) EXPECT_TRUE(same(crops[i], expected[i]));
  // The face lies where it was pasted and carries the first colour.
  EXPECT_TRUE((faces[0] & cv::Rect(200, 100, 184, 224)).area() > faces[0].area() / 2) << faces[0];
  EXPECT_EQ(circlePixel(frame, faces[0]), bgr(faceColors()[0]));
}

TEST(DetectAndDraw, UnusualFramesAndEmptyCascadeDoNotCrash) {
  // Has to come before the table, whose entries already read the ORL picture through faceFrame.
  SKIP_WITHOUT_SHARED_DATA();
  cv::CascadeClassifier cascade = loadedCascade();
  cv::CascadeClassifier emptyCascade;
  struct Case {
    const char* name;
    cv::Mat frame;
    bool useEmptyCascade;
    bool findsFace;
    // Holds for the frame and its crops alike. Gray with a face becomes 3 channels so that the
    // circle can be coloured, and BGRA keeps its 4; the frames without a find keep their own
    // count, which is 1 for an empty Mat.
    int channelsAfter;
  } cases[] = {
      {"8-bit gray face", faceFrame(CV_8UC1), false, true, 3},
      {"8-bit BGRA face", faceFrame(CV_8UC4), false, true, 4},
      {"empty cascade", faceFrame(), true, false, 3},
      {"empty frame", cv::Mat(), false, false, 1},
      {"two channels", cv::Mat(480, 640, CV_8UC2, cv::Scalar::all(90)), false, false, 2},
      {"16-bit colour", cv::Mat(480, 640, CV_16UC3, cv::Scalar::all(900)), false, false, 3},
      {"float gray", cv::Mat(480, 640, CV_32FC1, cv::Scalar::all(0.5)), false, false, 1},
  };
  // Not const, because detectAndDraw changes the frame it is given and the channel check below
  // reads it afterwards.
  for (Case& c : cases) {
    testing::internal::CaptureStdout();
    std::vector<cv::Mat> crops;
    EXPECT_NO_THROW(crops = detectAndDraw(c.frame, c.useEmptyCascade ? emptyCascade : cascade)) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "done detecting.\n") << c.name;
    EXPECT_EQ(!crops.empty(), c.findsFace) << c.name;
    EXPECT_EQ(c.frame.channels(), c.channelsAfter) << c.name;
    for (const cv::Mat& crop : crops) {
      EXPECT_EQ(crop.size(), cv::Size(40, 40)) << c.name;
      EXPECT_EQ(crop.channels(), c.channelsAfter) << c.name;
    }
  }
}
