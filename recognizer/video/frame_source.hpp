// Where the frames come from: anything cv::VideoCapture opens by name (a file,
// an image sequence, a stream address) or a capture device, each frame with its
// index and its time in the video.
//
// Ensures: frames are numbered from 0 in the order the capture delivers them.
// The time of frame i is i / fps for a source that states its frame rate
// (FFmpeg's own position reads 0 again near the end of a file); else the
// capture's position; for a device, the time since its first frame.
#pragma once

#include <chrono>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

struct FrameStamp {
  int index = 0;
  double timeMs = 0;
};

class FrameSource {
 public:
  std::string description;  // "video NAME" or "camera INDEX", for messages

  bool openVideo(const std::string& name) {
    description = "video " + name;
    return capture.open(name);
  }

  bool openCamera(int index) {
    description = "camera " + std::to_string(index);
    camera = true;
    return capture.open(index);
  }

  // The frame rate the source states; 0 or NaN when it does not say.
  double framesPerSecond() const { return capture.get(cv::CAP_PROP_FPS); }

  // 0 x 0 when the source does not say before its first frame.
  cv::Size frameSize() const {
    return cv::Size(static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                    static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT)));
  }

  // <= 0 when the source does not say.
  long long frameCount() const {
    return camera ? 0 : static_cast<long long>(capture.get(cv::CAP_PROP_FRAME_COUNT));
  }

  // The next frame, in the capture's own buffer (it is reused by the next read).
  bool read(cv::Mat& frame, FrameStamp& stamp) {
    if (!capture.read(frame)) return false;
    stamp.index = next++;
    stamp.timeMs = timeOf(stamp.index);
    return true;
  }

 private:
  double timeOf(int index) {
    using Clock = std::chrono::steady_clock;
    if (camera) {
      if (index == 0) firstFrameAt = Clock::now();
      return std::chrono::duration<double, std::milli>(Clock::now() - firstFrameAt).count();
    }
    double fps = capture.get(cv::CAP_PROP_FPS);
    if (fps > 0) return index * 1000.0 / fps;
    return capture.get(cv::CAP_PROP_POS_MSEC);
  }

  cv::VideoCapture capture;
  bool camera = false;
  int next = 0;
  std::chrono::steady_clock::time_point firstFrameAt;
};
