#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "recognizer/naming/lighting.hpp"
#include "testing/named_choices.hpp"
#include "testing/run_program.hpp"

namespace {

const std::vector<Lighting> kAllLightings = {Lighting::none, Lighting::clahe, Lighting::tanTriggs};

// A face-sized 8-bit texture: smooth blobs plus fine noise, values in [lo, hi].
cv::Mat texture(cv::Size size, int lo, int hi, uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat noise(size, CV_32F);
  rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::Mat smooth;
  cv::GaussianBlur(noise, smooth, cv::Size(), 2.0);
  cv::normalize(0.7 * smooth + 0.3 * noise, smooth, lo, hi, cv::NORM_MINMAX);
  cv::Mat image;
  smooth.convertTo(image, CV_8U);
  return image;
}

cv::Mat column(const cv::Mat& image) { return image.reshape(1, 1).t(); }

double stdDev(const cv::Mat& image) {
  cv::Scalar mean, deviation;
  cv::meanStdDev(image, mean, deviation);
  return deviation[0];
}

// Contrast-limited adaptive histogram equalisation written out (Zuiderveld, in
// Graphics Gems IV, with OpenCV's integer clip limit and its spreading of the
// clipped excess): `tiles` x `tiles` tiles, each equalised through its clipped
// histogram, the results blended bilinearly between tile centres.
cv::Mat claheByHand(const cv::Mat& gray8, int tiles, double clipLimit) {
  const int tw = gray8.cols / tiles, th = gray8.rows / tiles, area = tw * th;
  const int limit = std::max(1, static_cast<int>(clipLimit * area / 256));
  std::vector<std::vector<double>> luts(static_cast<size_t>(tiles * tiles), std::vector<double>(256));
  for (int ty = 0; ty < tiles; ty++) {
    for (int tx = 0; tx < tiles; tx++) {
      std::vector<int> hist(256, 0);
      for (int y = ty * th; y < (ty + 1) * th; y++) {
        for (int x = tx * tw; x < (tx + 1) * tw; x++) hist[gray8.at<uchar>(y, x)]++;
      }
      int clipped = 0;
      for (int& h : hist) clipped += std::max(0, h - limit), h = std::min(h, limit);
      for (int& h : hist) h += clipped / 256;
      int residual = clipped % 256;
      const int step = residual ? std::max(256 / residual, 1) : 1;
      for (int i = 0; i < 256 && residual > 0; i += step, residual--) hist[static_cast<size_t>(i)]++;
      std::vector<double>& lut = luts[static_cast<size_t>(ty * tiles + tx)];
      for (int i = 0, sum = 0; i < 256; i++) {
        sum += hist[static_cast<size_t>(i)];
        lut[static_cast<size_t>(i)] = std::min(255L, std::lround(sum * 255.0 / area));
      }
    }
  }
  // A pixel's place between the centres of the tiles around it, per axis, with
  // OpenCV's placement of pixel p at p / tile size (its tiles' centres half a
  // pixel to the right of and below the geometric ones).
  auto between = [tiles](int p, int size, int& lo, int& hi, double& w) {
    double t = static_cast<double>(p) / size - 0.5;
    lo = static_cast<int>(std::floor(t));
    w = t - lo;
    hi = std::min(lo + 1, tiles - 1);
    lo = std::max(lo, 0);
  };
  cv::Mat out(gray8.size(), CV_8U);
  for (int y = 0; y < gray8.rows; y++) {
    for (int x = 0; x < gray8.cols; x++) {
      int x1, x2, y1, y2;
      double wx, wy;
      between(x, tw, x1, x2, wx);
      between(y, th, y1, y2, wy);
      size_t v = gray8.at<uchar>(y, x);
      auto lut = [&](int ty, int tx) { return luts[static_cast<size_t>(ty * tiles + tx)][v]; };
      double top = lut(y1, x1) * (1 - wx) + lut(y1, x2) * wx, bottom = lut(y2, x1) * (1 - wx) + lut(y2, x2) * wx;
      out.at<uchar>(y, x) = cv::saturate_cast<uchar>(top * (1 - wy) + bottom * wy);
    }
  }
  return out;
}

}  // namespace

TEST(Lighting, NamesParseBackAndUnknownNamesAreRefused) {
  expectNamesParseBack(kAllLightings, lightingName, parseLighting,
                       {"", "CLAHE", "tan_triggs", "tantriggs", "none "}, Lighting::clahe);
}

