// Typed fields of a cv::FileStorage file, written and read with one-line
// errors: texts kept exactly (stored_text.hpp), whole numbers, numbers, and
// CV_32F matrices of finite values. Each reader returns "" or what is wrong,
// naming the field by the `name` it is given, as the file spells its key; a
// reader leaves its output unspecified on error.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/printable_text.hpp"
#include "recognizer/model_file/stored_text.hpp"

inline void writeText(cv::FileStorage& fs, const std::string& key, const std::string& text) {
  cv::write(fs, key, storedText(text));
}

inline void writeTexts(cv::FileStorage& fs, const std::string& key, const std::vector<std::string>& texts) {
  fs << key << "[";
  // cv::write, not <<: FileStorage's << takes a text such as "[" for a bracket.
  for (const std::string& text : texts) cv::write(fs, std::string(), storedText(text));
  fs << "]";
}

inline std::string sizeText(long long rows, long long cols) {
  return std::to_string(rows) + " x " + std::to_string(cols);
}

inline std::string readInt(const cv::FileNode& node, const std::string& name, int& value) {
  if (node.isNone()) return name + " is missing";
  if (!node.isInt()) return name + " is not a whole number";
  value = static_cast<int>(node);
  return "";
}

inline std::string readNumber(const cv::FileNode& node, const std::string& name, double& value) {
  if (node.isNone()) return name + " is missing";
  if (!node.isInt() && !node.isReal()) return name + " is not a number";
  value = static_cast<double>(node);
  return "";
}

inline std::string readText(const cv::FileNode& node, const std::string& name, std::string& text) {
  if (node.isNone()) return name + " is missing";
  if (!node.isString()) return name + " is not text";
  std::string stored = static_cast<std::string>(node);
  if (!textOfStored(stored, text)) {
    return name + " \"" + printableText(stored) + "\" has a % without two hexadecimal digits after it";
  }
  return "";
}

inline std::string readTexts(const cv::FileNode& node, const std::string& name, std::vector<std::string>& texts) {
  if (node.isNone()) return name + " is missing";
  if (!node.isSeq()) return name + " is not a list";
  texts.assign(node.size(), std::string());
  size_t i = 0;
  for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it, ++i) {
    std::string error = readText(*it, name + "[" + std::to_string(i) + "]", texts[i]);
    if (!error.empty()) return error;
  }
  return "";
}

// A CV_32F matrix of finite values. The element count is checked before
// FileStorage reads it, as it would first make room for rows x cols.
inline std::string readMatrix(const cv::FileNode& node, const std::string& name, cv::Mat& matrix) {
  if (node.isNone()) return name + " is missing";
  if (!node.isMap() || !node["rows"].isInt() || !node["cols"].isInt() || !node["dt"].isString() ||
      !node["data"].isSeq()) {
    return name + " is not a matrix";
  }
  std::string type = static_cast<std::string>(node["dt"]);
  if (type != "f") return name + " holds elements of type \"" + printableText(type) + "\", expected f (32-bit float)";
  long long rows = static_cast<int>(node["rows"]), cols = static_cast<int>(node["cols"]);
  long long elements = static_cast<long long>(node["data"].size());
  if (rows < 0 || cols < 0 || rows * cols != elements) {
    return name + " is " + sizeText(rows, cols) + " but holds " + std::to_string(elements) + " elements";
  }
  node >> matrix;
  if (!cv::checkRange(matrix)) return name + " holds a value that is not a finite number";
  return "";
}
