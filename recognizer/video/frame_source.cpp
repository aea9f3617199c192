/*
 * Delivers frames from a video, a camera or a list of photos through one read call, each stamped
 * with an index counted from 0. One of the open calls must come first, as it sets which branch the
 * size, count and read calls take. A video name is first checked as a numbered image sequence, and
 * a sequence of mixed sizes is refused before the capture opens. A stop note, once set, ends
 * reading for all three kinds.
 */
#include "recognizer/video/frame_source.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

#include "common/image_header.hpp"
#include "common/printable_text.hpp"
#include "recognizer/faces/photo_folder.hpp"

namespace {

// Where the single %d of a sequence's name is, and its digits' width: FFmpeg
// writes every number zero-padded to that width ("%4d" as "%04d").
struct SequencePattern {
  std::string before, after;
  int width = 0;
};

std::optional<SequencePattern> sequencePattern(const std::string& name) {
  std::optional<SequencePattern> found;
  std::string text;
  for (std::size_t i = 0; i < name.size(); i++) {
    if (name[i] != '%') {
      text += name[i];
      continue;
    }
    // "%%" stands for a plain percent sign, so it joins the text and does not count as the
    // number's place.
    if (i + 1 < name.size() && name[i + 1] == '%') {
      text += '%';
      i++;
      continue;
    }
    std::size_t end = i + 1;
    int width = 0;
    // The bound on width keeps a long run of digits from overflowing the int: it can reach 999 at
    // most.
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])) && width < 100) {
      width = width * 10 + (name[end++] - '0');
    }
    // A cut-off "%", another conversion or a second "%d" means the name is no sequence.
    if (end >= name.size() || name[end] != 'd' || found) return std::nullopt;
    // `text` now starts over to gather what follows the number: "a%%_%04d.png" gives before "a%_",
    // width 4 and after ".png", so number 7 is "a%_0007.png".
    found = SequencePattern{text, "", width};
    text.clear();
    i = end;
  }
  if (found) found->after = text;
  return found;
}

std::string numbered(const SequencePattern& pattern, int number) {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < pattern.width) digits.insert(0, pattern.width - digits.size(), '0');
  return pattern.before + digits + pattern.after;
}

bool isFile(const std::string& path) {
  std::error_code failed;
  return std::filesystem::is_regular_file(path, failed);
}

}  // namespace

std::vector<std::string> imageSequenceFiles(const std::string& name) {
  std::vector<std::string> files;
  const std::optional<SequencePattern> pattern = sequencePattern(name);
  if (!pattern) return files;
  int first = 0;
  while (first < 5 && !isFile(numbered(*pattern, first))) first++;  // FFmpeg's start_number_range
  // With no file numbered 0 to 4, `first` is 5 and `files` is empty, so the loop never runs.
  // Otherwise it goes on from the first file to the first gap: 3, 4, 5, 7 on disk gives 3 to 5.
  for (int n = first; n < 5 || !files.empty(); n++) {
    const std::string file = numbered(*pattern, n);
    if (!isFile(file)) break;
    files.push_back(file);
  }
  return files;
}

std::string imageSequenceProblem(const std::string& name) {
  std::string firstFile;
  cv::Size firstSize;
  for (const std::string& file : imageSequenceFiles(name)) {
    std::ifstream in(file, std::ios::binary);
    const std::optional<cv::Size> size = image_header::headerSize(in);
    // A file whose header gives no size is left out of the comparison, so the reference is the
    // first file with a readable one.
    if (!size) continue;
    if (firstFile.empty()) {
      firstFile = file;
      firstSize = *size;
    } else if (*size != firstSize) {
      return "Error: " + name + ": the frame " + file + " is " + std::to_string(size->width) + "x" +
             std::to_string(size->height) + ", the first, " + firstFile + ", " + std::to_string(firstSize.width) +
             "x" + std::to_string(firstSize.height) + "; the frames of an image sequence must share one size "
             "(the capture would stretch or repeat the others)";
    }
  }
  return "";
}

bool FrameSource::openVideo(const std::string& name) {
  description = "video " + name;
  refusal = imageSequenceProblem(name);
  return refusal.empty() && capture.open(name);
}

bool FrameSource::openCamera(int index) {
  description = "camera " + std::to_string(index);
  camera = true;
  return capture.open(index);
}

void FrameSource::openPhotos(std::vector<std::string> files, std::FILE* notes) {
  description = "photos";
  photos = true;
  photoFiles = std::move(files);
  // Only the pointer is kept, and readPhoto writes to it later, so the stream must stay open while
  // photos are read.
  photoNotes = notes;
  // The frame memory is sized by the first photo; others may be larger or smaller.
  for (const std::string& file : photoFiles) {
    cv::Mat first;
    if (!readBoundedImage(file, kStillPhotoBound, first).empty()) continue;
    firstPhotoSize = photoWithMargin(first).size();
    break;
  }
}

double FrameSource::framesPerSecond() const { return photos ? 0 : capture.get(cv::CAP_PROP_FPS); }

cv::Size FrameSource::frameSize() const {
  if (photos) return firstPhotoSize;
  return cv::Size(static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                  static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT)));
}

long long FrameSource::frameCount() const {
  // Counts every listed photo, including those readPhoto passes over, so fewer frames may come.
  if (photos) return static_cast<long long>(photoFiles.size());
  return camera ? 0 : static_cast<long long>(capture.get(cv::CAP_PROP_FRAME_COUNT));
}

bool FrameSource::readPhoto(cv::Mat& frame, FrameStamp& stamp) {
  while (nextPhoto < photoFiles.size()) {
    const std::string& file = photoFiles[nextPhoto++];
    cv::Mat photo;
    const std::string why = readBoundedImage(file, kStillPhotoBound, photo);
    if (!why.empty()) {
      std::fprintf(photoNotes, "lorvex: %s: %s; passed over\n", printableText(file).c_str(), why.c_str());
      continue;
    }
    frame = photoWithMargin(photo);
    // The margin is half of what the width grew by: a 400 pixel wide photo framed to 480 gives 40,
    // which faceResultOf takes off each face's place. `next` advances only here, so photos passed
    // over leave no gap in the indices.
    stamp = FrameStamp{next++, 0, file, (frame.cols - photo.cols) / 2};
    return true;
  }
  return false;
}

bool FrameSource::read(cv::Mat& frame, FrameStamp& stamp) {
  // Asked before each frame until it gives a note; the note is then kept, so every later read
  // returns false.
  if (stop_ && stopNote_.empty()) stopNote_ = stop_();
  if (!stopNote_.empty()) return false;
  if (photos) return readPhoto(frame, stamp);
  if (!capture.read(frame)) return false;
  stamp.index = next++;
  stamp.timeMs = timeOf(stamp.index);
  return true;
}

double FrameSource::timeOf(int index) {
  using Clock = std::chrono::steady_clock;
  if (camera) {
    // Camera times count from the first frame read, so index 0 must be timed before any other.
    if (index == 0) firstFrameAt = Clock::now();
    return std::chrono::duration<double, std::milli>(Clock::now() - firstFrameAt).count();
  }
  double fps = capture.get(cv::CAP_PROP_FPS);
  // At a known rate the time comes from the index alone: frame 50 at 25 frames a second is at 2000
  // ms.
  if (fps > 0) return index * 1000.0 / fps;
  return capture.get(cv::CAP_PROP_POS_MSEC);
}
