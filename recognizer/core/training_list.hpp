// The training list: one face sample per line, "label path", read into an ImageSet.
//
// Splitting: one carriage return at the end of a line is dropped (lists written
// on Windows end their lines in CR LF); then the label is everything before the
// first space, the path everything after it up to the next space or the end of
// the line; a tab is an ordinary character. Empty lines are skipped. Every image
// is checked before it is added, so that no empty or odd-sized sample reaches
// the numeric stages, and only regular files are read (a FIFO would block the
// reader for ever). Errors are one line: the list, the line number, the image
// and what is wrong.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

#include "common/last_resort.hpp"
#include "common/printable_text.hpp"
#include "recognizer/core/image_set.hpp"

struct TrainingLine {
  std::string label;
  std::string faceSrcFile;
  bool hasSpace = false;
};

TrainingLine splitTrainingLine(const std::string& line);

// Whether `path` names something that exists but is no regular file (a FIFO, a
// device, a directory); links are followed.
bool isOtherThanRegularFile(const std::string& path);

// Walks the non-empty lines of a list, counting lines from 1: splits each, reads
// its image in colour and hands both to `onImage` with the line's error prefix
// ("Error: LIST:LINE: "). Stops at the first error line (no space, an unreadable
// image, or what `onImage` returns) and returns it; "" when every line was taken.
template <typename OnImage>
inline std::string forEachListImage(std::istream& list, const std::string& listName, OnImage onImage) {
  std::string line;
  int lineNumber = 0;
  while (std::getline(list, line)) {
    lineNumber++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string where = "Error: " + listName + ":" + std::to_string(lineNumber) + ": ";
    TrainingLine fields = splitTrainingLine(line);
    if (!fields.hasSpace) return where + "expected \"label path\", found no space in \"" + line + "\"";
    if (isOtherThanRegularFile(fields.faceSrcFile)) {
      return where + "cannot read image \"" + fields.faceSrcFile + "\": not a regular file";
    }
    ReadingNow reading(fields.faceSrcFile + " (" + listName + ":" + std::to_string(lineNumber) + ")");
    cv::Mat image = fields.faceSrcFile.empty() ? cv::Mat() : cv::imread(fields.faceSrcFile, cv::IMREAD_COLOR);
    if (image.empty()) return where + "cannot read image \"" + fields.faceSrcFile + "\"";
    std::string error = onImage(where, fields, image);
    if (!error.empty()) return error;
  }
  return "";
}

// A program's own demand on every training image, checked before the common
// one (all images of one pixel count): the error text after "image \"PATH\" ",
// or "" when the image is accepted.
using TrainingImageCheck = std::function<std::string(const cv::Mat& image)>;

std::string sizeText(const cv::Size& size);

// Every image exactly `size` (what the program can compare it with).
TrainingImageCheck exactImageSize(cv::Size size, const std::string& why);

// At most `maxPixels` pixels: the scatter matrices hold pixels x pixels floats.
TrainingImageCheck pixelCountAtMost(long long maxPixels);

// A program's own demand on every label: the error text after "label \"LABEL\" ",
// or "" when the label is accepted.
using TrainingLabelCheck = std::function<std::string(const std::string& label)>;

// Labels without control bytes (holdsControlBytes, printable_text.hpp), which
// act on a terminal where a label is printed.
inline TrainingLabelCheck labelWithoutControlBytes() {
  return [](const std::string& label) {
    return holdsControlBytes(label) ? std::string("holds control bytes, which a label may not") : std::string();
  };
}

// The label as an error line quotes it: the first `most` bytes, then "...".
inline std::string labelShown(const std::string& label, std::size_t most = 40) {
  return label.size() <= most ? label : label.substr(0, most) + "...";
}

// Reads every line of `labeledFacesFile` into `trainingSet`. Returns an error line
// (without newline), or an empty string when the whole list was read. `check`,
// when given, is asked about every image first; `faceSize`, when given, receives
// the size of the first image; `labelCheck`, when given, is asked about every
// label before `check`.
std::string readTrainingList(std::istream& labeledFacesFile, const std::string& listName, ImageSet& trainingSet,
                             const TrainingImageCheck& check = {}, cv::Size* faceSize = nullptr,
                             const TrainingLabelCheck& labelCheck = {});

// The sizes the projection needs: c >= 2 people, N >= 2c - 1 samples (so N - c >= 1
// and c - 1 <= N - c) and N - c <= d. Returns an error line, or "" when they hold.
std::string checkSetLimits(const ImageSet& trainingSet);
