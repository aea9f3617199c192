// The pictures the network face detector is checked on, made the same way by
// the tool that writes them for the reference run (make_detector_pictures) and
// by the tests that compare against its numbers: ORL photos (grey, 92 x 112)
// and a synthetic demo person pasted at fixed places and scales onto a
// coloured gradient, sides multiples of 32 (a square one, which the package's
// own detect() takes, and a wide one).
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "testing/synthetic_face.hpp"

struct DetectorPicture {
  std::string name;  // its PNG's name in the reference numbers
  cv::Mat bgr;
};

inline cv::Mat detectorBackground(cv::Size size) {
  cv::Mat picture(size, CV_8UC3);
  for (int y = 0; y < size.height; y++) {
    for (int x = 0; x < size.width; x++) {
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(60 + 120 * x / size.width),
                                              static_cast<uchar>(90 + 80 * y / size.height),
                                              static_cast<uchar>(150 - 60 * x / size.width));
    }
  }
  return picture;
}

// Pastes `photo` scaled by `scale` with its top left corner at `at`.
inline void pastePhoto(cv::Mat& picture, const cv::Mat& photo, double scale, cv::Point at) {
  cv::Mat scaled;
  cv::resize(photo, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR);
  if (scaled.channels() == 1) cv::cvtColor(scaled, scaled, cv::COLOR_GRAY2BGR);
  scaled.copyTo(picture(cv::Rect(at, scaled.size()) & cv::Rect(0, 0, picture.cols, picture.rows)));
}

// Four ORL people on a near-black background with camera noise: the designed
// search's global equalisation turns the noise into clutter and it misses
// s5 (pasted at 300, 80); empty when a photo cannot be read.
inline cv::Mat darkNoisyPicture(const std::string& dataDir) {
  cv::Mat dark(480, 640, CV_8UC3, cv::Scalar::all(4));
  const struct {
    const char* photo;
    double scale;
    cv::Point at;
  } placed[] = {{"s1/1", 1.0, {40, 60}}, {"s5/2", 0.8, {300, 80}}, {"s9/4", 1.2, {420, 250}}, {"s12/3", 0.7, {100, 300}}};
  for (const auto& p : placed) {
    cv::Mat grey = cv::imread(dataDir + "/att_faces/" + p.photo + ".pgm", cv::IMREAD_GRAYSCALE);
    if (grey.empty()) return grey;
    pastePhoto(dark, grey, p.scale, p.at);
  }
  cv::Mat noise(dark.size(), CV_16SC3), wide;
  cv::RNG(7).fill(noise, cv::RNG::NORMAL, 0, 4);
  dark.convertTo(wide, CV_16SC3);
  wide += noise;
  wide.convertTo(dark, CV_8UC3);
  return dark;
}

// The pictures from the ORL photos under `dataDir` (att_faces/); empty when one cannot be read.
inline std::vector<DetectorPicture> detectorPictures(const std::string& dataDir) {
  auto orl = [&](const char* photo) { return cv::imread(dataDir + "/att_faces/" + photo + ".pgm", cv::IMREAD_GRAYSCALE); };
  const cv::Mat s1 = orl("s1/1"), s2 = orl("s2/3"), s7 = orl("s7/5");
  if (s1.empty() || s2.empty() || s7.empty()) return {};
  cv::Mat square = detectorBackground({416, 416});
  pastePhoto(square, s1, 2.0, {20, 40});
  pastePhoto(square, s2, 1.2, {260, 60});
  cv::Mat person(150, 150, CV_8UC3, cv::Scalar(150, 160, 165));
  FacePose pose;
  pose.centre = {75, 68};
  pose.width = 96;
  renderFace(person, demoPeople().at(0), pose);
  pastePhoto(square, person, 1.0, {240, 240});
  cv::Mat wide = detectorBackground({640, 352});
  pastePhoto(wide, s7, 1.5, {30, 100});
  pastePhoto(wide, s1, 0.9, {250, 20});
  pastePhoto(wide, s2, 2.5, {380, 60});
  return {{"square_416.png", square}, {"wide_640x352.png", wide}};
}
