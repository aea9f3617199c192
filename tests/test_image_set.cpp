#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "recognizer/image_set.hpp"
#include "tests/run_program.hpp"

namespace {

// Callers give .png names: imwrite picks the format from the extension, and PNG is lossless, so
// tests can expect the pixel values they wrote.
std::string writeImage(const std::string& dir, const std::string& name, const cv::Mat& image) {
  std::string path = dir + "/" + name;
  cv::imwrite(path, image);
  return path;
}

}  // namespace

TEST(ImageSet, GroupsByExactLabelInOrderOfFirstAppearance) {
  std::string dir = makeScratchDir("GroupsByLabel");
  std::string img = writeImage(dir, "a.png", cv::Mat(40, 40, CV_8UC3, cv::Scalar::all(7)));
  ImageSet set("training");
  // One file serves all six calls, so only the label can separate the classes, and a repeated
  // image counts again: bob 3, Bob 1, amy 2.
  for (const char* label : {"bob", "Bob", "amy", "bob", "amy", "bob"}) set.addInstance(label, img);
  EXPECT_EQ(set.name, "training");
  EXPECT_EQ(set.nSamples, 6);
  ASSERT_EQ(set.nClasses, 3);
  ASSERT_EQ(set.imageClasses.size(), 3u);
  EXPECT_EQ(set.imageClasses[0].className, "bob");
  EXPECT_EQ(set.imageClasses[0].numSamples, 3);
  EXPECT_EQ(set.imageClasses[1].className, "Bob");
  EXPECT_EQ(set.imageClasses[1].numSamples, 1);
  EXPECT_EQ(set.imageClasses[2].numSamples, 2);
  for (const ImageClass& c : set.imageClasses) EXPECT_EQ(static_cast<int>(c.samples.size()), c.numSamples);
}

TEST(ImageSet, FaceSampleIsRowMajorGrayColumnAndGrayFileEqualsColour) {
  std::string dir = makeScratchDir("FaceSample");
  cv::Mat gray(3, 4, CV_8UC1);
  // A freshly allocated Mat is continuous, so its 12 pixels can be filled as one array; the
  // largest value, 220, fits a byte.
  for (int i = 0; i < 12; i++) gray.data[i] = static_cast<uchar>(i * 20);
  cv::Mat colour;
  cv::cvtColor(gray, colour, cv::COLOR_GRAY2BGR);
  ImageSet set("training");
  set.addInstance("g", writeImage(dir, "gray.png", gray));
  set.addInstance("c", writeImage(dir, "colour.png", colour));
  const cv::Mat& a = set.imageClasses[0].samples[0];
  const cv::Mat& b = set.imageClasses[1].samples[0];
  ASSERT_EQ(a.rows, 12);
  ASSERT_EQ(a.cols, 1);
  EXPECT_EQ(a.type(), CV_8UC1);
  // Index 5 is 1 * 4 + 1 and holds 5 * 20 = 100; a column by column layout would have row 2,
  // column 1 there, which is 180.
  EXPECT_EQ(a.at<uchar>(5, 0), 100);  // row 1, column 1 of the image
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

TEST(ImageSet, SetMeanIsMeanOfClassMeansAndSamplesStay8Bit) {
  std::string dir = makeScratchDir("SetMean");
  std::string black = writeImage(dir, "black.png", cv::Mat(40, 40, CV_8UC3, cv::Scalar::all(0)));
  std::string white = writeImage(dir, "white.png", cv::Mat(40, 40, CV_8UC3, cv::Scalar::all(255)));
  ImageSet set("training");
  set.addInstance("dark", black);
  set.addInstance("dark", black);
  set.addInstance("light", white);
  for (int round = 0; round < 2; round++) {
    testing::internal::CaptureStdout();
    set.computeSetAverage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.500000\n");
  }
  EXPECT_EQ(set.setMean.type(), CV_32F);
  EXPECT_EQ(set.setMean.rows, 1600);
  EXPECT_NEAR(cv::norm(set.setMean - 0.5f, cv::NORM_INF), 0.0, 1e-6);
  EXPECT_NEAR(cv::norm(set.imageClasses[0].classMean, cv::NORM_INF), 0.0, 1e-7);
  EXPECT_NEAR(cv::norm(set.imageClasses[1].classMean - 1.0f, cv::NORM_INF), 0.0, 1e-6);  // single sample / 255
  for (const ImageClass& c : set.imageClasses)
    for (const cv::Mat& s : c.samples) EXPECT_EQ(s.type(), CV_8UC1);
  EXPECT_EQ(set.imageClasses[1].samples[0].at<uchar>(0, 0), 255);
}
