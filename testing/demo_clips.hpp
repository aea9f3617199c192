// The demo data as inputs of option runs: its training list and short videos
// cut from its video, written into a test's own folder.
#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

inline const std::string kDemoDir = LORVEX_DEMO_DATA_DIR;
inline const std::string kDemoTrainingList = kDemoDir + "/trainingSet_5subjects_5samples.txt";
inline const std::string kDemoVideo = kDemoDir + "/test3.MOV";

// Every `step`-th frame of the demo video as an MJPG AVI at `fps` frames per
// second; returns its path, or "" when it could not be written.
inline std::string demoClip(const std::string& dir, int step, double fps = 2.0) {
  std::string path = dir + "/clip.avi";
  cv::VideoCapture capture(kDemoVideo);
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, cv::Size(640, 480));
  if (!capture.isOpened() || !writer.isOpened()) return "";
  cv::Mat frame;
  for (int i = 0; capture.read(frame); i++) {
    if (i % step == 0) writer.write(frame);
  }
  return path;
}

// `count` frames of the demo video from frame `first` on, every `step`-th,
// brought down `shrink` times (a smaller frame is searched faster), as an MJPG
// AVI at `path`; false when it could not be written.
inline bool demoClipOfFrames(const std::string& path, int first, int count, int step = 1, int shrink = 1) {
  cv::VideoCapture capture(kDemoVideo);
  cv::Size size(640 / shrink, 480 / shrink);
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 2.0, size);
  if (!capture.isOpened() || !writer.isOpened()) return false;
  cv::Mat frame, small;
  for (int i = 0, written = 0; written < count && capture.read(frame); i++) {
    if (i < first || (i - first) % step != 0) continue;
    cv::resize(frame, small, size, 0, 0, cv::INTER_AREA);
    writer.write(small);
    written++;
  }
  return true;
}
