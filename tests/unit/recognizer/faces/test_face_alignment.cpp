// Eye alignment: the warp puts two known eye points where the framing asks, at
// any roll and size; on a real photo the landmarks find the eyes, so that a
// rolled copy of the photo aligns to the same face; and a build without dlib
// refuses landmarks with a line that says how to get it.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/detectors/haar/cascade_lookup.hpp"
#include "recognizer/core/face_detect.hpp"
#include "testing/orl_eyes.hpp"
#include "testing/shared_data.hpp"

namespace {

// The centre of the bright pixels of one channel of the crop.
cv::Point2d brightCentre(const cv::Mat& crop, int channel) {
  cv::Mat plane;
  cv::extractChannel(crop, plane, channel);
  cv::Moments m = cv::moments(plane, false);
  return {m.m10 / m.m00, m.m01 / m.m00};
}

std::shared_ptr<const LandmarkAligner> loadedAligner() {
  std::shared_ptr<const LandmarkAligner> aligner;
  std::string error = loadLandmarkAligner(aligner);
  EXPECT_EQ(error, "");
  return aligner;
}

}  // namespace

TEST(FaceAlignment, WarpPutsTheEyesOnTheFramingsTargets) {
  struct Case {
    FaceAlign align;
    double rollDegrees;
    double eyeDistance;  // in the picture
  };
  const std::vector<Case> cases = {{FaceAlign::landmarks, 0, 40},   {FaceAlign::landmarks, 25, 90},
                                   {FaceAlign::landmarks, -40, 150}, {FaceAlign::tight, 0, 60},
                                   {FaceAlign::tight, 30, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(faceAlignName(c.align)) + " roll " + std::to_string(c.rollDegrees));
    // A dark picture, the left eye a blue disc and the right a red one.
    cv::Mat picture(400, 500, CV_8UC3, cv::Scalar::all(0));
    const double roll = c.rollDegrees * CV_PI / 180;
    const cv::Point2d middle(250, 200), half(std::cos(roll) * c.eyeDistance / 2, std::sin(roll) * c.eyeDistance / 2);
    EyeCentres eyes{middle - half, middle + half};
    const int radius = std::max(2, cvRound(c.eyeDistance / 12));
    cv::circle(picture, eyes.left, radius, cv::Scalar(255, 0, 0), cv::FILLED, cv::LINE_AA);
    cv::circle(picture, eyes.right, radius, cv::Scalar(0, 0, 255), cv::FILLED, cv::LINE_AA);

    cv::Mat face = warpAlignedFace(picture, eyes, c.align);
    ASSERT_EQ(face.size(), cv::Size(40, 40));
    ASSERT_EQ(face.type(), CV_8UC3);
    EyeCentres targets = eyeTargets(c.align);
    EXPECT_NEAR(cv::norm(brightCentre(face, 0) - targets.left), 0, 0.35);
    EXPECT_NEAR(cv::norm(brightCentre(face, 2) - targets.right), 0, 0.35);
  }
}

// A crop larger than 40 x 40 is warped only as many times finer than itself as
// the picture has pixels for each of its own (a 4096 x 4096 crop of a face
// whose eyes lie 60 pixels apart: once, 50 MB, where four times took 805 MB),
// the 40 x 40 crop at four times as ever; the eyes land on the targets at any scale.
TEST(FaceAlignment, ALargerCropIsWarpedOnlyAsFineAsThePictureHoldsIt) {
  struct Case {
    int side;
    double eyeDistance;  // in the picture
    int scale;
  } cases[] = {{40, 10, 4}, {40, 300, 4}, {4096, 60, 1}, {400, 60, 1}, {96, 60, 2},
               {96, 100, 3}, {150, 200, 4}, {150, 2000, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + " at eyes " + std::to_string(c.eyeDistance) + " apart");
    const double toSide = c.side / 40.0;
    EyeCentres targets = eyeTargets(FaceAlign::landmarks);
    targets.left = (targets.left + cv::Point2d(0.5, 0.5)) * toSide - cv::Point2d(0.5, 0.5);
    targets.right = (targets.right + cv::Point2d(0.5, 0.5)) * toSide - cv::Point2d(0.5, 0.5);
    const cv::Point2d middle(1500, 1500), half(c.eyeDistance / 2, 0);
    const EyeCentres eyes{middle - half, middle + half};
    EXPECT_EQ(alignedWarpScale(eyes, targets, c.side), c.scale);
    if (c.side > 400) continue;
    cv::Mat picture(3000, 3000, CV_8UC3, cv::Scalar::all(0));
    const int radius = std::max(2, cvRound(c.eyeDistance / 12));
    cv::circle(picture, eyes.left, radius, cv::Scalar(255, 0, 0), cv::FILLED, cv::LINE_AA);
    cv::circle(picture, eyes.right, radius, cv::Scalar(0, 0, 255), cv::FILLED, cv::LINE_AA);
    cv::Mat face = warpAlignedFace(picture, eyes, FaceAlign::landmarks, c.side);
    ASSERT_EQ(face.size(), cv::Size(c.side, c.side));
    EXPECT_NEAR(cv::norm(brightCentre(face, 0) - targets.left), 0, 0.35 * toSide);
    EXPECT_NEAR(cv::norm(brightCentre(face, 2) - targets.right), 0, 0.35 * toSide);
  }
}

