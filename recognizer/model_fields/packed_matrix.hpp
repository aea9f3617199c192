// A large matrix kept compact in a cv::FileStorage file: its bytes (CV_32F or
// CV_32S, little-endian, row after row) as base64 texts of kPackedBlockBytes
// each, the last one shorter, followed by its size:
//
//   key: { blocks: [ "AAAA...", ... ], rows: R, cols: C }
//
// FileStorage reads a text as it is, where it turns every number of its own
// matrices into a node of its tree, so this reads some ten times faster (a
// 50 000 x 128 matrix: 0.17 s against 1.6 s) and holds a quarter of the memory
// while it parses. The size comes after the blocks so that it lies in the last
// part of a file however large the blocks (model_bytes.hpp looks there).
//
// readPackedMatrix checks the size against what the caller expects, every
// block (its count, its length, base64 only) and, for CV_32F, that every value
// is finite; "" or what is wrong, naming the key as `name`.
#pragma once

#include <string>

#include <opencv2/core.hpp>

// 4000 base64 characters a block, within FileStorage's longest text (4096).
inline constexpr int kPackedBlockBytes = 3000;

// Whether `node` is a packed matrix (else, in an older file, FileStorage's own).
bool isPackedMatrix(const cv::FileNode& node);

// `matrix`: CV_32F or CV_32S, one channel.
void writePackedMatrix(cv::FileStorage& fs, const std::string& key, const cv::Mat& matrix);

// `type` CV_32F or CV_32S; `cols` the columns expected (< 0: any).
std::string readPackedMatrix(const cv::FileNode& node, const std::string& name, int type, int cols, cv::Mat& matrix);
