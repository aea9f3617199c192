// Where the frames come from: anything cv::VideoCapture opens by name (a file,
// an image sequence, a stream address), a capture device, or a list of still
// photos, each frame with its index and its time in the video.
//
// An image sequence (a name holding one %d, such as frames/%04d.png, read by
// FFmpeg from the first file numbered 0 to 4, up to the first number missing)
// is opened only when all its frames share one size, each frame's size read
// from its header: of frames of mixed sizes the capture stretches the smaller
// ones to the first one's size and repeats the frame before in place of the
// larger ones, naming them silently wrong. A sequence of mixed sizes is
// refused with one line naming the first frame of another size.
//
// Ensures: frames are numbered from 0 in the order the capture delivers them.
// The time of frame i is i / fps for a source that states its frame rate
// (FFmpeg's own position reads 0 again near the end of a file); else the
// capture's position; for a device, the time since its first frame.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

struct FrameStamp {
  FrameStamp() = default;
  FrameStamp(int index, double timeMs, std::string file = "", int margin = 0)
      : index(index), timeMs(timeMs), file(std::move(file)), margin(margin) {}
  int index = 0;
  double timeMs = 0;
  std::string file;  // the photo the frame is, for still photos (openPhotos); else ""
  int margin = 0;    // the black margin the photo is searched on, on every side
};

// The files of the image sequence `name` in order, as FFmpeg reads them; none
// when `name` holds no single %d (%0Nd, %Nd; %% is a percent sign).
std::vector<std::string> imageSequenceFiles(const std::string& name);

// "" when the frames of the sequence `name` share one size (or `name` is no
// sequence, or a frame states no size in its header), else the error line.
std::string imageSequenceProblem(const std::string& name);

class FrameSource {
 public:
  std::string description;  // "video NAME" or "camera INDEX", for messages
  std::string refusal;      // why openVideo refused a source that would open, or ""

  bool openVideo(const std::string& name);
  bool openCamera(int index);
  // Still photos, each a frame of its own size, searched on a black margin as
  // the training photos are (photoWithMargin); a file that is not read (OpenCV
  // cannot, or readBoundedImage will not: more than 120 megapixels by its
  // header, a JPEG cut short) is passed over with a line on `notes`. Times are 0.
  void openPhotos(std::vector<std::string> files, std::FILE* notes);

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
  bool readPhoto(cv::Mat& frame, FrameStamp& stamp);

  cv::VideoCapture capture;
  bool camera = false;
  bool photos = false;
  std::vector<std::string> photoFiles;
  std::FILE* photoNotes = nullptr;
  size_t nextPhoto = 0;
  cv::Size firstPhotoSize;
  int next = 0;
  std::chrono::steady_clock::time_point firstFrameAt;
  std::function<std::string()> stop_;
  std::string stopNote_;
};