// The eye targets: level, either side of the crop's middle column, where the
// designed cut (the Haar box brought down to 40 x 40) has the eyes of real
// faces on average, within a pixel (80 ORL photos); so a face aligned is framed
// as the designed route's faces are, only turned and scaled to the same place.
// The tight framing is that framing enlarged 1.25 times about the centre.
TEST(FaceAlignment, TightFramingIsTheDesignedFramingEnlargedAboutTheCentre) {
  EyeCentres wide = eyeTargets(FaceAlign::landmarks), tight = eyeTargets(FaceAlign::tight);
  EXPECT_EQ(wide.left.y, wide.right.y);
  EXPECT_NEAR(wide.left.x + wide.right.x, 40, 1e-9);
  EXPECT_NEAR(cv::norm(tight.right - tight.left), 1.25 * cv::norm(wide.right - wide.left), 1e-9);
  EXPECT_NEAR(tight.left.y, 20 - 1.25 * (20 - wide.left.y), 1e-9);
  EXPECT_NEAR(tight.left.x + tight.right.x, 40, 1e-9);
  for (const char* name : {"none", "landmarks", "landmarks-tight"}) {
    FaceAlign align = FaceAlign::none;
    ASSERT_TRUE(parseFaceAlign(name, align)) << name;
    EXPECT_STREQ(faceAlignName(align), name);
  }
  FaceAlign align = FaceAlign::landmarks;
  EXPECT_FALSE(parseFaceAlign("Landmarks", align));
  EXPECT_FALSE(parseFaceAlign("", align));

  if (!landmarksBuilt()) GTEST_SKIP() << "this build has no dlib";
  SKIP_WITHOUT_SHARED_DATA();
  std::vector<OrlEyes> faces = orlEyes();
  ASSERT_GE(faces.size(), 60u);
  cv::Point2d left, right;
  for (const OrlEyes& face : faces) {
    // The crop's pixel centres: pixel i of the 40 covers box pixels [i, i + 1) * width / 40.
    auto inCrop = [&face](cv::Point2d p) {
      return (p - cv::Point2d(face.box.x, face.box.y)) * (40.0 / face.box.width) - cv::Point2d(0.5, 0.5);
    };
    left += inCrop(face.eyes.left) / static_cast<double>(faces.size());
    right += inCrop(face.eyes.right) / static_cast<double>(faces.size());
  }
  EXPECT_LT(cv::norm(left - wide.left), 1.0) << left;
  EXPECT_LT(cv::norm(right - wide.right), 1.0) << right;
}

