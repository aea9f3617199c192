#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "recognizer/core/face_detect.hpp"
#include "testing/group_photos.hpp"
#include "testing/shared_data.hpp"
#include "testing/synthetic_frames.hpp"

namespace {

cv::Vec3b bgr(const cv::Scalar& s) {
  return cv::Vec3b(static_cast<uchar>(s[0]), static_cast<uchar>(s[1]), static_cast<uchar>(s[2]));
}

// The pixel where a face's circle crosses the horizontal through its centre.
cv::Vec3b circlePixel(const cv::Mat& frame, const cv::Rect& r) {
  FaceMarker m = faceMarker(r);
  return frame.at<cv::Vec3b>(m.center.y, m.center.x + m.radius);
}

cv::Mat cubicCrop(const cv::Mat& frame, const cv::Rect& r) {
  cv::Mat out;
  cv::resize(frame(r), out, cv::Size(40, 40), 0, 0, cv::INTER_CUBIC);
  return out;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// A demo person on a plain 640 x 480 wall, in the frame type asked for.
cv::Mat faceFrame(int type = CV_8UC3) {
  cv::Mat frame = drawnFrame({"ada"}).image;
  if (type == CV_8UC3) return frame;
  cv::Mat out;
  cv::cvtColor(frame, out, type == CV_8UC4 ? cv::COLOR_BGR2BGRA : cv::COLOR_BGR2GRAY);
  return out;
}

double intersectionOverUnion(const cv::Rect& a, const cv::Rect& b) {
  double overlap = (a & b).area();
  return overlap / (a.area() + b.area() - overlap);
}

cv::CascadeClassifier loadedCascade() {
  cv::CascadeClassifier cascade;
  EXPECT_TRUE(cascade.load(cascadePath("haarcascade_frontalface_alt.xml")));
  return cascade;
}

}  // namespace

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
    expected.push_back(cubicCrop(frame, faces[i]).clone());
  }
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
  EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
}

// What is expected comes from the drawing, not from the functions detectAndDraw
// is made of: the face is found where it was drawn, the frame gains a ring of the
// first colour around it and nothing else, and the crop is the colour frame
// under that ring, ring included.
TEST(DetectAndDraw, DrawnFaceIsFoundMarkedAndCropped) {
  cv::CascadeClassifier cascade = loadedCascade();
  DrawnFrame drawn = drawnFrame({"ada"});
  cv::Mat frame = drawn.image.clone();
  testing::internal::CaptureStdout();
  std::vector<cv::Mat> crops = detectAndDraw(frame, cascade);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "done detecting.\n");
  ASSERT_EQ(crops.size(), 1u);
  EXPECT_EQ(crops[0].size(), cv::Size(40, 40));
  EXPECT_EQ(crops[0].type(), CV_8UC3);

  std::vector<cv::Point> changed;
  for (int y = 0; y < frame.rows; y++) {
    for (int x = 0; x < frame.cols; x++) {
      cv::Vec3b now = frame.at<cv::Vec3b>(y, x);
      if (now == drawn.image.at<cv::Vec3b>(y, x)) continue;
      changed.emplace_back(x, y);
      ASSERT_EQ(now, cv::Vec3b(255, 0, 0)) << "at " << cv::Point(x, y);
    }
  }
  ASSERT_FALSE(changed.empty());
  cv::Rect ring = cv::boundingRect(changed);
  const DrawnFace& face = drawn.faces[0];
  cv::Point ringCentre(ring.x + ring.width / 2, ring.y + ring.height / 2);
  EXPECT_LE(cv::norm(ringCentre - face.centre), 0.15 * face.width) << ring;
  EXPECT_NEAR(ring.width, ring.height, 2) << ring;
  EXPECT_GT(ring.width, face.width) << ring;
  EXPECT_LT(ring.width, 1.6 * face.width) << ring;
  // A circle, not a disc or a box: every changed pixel lies within a few pixels
  // of the ring's middle radius (the line is 3 pixels wide, its polygon a little more).
  const double middleRadius = ring.width / 2.0 - 2.5;
  for (const cv::Point& p : changed) {
    ASSERT_NEAR(cv::norm(p - ringCentre), middleRadius, 3.5) << "at " << p << " of ring " << ring;
  }

  // The crop is the marked colour frame under a square that the ring frames, at
  // 40 x 40 by bicubic interpolation. The 3-pixel line reaches beyond the
  // radius, by 1 to 3 pixels as the centre and radius round.
  bool cropFound = false;
  for (int inset = 1; inset <= 3 && !cropFound; inset++) {
    for (int side = ring.width - 2 * inset - 3; side <= ring.width - 2 * inset + 1 && !cropFound; side++) {
      cropFound = same(crops[0], cubicCrop(frame, cv::Rect(ring.x + inset, ring.y + inset, side, side)));
    }
  }
  EXPECT_TRUE(cropFound) << "no square inside the ring " << ring << " gives the crop";
}

