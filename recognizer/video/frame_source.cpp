#include "recognizer/video/frame_source.hpp"

bool FrameSource::openVideo(const std::string& name) {
  description = "video " + name;
  return capture.open(name);
}

bool FrameSource::openCamera(int index) {
  description = "camera " + std::to_string(index);
  camera = true;
  return capture.open(index);
}

double FrameSource::framesPerSecond() const { return capture.get(cv::CAP_PROP_FPS); }

cv::Size FrameSource::frameSize() const {
  return cv::Size(static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                  static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT)));
}

long long FrameSource::frameCount() const {
  return camera ? 0 : static_cast<long long>(capture.get(cv::CAP_PROP_FRAME_COUNT));
}

bool FrameSource::read(cv::Mat& frame, FrameStamp& stamp) {
  if (stop_ && stopNote_.empty()) stopNote_ = stop_();
  if (!stopNote_.empty() || !capture.read(frame)) return false;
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