// Every method gives an 8-bit d x 1 column of the same face, on a non-square
// face too (a reshape with rows and columns swapped would scramble it: the
// column must be the method applied to the image, row by row).
TEST(Lighting, SampleIsTheMethodAppliedToTheImageRowByRow) {
  for (cv::Size size : {cv::Size(40, 40), cv::Size(30, 20)}) {
    cv::Mat image = texture(size, 20, 230, 3);
    for (Lighting lighting : kAllLightings) {
      SCOPED_TRACE(std::string(lightingName(lighting)) + " " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      cv::Mat sample = column(image);
      cv::Mat lit = litSample(sample, size, lighting);
      ASSERT_EQ(lit.type(), CV_8UC1);
      ASSERT_EQ(lit.rows, size.area());
      ASSERT_EQ(lit.cols, 1);
      EXPECT_EQ(cv::norm(lit, column(normaliseLighting(image, lighting)), cv::NORM_INF), 0);
      EXPECT_NE(lit.data, sample.data);  // a new matrix: the stored sample is not changed through it
    }
  }
  cv::Mat image = texture(cv::Size(40, 40), 20, 230, 4);
  EXPECT_EQ(cv::norm(litSample(column(image), image.size(), Lighting::none), column(image), cv::NORM_INF), 0);
}

// A gain (here exactly 2, so the 8-bit input stays exact) is divided out; a
// fixed output scale keeps that true after the return to 8 bits.
TEST(Lighting, TanTriggsIgnoresAGlobalGain) {
  cv::Mat dim = texture(cv::Size(40, 40), 10, 120, 5);
  cv::Mat bright = dim * 2;
  cv::Mat a = normaliseLighting(dim, Lighting::tanTriggs), b = normaliseLighting(bright, Lighting::tanTriggs);
  EXPECT_LE(cv::norm(a, b, cv::NORM_INF), 1);
  EXPECT_GT(stdDev(a), 5);  // and the face is still there
}

// Light falling off across the face: the dark side's contrast is a third of the
// bright side's before, most of it after (gamma 0.2 turns a factor 0.3 into 0.79).
TEST(Lighting, TanTriggsEvensOutASideLight) {
  cv::Mat face = texture(cv::Size(40, 40), 60, 250, 6), lit;
  cv::Mat ramp(face.size(), CV_32F);
  for (int x = 0; x < ramp.cols; x++) ramp.col(x).setTo(0.3 + 0.7 * x / (ramp.cols - 1.0));
  face.convertTo(lit, CV_32F);
  lit = lit.mul(ramp);
  lit.convertTo(lit, CV_8U);
  auto sideRatio = [](const cv::Mat& image) {
    return stdDev(image.colRange(0, 12)) / stdDev(image.colRange(28, 40));
  };
  cv::Mat reference = normaliseLighting(face, Lighting::tanTriggs);
  EXPECT_LT(sideRatio(lit), 0.45);
  EXPECT_GT(sideRatio(normaliseLighting(lit, Lighting::tanTriggs)), 0.65 * sideRatio(reference));
}

// A flat image has nothing to equalise: both methods leave it flat (and the
// contrast equalisation does not divide by its zero contrast).
TEST(Lighting, FlatImageStaysFlat) {
  cv::Mat flat(40, 40, CV_8U, cv::Scalar(90));
  for (Lighting lighting : {Lighting::clahe, Lighting::tanTriggs}) {
    cv::Mat out = normaliseLighting(flat, lighting);
    double lo, hi;
    cv::minMaxLoc(out, &lo, &hi);
    EXPECT_EQ(lo, hi) << lightingName(lighting);
  }
}

// CLAHE stretches a faint texture, but its clip limit bounds the gain: plain
// histogram equalisation spreads the same image over the whole range.
TEST(Lighting, ClaheRaisesFaintContrastWithinItsLimit) {
  cv::Mat faint = texture(cv::Size(40, 40), 100, 112, 8), equalised;
  cv::equalizeHist(faint, equalised);
  cv::Mat out = normaliseLighting(faint, Lighting::clahe);
  EXPECT_GT(stdDev(out), 1.5 * stdDev(faint));
  EXPECT_LT(stdDev(out), 0.5 * stdDev(equalised));
}

// clahe is the documented transform: tiles of a quarter of the face each way
// (4 x 4 tiles of 10 x 10 pixels on a 40 x 40 face), clip limit 2, as worked
// out by hand (up to a rounding step).
TEST(Lighting, ClaheIsFourByFourTilesAtClipLimitTwo) {
  for (uint64_t seed : {11, 12}) {
    cv::Mat face = texture(cv::Size(40, 40), 30, 220, seed);
    cv::Mat out = normaliseLighting(face, Lighting::clahe);
    cv::Mat expected = claheByHand(face, 4, 2.0);
    EXPECT_LE(cv::norm(out, expected, cv::NORM_INF), 1) << "seed " << seed;
    EXPECT_GT(cv::norm(out, face, cv::NORM_INF), 20) << "seed " << seed;  // and the transform did something
  }
}

// Training faces and crops are cleaned alike: a training image read into a set
// and lit there gives exactly the sample its crop gives through litFaceSample.
TEST(Lighting, TrainingSetAndCropAgree) {
  std::string dir = makeScratchDir("LightingTrainingAndCrop");
  ImageSet set("training");
  std::vector<cv::Mat> crops;
  for (int i = 0; i < 4; i++) {
    cv::Mat bgr;
    cv::cvtColor(texture(cv::Size(30, 20), 30, 220, 20 + static_cast<uint64_t>(i)), bgr, cv::COLOR_GRAY2BGR);
    std::string path = dir + "/" + std::to_string(i) + ".png";
    cv::imwrite(path, bgr);
    set.addInstance(i < 2 ? "a" : "b", path);
    crops.push_back(bgr);
  }
  for (Lighting lighting : kAllLightings) {
    ImageSet lit = set;
    for (ImageClass& c : lit.imageClasses) {
      for (cv::Mat& s : c.samples) s = s.clone();  // the copy shares pixels; the original must stay
    }
    applyLighting(lit, cv::Size(30, 20), lighting);
    size_t k = 0;
    for (size_t c = 0; c < lit.imageClasses.size(); c++) {
      for (size_t s = 0; s < lit.imageClasses[c].samples.size(); s++, k++) {
        SCOPED_TRACE(std::string(lightingName(lighting)) + " face " + std::to_string(k));
        EXPECT_EQ(cv::norm(lit.imageClasses[c].samples[s], litFaceSample(crops[k], lighting), cv::NORM_INF), 0);
        EXPECT_EQ(cv::norm(set.imageClasses[c].samples[s], faceSample(crops[k]), cv::NORM_INF), 0);
      }
    }
  }
}