TEST(DetectAndDraw, UnusualFramesAndEmptyCascadeDoNotCrash) {
  cv::CascadeClassifier cascade = loadedCascade();
  cv::CascadeClassifier emptyCascade;
  struct Case {
    const char* name;
    cv::Mat frame;
    bool useEmptyCascade;
    bool findsFace;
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

// The image the cascade searches is the frame's gray, channels weighed in
// blue-green-red order, with its histogram equalised: three equal areas of pure
// blue, red and green (gray 29, 76 and 150) spread to 0, 128 and 255.
TEST(DetectorImage, IsTheEqualisedGrayOfABlueGreenRedFrame) {
  cv::Mat frame(30, 90, CV_8UC3);
  const cv::Vec3b colours[] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
  const int expected[] = {0, 128, 255};
  for (int third = 0; third < 3; third++) frame.colRange(30 * third, 30 * (third + 1)).setTo(cv::Scalar(colours[third]));
  cv::Mat image = detectorImage(frame);
  ASSERT_EQ(image.size(), frame.size());
  ASSERT_EQ(image.type(), CV_8UC1);
  for (int third = 0; third < 3; third++) {
    double low, high;
    cv::minMaxLoc(image.colRange(30 * third, 30 * (third + 1)), &low, &high);
    EXPECT_NEAR(low, expected[third], 1) << "third " << third;
    EXPECT_NEAR(high, expected[third], 1) << "third " << third;
  }
}

// The detector's settings (scale step 1.1, 2 neighbours, equalised gray, 30 x 30
// at least) pinned against real photos: the detections measured on them with
// these settings by the dataset's makers, not by this code. A step of 1.05 or
// 1.2, 1 or 3 neighbours, no equalisation, swapped channels or another smallest
// size each change the count on some photo.
TEST(FindFaces, GroupPhotosGiveTheDetectionsMeasuredWithTheDesignedSettings) {
  SKIP_WITHOUT_SHARED_DATA();
  struct Case {
    const char* file;
    size_t detections;
  };
  const Case cases[] = {
      {"2007_007763.jpg", 5}, {"2008_001009.jpg", 4}, {"2008_001322.jpg", 3},
      {"2008_002079.jpg", 5}, {"2008_002470.jpg", 6}, {"2008_002506.jpg", 3},
      {"2008_004176.jpg", 7}, {"2008_007676.jpg", 7}, {"2009_004587.jpg", 3},
  };
  std::map<std::string, std::vector<cv::Rect>> measured;
  for (const std::vector<std::string>& row : groupPhotoDetectionRows()) {
    ASSERT_EQ(row.size(), 7u);
    measured[row[0]].emplace_back(std::stoi(row[2]), std::stoi(row[3]), std::stoi(row[4]), std::stoi(row[5]));
  }
  cv::CascadeClassifier cascade = loadedCascade();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    cv::Mat photo = cv::imread(kGroupPhotosDir + "/" + c.file, cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty());
    ASSERT_EQ(measured[c.file].size(), c.detections);
    std::vector<cv::Rect> faces = findFaces(photo, cascade);
    ASSERT_EQ(faces.size(), c.detections);
    for (const cv::Rect& face : faces) {
      double best = 0;
      for (const cv::Rect& m : measured[c.file]) best = std::max(best, intersectionOverUnion(face, m));
      EXPECT_GE(best, 0.9) << face;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(detectAndDraw(photo, cascade).size(), c.detections);
    testing::internal::GetCapturedStdout();
  }
}
