// The lbp-hog descriptor: the uniform bins, the codes, the cell layout and the
// parts of the whole row, each against values found another way.
#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "recognizer/routes/lbp_hog/face_descriptor.hpp"
#include "recognizer/naming/lighting.hpp"

// The uniform codes built from their definition: no bit, all bits, or one run of
// 1..7 set bits starting at any of the 8 places.
std::vector<int> uniformCodesByRuns() {
  std::set<int> codes = {0, 255};
  for (int length = 1; length < 8; length++) {
    for (int start = 0; start < 8; start++) {
      int code = 0;
      for (int i = 0; i < length; i++) code |= 1 << ((start + i) % 8);
      codes.insert(code);
    }
  }
  return {codes.begin(), codes.end()};
}

TEST(UniformBins, FiftyEightRunsInAscendingOrderThenOneBinForTheRest) {
  const std::vector<int> uniform = uniformCodesByRuns();
  ASSERT_EQ(uniform.size(), 58u);
  const auto& bins = uniformBinOf();
  for (int code = 0; code < 256; code++) {
    auto it = std::find(uniform.begin(), uniform.end(), code);
    int expected = it == uniform.end() ? 58 : static_cast<int>(it - uniform.begin());
    EXPECT_EQ(bins[code], expected) << "code " << code;
  }
}

TEST(UniformBins, TransitionsAroundTheCircle) {
  struct Case { int code, transitions; };
  for (Case c : {Case{0, 0}, {255, 0}, {1, 2}, {128, 2}, {0x81, 2}, {0x7e, 2}, {0x55, 8}, {0x05, 4}, {0x11, 4}}) {
    EXPECT_EQ(circularTransitions(static_cast<uint8_t>(c.code)), c.transitions) << "code " << c.code;
  }
}

// One 3 x 3 patch: the centre's code, bits clockwise from the top left.
TEST(LbpCodes, NeighboursAtLeastTheCentreSetTheirBitClockwiseFromTheTopLeft) {
  struct Case { uint8_t p[9]; int code; };
  const Case cases[] = {
      {{50, 50, 50, 50, 50, 50, 50, 50, 50}, 255},  // flat: every neighbour equals the centre
      {{9, 9, 9, 9, 50, 9, 9, 9, 9}, 0},            // a bright spot
      {{60, 0, 0, 0, 50, 0, 0, 0, 0}, 1},           // top left only
      {{0, 60, 0, 0, 50, 0, 0, 0, 0}, 2},           // top
      {{0, 0, 0, 0, 50, 60, 0, 0, 0}, 8},           // right
      {{0, 0, 0, 0, 50, 0, 0, 0, 60}, 16},          // bottom right
      {{0, 0, 0, 60, 50, 0, 0, 0, 0}, 128},         // left
      {{90, 90, 90, 0, 50, 0, 0, 0, 0}, 7},         // the row above: one run
  };
  for (const Case& c : cases) {
    cv::Mat patch(3, 3, CV_8U, const_cast<uint8_t*>(c.p));
    EXPECT_EQ(lbpCodes(patch).at<uint8_t>(1, 1), c.code) << "expected code " << c.code;
  }
}

TEST(LbpCodes, TheImageEdgeIsReplicated) {
  // A vertical ramp: at the top row the row above is the row itself.
  cv::Mat ramp(4, 4, CV_8U);
  for (int y = 0; y < 4; y++) ramp.row(y).setTo(10 * y);
  // Interior: neighbours on the same row and below are at least the centre: right, bottom right,
  // bottom, bottom left, left = bits 3..7; at the top the replicated row above adds bits 0..2.
  EXPECT_EQ(lbpCodes(ramp).at<uint8_t>(1, 1), 0xf8);
  EXPECT_EQ(lbpCodes(ramp).at<uint8_t>(0, 1), 0xff);
}

// A flat face with one bright pixel: every pixel's code is 255 but that pixel's,
// which is 0, so exactly its cell holds 1/64 in bin 0 and 63/64 in the bin of 255.
TEST(LbpCellHistograms, ABrightPixelShowsInItsOwnCellOnly) {
  const int bin0 = uniformBinOf()[0], bin255 = uniformBinOf()[255];
  struct Case { int x, y; };
  for (Case c : {Case{1, 1}, {7, 7}, {8, 8}, {8, 7}, {20, 3}, {31, 32}, {38, 38}, {1, 38}}) {
    cv::Mat face(40, 40, CV_8U, cv::Scalar(100));
    face.at<uint8_t>(c.y, c.x) = 200;
    cv::Mat h = lbpCellHistograms(face);
    ASSERT_EQ(h.cols, 25 * 59);
    const int spotCell = (c.y / 8) * 5 + c.x / 8;
    for (int cell = 0; cell < 25; cell++) {
      const float* bins = h.ptr<float>(0) + cell * 59;
      const bool spot = cell == spotCell;
      EXPECT_FLOAT_EQ(bins[bin255], spot ? std::sqrt(63.0f / 64) : 1.0f) << c.x << "," << c.y << " cell " << cell;
      EXPECT_FLOAT_EQ(bins[bin0], spot ? 0.125f : 0.0f) << c.x << "," << c.y << " cell " << cell;
    }
  }
}

TEST(FaceDescriptor, LbpOfTheEqualisedFaceThenOpenCvsHog) {
  cv::Mat face(40, 40, CV_8U);
  cv::RNG rng(7);
  rng.fill(face, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(face, face, {5, 5}, 1.5);
  cv::Mat d = faceDescriptor(face);
  ASSERT_EQ(d.cols, kDescriptorLength);
  ASSERT_EQ(d.type(), CV_32F);
  const cv::Mat equalised = claheImage(face);
  EXPECT_EQ(cv::norm(d.colRange(0, kLbpLength), lbpCellHistograms(equalised), cv::NORM_INF), 0.0);
  for (int cell = 0; cell < 25; cell++) {  // square roots of shares: squares sum to 1
    cv::Mat bins = d.colRange(cell * 59, cell * 59 + 59);
    EXPECT_NEAR(bins.dot(bins), 1.0, 1e-5);
  }
  std::vector<float> hog;
  cv::HOGDescriptor({40, 40}, {16, 16}, {8, 8}, {8, 8}, 9).compute(equalised, hog);
  ASSERT_EQ(static_cast<int>(hog.size()), kHogLength);
  EXPECT_EQ(cv::norm(d.colRange(kLbpLength, kDescriptorLength), cv::Mat(hog).reshape(1, 1), cv::NORM_INF), 0.0);
  // The face sample (a d x 1 column) gives the same row.
  EXPECT_EQ(cv::norm(sampleDescriptor(face.reshape(1, 1600).clone()), d, cv::NORM_INF), 0.0);
}

TEST(FaceDescriptor, RefusesAFaceOfAnotherSize) {
  EXPECT_THROW(faceDescriptor(cv::Mat(32, 32, CV_8U, cv::Scalar(0))), std::invalid_argument);
  EXPECT_THROW(faceDescriptor(cv::Mat(40, 40, CV_8UC3, cv::Scalar(0))), std::invalid_argument);
}
