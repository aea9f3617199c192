/*
 * Checks how ImageSet groups labelled image files into classes, flattens a file into a gray column
 * and averages those columns. addInstance takes a path, so a test first writes its pictures to a
 * scratch directory and then inspects the set's public fields. PNG is lossless, which is what lets
 * the pixel comparisons be exact or nearly so.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "recognizer/core/image_set.hpp"
#include "testing/run_program.hpp"

namespace {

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
  // One file serves all six calls, so a repeated path must still count as a new sample. Labels
  // differ by case alone in "bob" and "Bob", giving classes of 3, 1 and 2 samples.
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
  // Twelve distinct values, at most 220, make the order of flattening visible: element 5 is 100
  // when read row by row, but would be 180 if read column by column.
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
  EXPECT_EQ(a.at<uchar>(5, 0), 100);  // row 1, column 1 of the image
  // Gray copied into three equal channels must convert back to itself, because the channel weights
  // add up to 1.
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

// Colour files are stored blue, green, red; gray is 0.114 B + 0.587 G + 0.299 R.
TEST(ImageSet, FaceSampleWeighsTheChannelsInBlueGreenRedOrder) {
  struct Case {
    cv::Vec3b bgr;
    int gray;
  };
  // The last two colours are each other with blue and red swapped. Reading {40, 90, 200} in the
  // wrong order would give 88 instead of 117, far outside the tolerance of 1.
  const Case cases[] = {
      {{255, 0, 0}, 29}, {{0, 0, 255}, 76}, {{0, 255, 0}, 150}, {{40, 90, 200}, 117}, {{200, 90, 40}, 88},
  };
  cv::Mat image(1, static_cast<int>(std::size(cases)), CV_8UC3);
  for (size_t i = 0; i < std::size(cases); i++) image.at<cv::Vec3b>(0, static_cast<int>(i)) = cases[i].bgr;
  ImageSet set("training");
  set.addInstance("c", writeImage(makeScratchDir("FaceSampleColour"), "colour.png", image));
  const cv::Mat& sample = set.imageClasses[0].samples[0];
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_NEAR(sample.at<uchar>(static_cast<int>(i), 0), cases[i].gray, 1) << cv::Mat(cases[i].bgr).t();
  }
}

// The printed line is the set mean's first pixel, 0.5 here, where the mean over
// all three samples (0.4), the mean of all pixels and the other pixels differ.
TEST(ImageSet, SetMeanIsMeanOfClassMeansAndItsFirstPixelIsPrinted) {
  std::string dir = makeScratchDir("SetMean");
  // Gives the first and last pixels values of their own, so that a mean taken at the wrong
  // position shows up.
  auto image = [](int first, int rest) {
    cv::Mat img(40, 40, CV_8UC3, cv::Scalar::all(rest));
    img.at<cv::Vec3b>(0, 0) = cv::Vec3b::all(static_cast<uchar>(first));
    img.at<cv::Vec3b>(39, 39) = cv::Vec3b::all(static_cast<uchar>(255 - rest));
    return img;
  };
  ImageSet set("training");
  set.addInstance("dark", writeImage(dir, "dark1.png", image(0, 60)));
  set.addInstance("dark", writeImage(dir, "dark2.png", image(102, 60)));
  set.addInstance("light", writeImage(dir, "light.png", image(204, 90)));
  // The second round must print and store the same result, which fails if sums from the first call
  // are carried over.
  for (int round = 0; round < 2; round++) {
    testing::internal::CaptureStdout();
    set.computeSetAverage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.500000\n");  // (51 / 255 + 204 / 255) / 2
  }
  EXPECT_EQ(set.setMean.type(), CV_32F);
  ASSERT_EQ(set.setMean.rows, 1600);
  ASSERT_EQ(set.setMean.cols, 1);
  // For example, the last pixels are 255 - 60 = 195 and 255 - 90 = 165, whose mean is 180.
  const float expected[][3] = {{0.5f, 75 / 255.0f, 180 / 255.0f},  // first, middle, last pixel
                               {0.2f, 60 / 255.0f, 195 / 255.0f},
                               {0.8f, 90 / 255.0f, 165 / 255.0f}};
  const cv::Mat* means[] = {&set.setMean, &set.imageClasses[0].classMean, &set.imageClasses[1].classMean};
  for (int m = 0; m < 3; m++) {
    EXPECT_NEAR(means[m]->at<float>(0, 0), expected[m][0], 1e-6) << "mean " << m;
    EXPECT_NEAR(means[m]->at<float>(800, 0), expected[m][1], 1e-6) << "mean " << m;
    EXPECT_NEAR(means[m]->at<float>(1599, 0), expected[m][2], 1e-6) << "mean " << m;
  }
  for (const ImageClass& c : set.imageClasses)
    for (const cv::Mat& s : c.samples) EXPECT_EQ(s.type(), CV_8UC1);
  // Averaging scales to 0..1 in its own matrices; the stored sample must keep 204, not 0.8.
  EXPECT_EQ(set.imageClasses[1].samples[0].at<uchar>(0, 0), 204);
}
