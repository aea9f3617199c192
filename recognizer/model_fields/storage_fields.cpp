/*
 * Moves single values, texts and matrices between FileStorage nodes and C++ types. Each reader
 * tests that the node exists, then its kind, and only then converts, because a cast from the wrong
 * kind could return a value without reporting anything. Texts pass through storedText on the way
 * out and textOfStored on the way back, so the two must change together. The list reader hands
 * each entry's own name down to readText, so that a message points at the exact entry.
 */
#include "recognizer/model_fields/storage_fields.hpp"

#include <cmath>
#include <cstdio>

#include "common/printable_text.hpp"
#include "recognizer/model_fields/stored_text.hpp"

void writeText(cv::FileStorage& fs, const std::string& key, const std::string& text) {
  cv::write(fs, key, storedText(text));
}

void writeTexts(cv::FileStorage& fs, const std::string& key, const std::vector<std::string>& texts) {
  fs << key << "[";
  // cv::write, not <<: FileStorage's << takes a text such as "[" for a bracket.
  for (const std::string& text : texts) cv::write(fs, std::string(), storedText(text));
  fs << "]";
}

std::string sizeText(long long rows, long long cols) {
  return std::to_string(rows) + " x " + std::to_string(cols);
}

// Seventeen significant digits tell any two doubles apart, so 0.1 shows as 0.10000000000000001.
// The longest result, such as -2.2250738585072014e-308, takes 24 characters and fits the buffer.
// NaN is handled first because printf may put a sign before it.
std::string numberText(double value) {
  if (std::isnan(value)) return "nan";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string readInt(const cv::FileNode& node, const std::string& name, int& value) {
  if (node.isNone()) return name + " is missing";
  // A real node is refused even when its value is whole, since the cast would round a fraction
  // without notice.
  if (!node.isInt()) return name + " is not a whole number";
  value = static_cast<int>(node);
  return "";
}

std::string readNumber(const cv::FileNode& node, const std::string& name, double& value) {
  if (node.isNone()) return name + " is missing";
  if (!node.isInt() && !node.isReal()) return name + " is not a number";
  value = static_cast<double>(node);
  if (!std::isfinite(value)) return name + " is not a finite number";
  return "";
}

std::string readText(const cv::FileNode& node, const std::string& name, std::string& text) {
  if (node.isNone()) return name + " is missing";
  if (!node.isString()) return name + " is not text";
  std::string stored = static_cast<std::string>(node);
  if (!textOfStored(stored, text)) {
    return name + " \"" + printableText(stored) + "\" has a % without two hexadecimal digits after it";
  }
  return "";
}

std::string readTexts(const cv::FileNode& node, const std::string& name, std::vector<std::string>& texts) {
  if (node.isNone()) return name + " is missing";
  if (!node.isSeq()) return name + " is not a list";
  // Sized up front so that each entry decodes into its own slot; the first bad one ends the
  // reading, named like labels[2].
  texts.assign(node.size(), std::string());
  size_t i = 0;
  for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it, ++i) {
    std::string error = readText(*it, name + "[" + std::to_string(i) + "]", texts[i]);
    if (!error.empty()) return error;
  }
  return "";
}

std::string readMatrix(const cv::FileNode& node, const std::string& name, cv::Mat& matrix) {
  return readMatrixOf(node, name, "f", matrix);
}

// XML keeps an empty list as an empty element, which reads as no list at all.
bool isEmptyList(const cv::FileNode& node) {
  return node.isNone() || (node.isString() && static_cast<std::string>(node).empty()) || (node.isSeq() && node.size() == 0);
}

std::string readMatrixOf(const cv::FileNode& node, const std::string& name, const std::string& dt, cv::Mat& matrix,
                         bool finite) {
  if (node.isNone()) return name + " is missing";
  if (!node.isMap() || !node["rows"].isInt() || !node["cols"].isInt() || !node["dt"].isString() ||
      !(node["data"].isSeq() || isEmptyList(node["data"]))) {
    return name + " is not a matrix";
  }
  const std::string type = static_cast<std::string>(node["dt"]);
  const char* meaning = dt == "f" ? "32-bit float" : dt == "d" ? "64-bit float" : "32-bit whole number";
  // The exact match also refuses several channels, such as "2f", whose data list would hold more
  // than rows x cols numbers.
  if (type != dt) {
    return name + " holds elements of type \"" + printableText(type) + "\", expected " + dt + " (" + meaning + ")";
  }
  long long rows = static_cast<int>(node["rows"]), cols = static_cast<int>(node["cols"]);
  long long elements = node["data"].isSeq() ? static_cast<long long>(node["data"].size()) : 0;
  // The product is taken in 64 bits: 65536 x 65536 is 4294967296, which would wrap to 0 in 32 bits
  // and agree with an empty list.
  if (rows < 0 || cols < 0 || rows * cols != elements) {
    return name + " is " + sizeText(rows, cols) + " but holds " + std::to_string(elements) + " elements";
  }
  const int cvType = dt == "f" ? CV_32F : dt == "d" ? CV_64F : CV_32S;
  if (elements == 0) {
    matrix.create(static_cast<int>(rows), static_cast<int>(cols), cvType);
    return "";
  }
  node >> matrix;
  if (matrix.type() != cvType || matrix.rows != rows || matrix.cols != cols) return name + " is not a matrix";
  if (finite && !cv::checkRange(matrix)) return name + " holds a value that is not a finite number";
  return "";
}
