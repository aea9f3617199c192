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
#include <functional>
#include <string>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

struct FrameStamp {
  int index = 0;
  double timeMs = 0;
};

class FrameSource {
 public:
  std::string description;  // "video NAME" or "camera INDEX", for messages

  bool openVideo(const std::string& name);
  bool openCamera(int index);

  // The frame rate the source states; 0 or NaN when it does not say.
  double framesPerSecond() const;

  // 0 x 0 when the source does not say before its first frame.
  cv::Size frameSize() const;

  // <= 0 when the source does not say.
  long long frameCount() const;

  // The next frame, in the capture's own buffer (it is reused by the next read).
  // False at the end, and once `stop` (stopWhen) says why the frames stop.
  bool read(cv::Mat& frame, FrameStamp& stamp);

  // Asked before each frame: "" to go on, else why the frames stop there (the
  // frames seen are then all there is: "cut short by SIGINT").
  void stopWhen(std::function<std::string()> stop) { stop_ = std::move(stop); }
  // Why the frames stopped before the source's end; "" when they did not.
  const std::string& stopNote() const { return stopNote_; }

 private:
  double timeOf(int index);

  cv::VideoCapture capture;
  bool camera = false;
  int next = 0;
  std::chrono::steady_clock::time_point firstFrameAt;
  std::function<std::string()> stop_;
  std::string stopNote_;
};
