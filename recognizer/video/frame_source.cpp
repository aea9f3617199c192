#include "recognizer/video/frame_source.hpp"

#include <opencv2/imgcodecs.hpp>

#include "common/printable_text.hpp"
#include "recognizer/faces/photo_folder.hpp"

bool FrameSource::openVideo(const std::string& name) {
  description = "video " + name;
  return capture.open(name);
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
  photoNotes = notes;
  // The frame memory is sized by the first photo; others may be larger or smaller.
  for (const std::string& file : photoFiles) {
    cv::Mat first = cv::imread(file, cv::IMREAD_COLOR);
    if (first.empty()) continue;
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
  if (photos) return static_cast<long long>(photoFiles.size());
  return camera ? 0 : static_cast<long long>(capture.get(cv::CAP_PROP_FRAME_COUNT));
}

bool FrameSource::readPhoto(cv::Mat& frame, FrameStamp& stamp) {
  while (nextPhoto < photoFiles.size()) {
    const std::string& file = photoFiles[nextPhoto++];
    cv::Mat photo = cv::imread(file, cv::IMREAD_COLOR);
    if (photo.empty()) {
      std::fprintf(photoNotes, "lorvex: %s: not an image OpenCV reads; passed over\n", printableText(file).c_str());
      continue;
    }
    frame = photoWithMargin(photo);
    stamp = FrameStamp{next++, 0, file, (frame.cols - photo.cols) / 2};
    return true;
  }
  return false;
}

bool FrameSource::read(cv::Mat& frame, FrameStamp& stamp) {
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
    if (index == 0) firstFrameAt = Clock::now();
    return std::chrono::duration<double, std::milli>(Clock::now() - firstFrameAt).count();
  }
  double fps = capture.get(cv::CAP_PROP_FPS);
  if (fps > 0) return index * 1000.0 / fps;
  return capture.get(cv::CAP_PROP_POS_MSEC);
}
