// The face the embedding network sees: the square placed around the Haar
// detection, resampled to 150 x 150 RGB with black beyond the frame.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "recognizer/embedding/embedding_cut.hpp"

TEST(EmbeddingCut, SquareSitsAroundTheDetectionAsTheNetworkExpects) {
  cv::Rect2d square = embeddingSquare(cv::Rect(100, 50, 200, 180));
  EXPECT_DOUBLE_EQ(square.width, 189.4);
  EXPECT_DOUBLE_EQ(square.height, 189.4);
  EXPECT_DOUBLE_EQ(square.x + square.width / 2, 199.0);   // x + 0.495 w
  EXPECT_DOUBLE_EQ(square.y + square.height / 2, 158.2);  // y + 0.5 h + 0.091 w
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
