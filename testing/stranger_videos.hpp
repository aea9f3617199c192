// Two short videos of real faces for lorvex --strangers, and their truth: ORL
// people at twice their size on black, 10 frames a second, the light gain
// changing every frame. s1 is known (trained on a folder of its photos 1-5,
// beside s2); s30 and s31 are strangers. In the first video s1 crosses alone,
// then s30 (along the top) and s31 (along the bottom) pass each other going
// opposite ways, and both come back in the other lanes; the faces shown are
// photos 1-5. In the second video s31 and s30 come again with photos 6-10,
// then s1. Requires the ORL faces under LORVEX_SHARED_DATA_DIR.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

struct DrawnStranger {
  std::string person;  // "s1", "s30", "s31"
  int lane;            // 0 along the top, 1 along the bottom
  int first, length;   // frames
  int firstPhoto;      // the photos shown: firstPhoto to firstPhoto + 4, in turn
  bool rightwards;
};

inline const std::vector<DrawnStranger>& strangerVideoPlan(int video) {
  static const std::vector<DrawnStranger> first = {
      {"s1", 0, 0, 8, 6, true},     {"s30", 0, 10, 9, 1, true},  {"s31", 1, 10, 9, 1, false},
      {"s30", 1, 22, 8, 1, false},  {"s31", 0, 22, 8, 1, true},
  };
  static const std::vector<DrawnStranger> second = {
      {"s31", 0, 0, 9, 6, false}, {"s30", 1, 0, 9, 6, true}, {"s1", 0, 12, 8, 6, true}};
  return video == 1 ? first : second;
}

inline cv::Rect strangerPlace(const DrawnStranger& d, int frame) {
  const int step = frame - d.first;
  const int x = d.rightwards ? 20 + 40 * step : 420 - 40 * step;
  return cv::Rect(x, d.lane == 0 ? 0 : 480 - 224, 184, 224);
}

// Writes the video as MJPG AVI; "" when it could not be written (or a photo read).
inline std::string writeStrangerVideo(const std::string& dir, int video) {
  const std::string path = dir + "/strangers-" + std::to_string(video) + ".avi";
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(640, 480));
  if (!writer.isOpened()) return "";
  int frames = 0;
  for (const DrawnStranger& d : strangerVideoPlan(video)) frames = std::max(frames, d.first + d.length);
  for (int f = 0; f < frames; f++) {
    cv::Mat frame = cv::Mat::zeros(480, 640, CV_8UC3);
    for (const DrawnStranger& d : strangerVideoPlan(video)) {
      if (f < d.first || f >= d.first + d.length) continue;
      const int photo = d.firstPhoto + (f - d.first) % 5;
      cv::Mat grey = cv::imread(std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces/" + d.person + "/" +
                                    std::to_string(photo) + ".pgm",
                                cv::IMREAD_GRAYSCALE);
      if (grey.empty()) return "";
      cv::Mat big, colour;
      cv::resize(grey, big, cv::Size(184, 224), 0, 0, cv::INTER_LINEAR);
      cv::cvtColor(big, colour, cv::COLOR_GRAY2BGR);
      colour.convertTo(colour, -1, 0.7 + 0.1 * (f % 6), 0);
      colour.copyTo(frame(strangerPlace(d, f)));
    }
    writer.write(frame);
  }
  return path;
}

// Who is drawn where a face's rectangle has its centre in frame f ("" : no one).
inline std::string strangerDrawnAt(int video, int frame, const cv::Rect& rect) {
  const cv::Point centre(rect.x + rect.width / 2, rect.y + rect.height / 2);
  for (const DrawnStranger& d : strangerVideoPlan(video)) {
    if (frame >= d.first && frame < d.first + d.length && strangerPlace(d, frame).contains(centre)) return d.person;
  }
  return "";
}

// The known people's photos as lorvex --training DIR takes them: s1 and s2, photos 1-5.
inline std::string writeKnownPhotos(const std::string& dir) {
  namespace fs = std::filesystem;
  for (const char* person : {"s1", "s2"}) {
    fs::create_directories(dir + "/" + person);
    for (int photo = 1; photo <= 5; photo++) {
      const std::string name = "/" + std::string(person) + "/" + std::to_string(photo) + ".pgm";
      fs::copy_file(std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces" + name, dir + name,
                    fs::copy_options::overwrite_existing);
    }
  }
  return dir;
}
