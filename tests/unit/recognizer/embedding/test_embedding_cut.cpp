// The face the embedding network sees: the square placed around the Haar
// detection, resampled to 150 x 150 RGB with black beyond the frame, and
// turned about its centre when levelled by the eyes.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "recognizer/embedding/embedding_cut.hpp"

// The square follows its detection: moved and scaled with it, its side set
// by the detection's width, its centre by the detection's middle (a taller box
// lowers it by half the extra height). Where it holds a real face's eyes is
// tested on real faces (test_embedding_faces.cpp).
TEST(EmbeddingCut, SquareSitsAroundTheDetectionAsTheNetworkExpects) {
  const cv::Rect faces[] = {{100, 50, 200, 180}, {0, 0, 100, 100}, {37, 11, 61, 80}};
  for (const cv::Rect& face : faces) {
    SCOPED_TRACE(testing::PrintToString(face));
    const cv::Rect2d square = embeddingSquare(face);
    EXPECT_DOUBLE_EQ(square.width, square.height);
    const cv::Rect2d moved = embeddingSquare(cv::Rect(face.x * 3 + 17, face.y * 3 - 5, face.width * 3, face.height * 3));
    EXPECT_NEAR(moved.x, square.x * 3 + 17, 1e-9);
    EXPECT_NEAR(moved.y, square.y * 3 - 5, 1e-9);
    EXPECT_NEAR(moved.width, square.width * 3, 1e-9);
    const cv::Rect2d taller = embeddingSquare(cv::Rect(face.x, face.y, face.width, face.height + 40));
    EXPECT_DOUBLE_EQ(taller.width, square.width);
    EXPECT_NEAR(taller.y, square.y + 20, 1e-9);
    EXPECT_DOUBLE_EQ(taller.x, square.x);
  }
}

// A frame of four coloured quadrants meeting at the square's centre: the cut is
// RGB, 150 x 150, and keeps each quadrant in its corner.
TEST(EmbeddingCut, CutIsTheSquareInRgb) {
  cv::Rect face(100, 50, 200, 180);
  cv::Mat frame(400, 400, CV_8UC3);
  const cv::Scalar blue(255, 0, 0), green(0, 255, 0), red(0, 0, 255), white(255, 255, 255);
  frame(cv::Rect(0, 0, 199, 158)) = blue;
  frame(cv::Rect(199, 0, 201, 158)) = green;
  frame(cv::Rect(0, 158, 199, 242)) = red;
  frame(cv::Rect(199, 158, 201, 242)) = white;
  cv::Mat cut = cutEmbeddingFace(frame, face);
  ASSERT_EQ(cut.size(), cv::Size(150, 150));
  ASSERT_EQ(cut.type(), CV_8UC3);
  EXPECT_EQ(cut.at<cv::Vec3b>(10, 10), cv::Vec3b(0, 0, 255));      // blue, as RGB
  EXPECT_EQ(cut.at<cv::Vec3b>(10, 140), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(cut.at<cv::Vec3b>(140, 10), cv::Vec3b(255, 0, 0));     // red, as RGB
  EXPECT_EQ(cut.at<cv::Vec3b>(140, 140), cv::Vec3b(255, 255, 255));
}

TEST(EmbeddingCut, BlackWhereTheSquareLeavesTheFrameAndGreyBecomesRgb) {
  cv::Mat grey(120, 120, CV_8UC1, cv::Scalar(200));
  cv::Mat cut = cutEmbeddingFace(grey, cv::Rect(-40, 0, 80, 80));  // half off the left edge
  ASSERT_EQ(cut.type(), CV_8UC3);
  EXPECT_EQ(cut.at<cv::Vec3b>(75, 5), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(cut.at<cv::Vec3b>(75, 140), cv::Vec3b(200, 200, 200));
}

TEST(EmbeddingCut, RefusesFramesItCannotCut) {
  EXPECT_THROW(cutEmbeddingFace(cv::Mat(50, 50, CV_32FC3), cv::Rect(0, 0, 20, 20)), std::invalid_argument);
  EXPECT_THROW(cutEmbeddingFace(cv::Mat(50, 50, CV_8UC4), cv::Rect(0, 0, 20, 20)), std::invalid_argument);
  EXPECT_THROW(cutEmbeddingFace(cv::Mat(50, 50, CV_8UC3), cv::Rect(0, 0, 0, 20)), std::invalid_argument);
}

// Two dots on a line rolled by 20 degrees through the square's centre: the
// levelled cut puts them on one row, as far apart as unrolled, the centre kept.
TEST(EmbeddingCut, LevelledCutTurnsTheEyeLineLevelAboutTheSquaresCentre) {
  const cv::Rect face(100, 50, 200, 180);
  const cv::Point2d centre(199.0, 158.2);
  for (double degrees : {20.0, -12.0, 0.0}) {
    const double roll = degrees * CV_PI / 180;
    const cv::Point2d along(std::cos(roll), std::sin(roll));
    cv::Mat frame(400, 400, CV_8UC3, cv::Scalar::all(0));
    auto dot = [&frame](cv::Point2d at, cv::Scalar colour) {  // placed to 1/16 pixel
      cv::circle(frame, cv::Point(cvRound(at.x * 16), cvRound(at.y * 16)), 5 * 16, colour, cv::FILLED, cv::LINE_AA, 4);
    };
    dot(centre - 50 * along, cv::Scalar(0, 0, 255));  // red, on the left
    dot(centre + 50 * along, cv::Scalar(255, 0, 0));  // blue, on the right
    cv::Mat cut = cutLevelledEmbeddingFace(frame, face, roll);
    ASSERT_EQ(cut.size(), cv::Size(150, 150));
    std::vector<cv::Point2d> dots;
    for (int channel : {0, 2}) {  // RGB: red, then blue
      cv::Mat plane;
      cv::extractChannel(cut, plane, channel);
      cv::Moments m = cv::moments(plane, false);
      dots.emplace_back(m.m10 / m.m00, m.m01 / m.m00);
    }
    const double half = 50 * 150 / 189.4;
    EXPECT_NEAR(dots[0].y, dots[1].y, 0.3) << degrees;
    EXPECT_NEAR(dots[0].x, 75 - half, 0.3) << degrees;  // the square's centre lands on the cut's (75, 75)
    EXPECT_NEAR(dots[1].x, 75 + half, 0.3) << degrees;
    EXPECT_NEAR(dots[0].y, 75, 0.3) << degrees;
  }
  EXPECT_EQ(cv::norm(cutLevelledEmbeddingFace(cv::Mat(300, 300, CV_8UC3, cv::Scalar(1, 2, 3)), face, 0),
                     cutEmbeddingFace(cv::Mat(300, 300, CV_8UC3, cv::Scalar(1, 2, 3)), face), cv::NORM_INF),
            0);
}