// The eyes found on an ORL photo and on the same photo rolled by 12 degrees give
// (nearly) the same aligned face; cut without alignment, the two differ plainly.
TEST(FaceAlignment, LandmarksAlignARolledPhotoToTheSameFace) {
  if (!landmarksBuilt()) GTEST_SKIP() << "this build has no dlib";
  SKIP_WITHOUT_SHARED_DATA();
  cv::Mat photo = cv::imread(kSharedDataDir + "/att_faces/s1/1.pgm", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  cv::Mat canvas(400, 400, CV_8UC3, cv::Scalar::all(0));
  cv::resize(photo, canvas(cv::Rect(108, 88, 184, 224)), cv::Size(184, 224));
  cv::Mat rolled;
  cv::warpAffine(canvas, rolled, cv::getRotationMatrix2D(cv::Point2f(200, 200), 12, 1), canvas.size());

  cv::CascadeClassifier cascade;
  ASSERT_TRUE(loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml")));
  std::shared_ptr<const LandmarkAligner> aligner = loadedAligner();
  ASSERT_TRUE(aligner);
  std::vector<cv::Mat> aligned, plain;
  for (cv::Mat* picture : {&canvas, &rolled}) {
    std::vector<cv::Rect> faces = findFaces(*picture, cascade);
    ASSERT_FALSE(faces.empty());
    aligned.push_back(aligner->alignedFaces(*picture, {faces[0]}, FaceAlign::landmarks)[0]);
    cv::Mat crop;
    cv::resize((*picture)(faces[0]), crop, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
    plain.push_back(crop);
  }
  const double alignedGap = cv::norm(aligned[0], aligned[1], cv::NORM_L1) / (40 * 40 * 3);
  const double plainGap = cv::norm(plain[0], plain[1], cv::NORM_L1) / (40 * 40 * 3);
  EXPECT_LT(alignedGap, 4) << "mean grey-level gap of the aligned faces";
  EXPECT_GT(plainGap, 2 * alignedGap);

  // The eyes found lie in the upper half of the box, left of right.
  cv::Mat grey;
  cv::cvtColor(canvas, grey, cv::COLOR_BGR2GRAY);
  std::vector<cv::Rect> faces = findFaces(canvas, cascade);
  EyeCentres eyes = eyeCentres(aligner->landmarks(grey, faces[0]));
  EXPECT_LT(eyes.left.x, eyes.right.x);
  EXPECT_GT(eyes.left.y, faces[0].y);
  EXPECT_LT(eyes.left.y, faces[0].y + faces[0].height / 2);
}

// The 68 landmarks of one ORL photo in a fixed box, as this build's dlib and
// predictor found them when recorded: a box handed over a pixel off (dlib's
// rectangles include their right and bottom edges) moves some points by a
// pixel, less than any tolerance of the tests above sees, so the answer is
// kept point for point.
TEST(FaceAlignment, LandmarksOfAFixedPhotoAndBoxAreTheRecordedOnes) {
  if (!landmarksBuilt()) GTEST_SKIP() << "this build has no dlib";
  SKIP_WITHOUT_SHARED_DATA();
  cv::Mat photo = cv::imread(kSharedDataDir + "/att_faces/s1/1.pgm", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(photo.empty());
  cv::Mat grey(400, 400, CV_8UC1, cv::Scalar::all(0));
  cv::resize(photo, grey(cv::Rect(108, 88, 184, 224)), cv::Size(184, 224));
  const int recorded[68][2] = {
      {123,190}, {125,211}, {127,230}, {132,249}, {139,267}, {150,283}, {164,295}, {179,305}, {198,308}, {217,306},
      {232,295}, {246,282}, {257,265}, {264,247}, {268,226}, {270,207}, {271,186}, {133,186}, {142,176}, {155,172},
      {169,173}, {183,177}, {209,177}, {223,172}, {237,170}, {249,173}, {259,181}, {198,189}, {199,203}, {199,216},
      {200,229}, {183,238}, {191,241}, {199,243}, {207,241}, {214,239}, {149,192}, {158,188}, {168,187}, {178,193},
      {169,195}, {158,195}, {217,192}, {227,185}, {237,185}, {245,190}, {237,193}, {227,193}, {168,265}, {179,260},
      {189,257}, {197,259}, {206,257}, {215,261}, {226,266}, {215,272}, {206,274}, {197,274}, {188,273}, {178,270},
      {173,264}, {189,263}, {197,264}, {206,263}, {220,265}, {205,265}, {197,265}, {188,264}};
  std::shared_ptr<const LandmarkAligner> aligner = loadedAligner();
  ASSERT_TRUE(aligner);
  std::vector<cv::Point2f> found = aligner->landmarks(grey, cv::Rect(93, 112, 212, 212));
  ASSERT_EQ(found.size(), 68u);
  for (size_t i = 0; i < found.size(); i++) {
    EXPECT_EQ(found[i], cv::Point2f(static_cast<float>(recorded[i][0]), static_cast<float>(recorded[i][1]))) << "point " << i;
  }
}

TEST(FaceAlignment, ABuildWithoutDlibSaysHowToGetIt) {
  std::shared_ptr<const LandmarkAligner> aligner;
  std::string error = loadLandmarkAligner(aligner);
  if (landmarksBuilt()) {
    EXPECT_EQ(error, "");
    EXPECT_TRUE(aligner);
  } else {
    EXPECT_NE(error.find("dlib"), std::string::npos) << error;
    EXPECT_NE(error.find("scripts/setup.sh"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_FALSE(aligner);
  }
}
