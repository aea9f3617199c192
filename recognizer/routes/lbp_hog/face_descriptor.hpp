// The lbp-hog face descriptor: a texture and edge description of a face that
// pixels do not give, for the descriptor route (descriptor_route.hpp).
//
// The face is equalised with CLAHE (clip 2.0, 4 x 4 tiles, as claheImage), then
// described twice and the two appended:
//   LBP(8,1): each pixel's code of its 8 neighbours (bit k set where neighbour k
//     is at least the centre; neighbours clockwise from the top left, so that a
//     circular run of bits is a run around the pixel; the image's edge is
//     replicated), mapped to the 59 uniform bins (the 58 codes with at most two
//     0/1 changes around the circle, in ascending order, then one bin for every
//     other code); one histogram per cell of a 5 x 5 grid of 8 x 8 cells, row by
//     row, each normalised to sum 1 and square-rooted (the Hellinger map, so
//     that Euclidean distances compare histograms fairly);
//   HOG: cv::HOGDescriptor({40,40},{16,16},{8,8},{8,8},9), 576 values.
//
// Requires: a 40 x 40 face (an 8-bit grey image, or its d x 1 face sample).
// Ensures: a 1 x kDescriptorLength CV_32F row; the same face gives the same row.
#pragma once

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

constexpr int kUniformBins = 59;
constexpr int kLbpGrid = 5;   // cells per side
constexpr int kLbpCell = 8;   // pixels per cell side
constexpr int kDescriptorSide = kLbpGrid * kLbpCell;  // 40: the faces lorvex cuts
constexpr int kLbpLength = kLbpGrid * kLbpGrid * kUniformBins;  // 1475
constexpr int kHogLength = 4 * 4 * 4 * 9;                       // 16 blocks of 4 cells of 9 bins
constexpr int kDescriptorLength = kLbpLength + kHogLength;      // 2051

// The number of 0/1 changes going once around the 8 bits of `code`.
int circularTransitions(uint8_t code);

// code -> its uniform bin (0..57), or 58 for a code that is not uniform.
const std::array<uint8_t, 256>& uniformBinOf();

// The LBP(8,1) code of every pixel of an 8-bit grey image (CV_8U, same size).
cv::Mat lbpCodes(const cv::Mat& gray8);

// The LBP part of the descriptor of an 8-bit grey 40 x 40 image, not equalised
// here: 25 square-rooted cell histograms, cell (row, col) at (row * 5 + col) * 59.
cv::Mat lbpCellHistograms(const cv::Mat& gray8);

// The whole descriptor of an 8-bit grey 40 x 40 image (equalised here).
cv::Mat faceDescriptor(const cv::Mat& gray8);

// The descriptor of a face sample of a 40 x 40 face.
cv::Mat sampleDescriptor(const cv::Mat& sample);
