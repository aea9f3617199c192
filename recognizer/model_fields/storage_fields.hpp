// Typed fields of a cv::FileStorage file, written and read with one-line
// errors: texts kept exactly (stored_text.hpp), whole numbers, finite numbers, and
// CV_32F matrices of finite values. Each reader returns "" or what is wrong,
// naming the field by the `name` it is given, as the file spells its key; a
// reader leaves its output unspecified on error.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

void writeText(cv::FileStorage& fs, const std::string& key, const std::string& text);
void writeTexts(cv::FileStorage& fs, const std::string& key, const std::vector<std::string>& texts);

// "ROWS x COLS", as the errors give a size.
std::string sizeText(long long rows, long long cols);

// `value` as the errors show it ("nan", "inf", "-1", "0.5").
std::string numberText(double value);

std::string readInt(const cv::FileNode& node, const std::string& name, int& value);
// A finite number.
std::string readNumber(const cv::FileNode& node, const std::string& name, double& value);
std::string readText(const cv::FileNode& node, const std::string& name, std::string& text);
std::string readTexts(const cv::FileNode& node, const std::string& name, std::vector<std::string>& texts);

// A CV_32F matrix of finite values. The element count is checked before
// FileStorage reads it, as it would first make room for rows x cols.
std::string readMatrix(const cv::FileNode& node, const std::string& name, cv::Mat& matrix);

// Whether `node` is a list without entries, or what XML makes of one.
bool isEmptyList(const cv::FileNode& node);

// A matrix whose elements are of FileStorage's type `dt`: "f" (CV_32F), "d"
// (CV_64F) or "i" (CV_32S), all finite unless `finite` is false (for a caller
// that names the entry itself). An empty one keeps its size.
std::string readMatrixOf(const cv::FileNode& node, const std::string& name, const std::string& dt, cv::Mat& matrix,
                         bool finite = true);
