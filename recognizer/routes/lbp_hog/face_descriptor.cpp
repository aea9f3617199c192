/*
 * Turns a 40 x 40 grey face into one row of floats. sampleDescriptor shapes the sample into an
 * image, and faceDescriptor equalises it once and fills the row from two sources: the histograms
 * that lbpCellHistograms counts out of lbpCodes, and OpenCV's HOG values. The one piece of shared
 * state is uniformBinOf's table, built on its first call and only read afterwards.
 */
#include "recognizer/routes/lbp_hog/face_descriptor.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "recognizer/naming/lighting.hpp"

int circularTransitions(uint8_t code) {
  const uint8_t rotated = static_cast<uint8_t>((code >> 1) | (code << 7));
  int changes = 0;
  // A set bit of diff marks a bit that differs from its circular neighbour, and diff & (diff - 1)
  // clears the lowest one each turn. 00000110 rotates to 00000011, the XOR is 00000101, so 2
  // changes.
  for (uint8_t diff = code ^ rotated; diff; diff = static_cast<uint8_t>(diff & (diff - 1))) changes++;
  return changes;
}

const std::array<uint8_t, 256>& uniformBinOf() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> bins{};
    uint8_t next = 0;
    for (int code = 0; code < 256; code++) {
      // Codes 0 to 4 take bins 0 to 4, code 5 (101, four changes) goes to bin 58, and code 6 takes
      // bin 5.
      bins[code] = circularTransitions(static_cast<uint8_t>(code)) <= 2 ? next++ : kUniformBins - 1;
    }
    return bins;
  }();
  return table;
}

cv::Mat lbpCodes(const cv::Mat& gray8) {
  // Clockwise from the top left: consecutive bits are neighbours around the centre.
  static const int dx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
  static const int dy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
  cv::Mat padded;
  // The one-pixel border gives edge pixels all eight neighbours, hence the + 1 on each read from
  // padded.
  cv::copyMakeBorder(gray8, padded, 1, 1, 1, 1, cv::BORDER_REPLICATE);
  cv::Mat codes(gray8.size(), CV_8U);
  for (int y = 0; y < gray8.rows; y++) {
    for (int x = 0; x < gray8.cols; x++) {
      const uint8_t centre = padded.at<uint8_t>(y + 1, x + 1);
      int code = 0;
      for (int k = 0; k < 8; k++) {
        if (padded.at<uint8_t>(y + 1 + dy[k], x + 1 + dx[k]) >= centre) code |= 1 << k;
      }
      codes.at<uint8_t>(y, x) = static_cast<uint8_t>(code);
    }
  }
  return codes;
}

cv::Mat lbpCellHistograms(const cv::Mat& gray8) {
  const cv::Mat codes = lbpCodes(gray8);
  const std::array<uint8_t, 256>& bins = uniformBinOf();
  cv::Mat out = cv::Mat::zeros(1, kLbpLength, CV_32F);
  for (int y = 0; y < kDescriptorSide; y++) {
    for (int x = 0; x < kDescriptorSide; x++) {
      // Pixel y = 9, x = 17 lies in cell 1 * 5 + 2 = 7, whose bins start at 7 * 59 = 413.
      const int cell = (y / kLbpCell) * kLbpGrid + x / kLbpCell;
      out.at<float>(0, cell * kUniformBins + bins[codes.at<uint8_t>(y, x)]) += 1.0f;
    }
  }
  const float perCell = kLbpCell * kLbpCell;
  // A cell has 64 pixels, so a bin holding 16 of them becomes sqrt(16 / 64) = 0.5.
  for (int i = 0; i < kLbpLength; i++) out.at<float>(0, i) = std::sqrt(out.at<float>(0, i) / perCell);
  return out;
}

cv::Mat faceDescriptor(const cv::Mat& gray8) {
  if (gray8.type() != CV_8U || gray8.rows != kDescriptorSide || gray8.cols != kDescriptorSide) {
    throw std::invalid_argument("the lbp-hog descriptor needs an 8-bit grey 40 x 40 face");
  }
  const cv::Mat equalised = claheImage(gray8);
  cv::HOGDescriptor hog({kDescriptorSide, kDescriptorSide}, {16, 16}, {8, 8}, {8, 8}, 9);
  std::vector<float> hogValues;
  hog.compute(equalised, hogValues);
  cv::Mat out(1, kDescriptorLength, CV_32F);
  lbpCellHistograms(equalised).copyTo(out.colRange(0, kLbpLength));
  // The Mat only borrows hogValues, as a column turned into a row; copyTo must run while the
  // vector lives.
  cv::Mat(hogValues, false).reshape(1, 1).copyTo(out.colRange(kLbpLength, kDescriptorLength));
  return out;
}

cv::Mat sampleDescriptor(const cv::Mat& sample) {
  return faceDescriptor(sample.reshape(1, kDescriptorSide));
}
