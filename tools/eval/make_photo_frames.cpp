// Photos of any size as the frames of one image sequence, so that lorvex
// --video OUT_DIR/%04d.png names the faces of the photos themselves (a sequence
// of images of different sizes does not read as one video): each photo centred
// on a black canvas the size of the largest width and height, written as
// OUT_DIR/0000.png, 0001.png ... in the order given (PNG, so no face is changed
// by a lossy codec). One line per frame: the frame, the photo, and where its
// top-left corner lies on the canvas (to find a photo's own face boxes there).
//
// Usage: make_photo_frames OUT_DIR PHOTO...   (OUT_DIR must not exist yet)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_photo_frames OUT_DIR PHOTO...\n");
    return 2;
  }
  const std::string out = argv[1];
  std::error_code error;
  if (std::filesystem::exists(out, error) || !std::filesystem::create_directory(out, error)) {
    std::fprintf(stderr, "Error: %s exists already or cannot be made; frames go into a new folder\n", out.c_str());
    return 1;
  }
  std::vector<cv::Mat> photos;
  cv::Size canvas;
  for (int i = 2; i < argc; i++) {
    photos.push_back(cv::imread(argv[i], cv::IMREAD_COLOR));
    if (photos.back().empty()) {
      std::fprintf(stderr, "Error: %s: not an image OpenCV reads\n", argv[i]);
      return 1;
    }
    canvas.width = std::max(canvas.width, photos.back().cols);
    canvas.height = std::max(canvas.height, photos.back().rows);
  }
  for (size_t k = 0; k < photos.size(); k++) {
    cv::Mat frame(canvas, CV_8UC3, cv::Scalar::all(0));
    const cv::Point at((canvas.width - photos[k].cols) / 2, (canvas.height - photos[k].rows) / 2);
    photos[k].copyTo(frame(cv::Rect(at, photos[k].size())));
    char name[32];
    std::snprintf(name, sizeof name, "/%04zu.png", k);
    if (!cv::imwrite(out + name, frame)) {
      std::fprintf(stderr, "Error: %s%s cannot be written\n", out.c_str(), name);
      return 1;
    }
    std::printf("%s%s %s %d %d\n", out.c_str(), name, argv[k + 2], at.x, at.y);
  }
  return 0;
}
