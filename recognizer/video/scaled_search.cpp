/*
 * Reads the search width setting, settles it for a given frame width, and runs the detector at
 * that width, dividing its rectangles by the scale to return to frame pixels. The 0 that
 * searchWidthFor gives for a full search is understood by findFacesAtWidth, so its result can be
 * passed straight on. Marking and cutting work on the full-size image.
 */
#include "recognizer/video/scaled_search.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>


std::string parseSearchWidth(const std::string& text, SearchWidth& width) {
  if (text == "full") {
    width = SearchWidth();
    return "";
  }
  if (text == "auto") {
    width = SearchWidth{0, true};
    return "";
  }
  char* end = nullptr;
  errno = 0;
  long value = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
  // The empty test comes first because `end` is still null then. "640px" stops at the p, and errno
  // catches a number too large for a long.
  if (text.empty() || *end != '\0' || errno != 0 || value < 64 || value > 100000) {
    return "Error: --search-width expects full, auto or a width from 64 to 100000 pixels, found \"" + text + "\"";
  }
  width = SearchWidth{static_cast<int>(value), false};
  return "";
}

int searchWidthFor(const SearchWidth& setting, int frameWidth) {
  // Adding 2 rounds the third up: 3840 gives 1280, 3841 gives 1281, and 1920 gives 640, raised to
  // 960.
  int width = setting.automatic ? std::max(kAutoSearchWidth, (frameWidth + 2) / 3) : setting.width;
  if (width <= 0 || frameWidth <= width) return 0;
  return width;
}

// The detector's image, brought down to `width` before it is prepared (the
// Haar search equalises the image searched); the detector's smallest face with
// it, and the cascade's own window the floor below which nothing is found.
std::vector<cv::Rect> findFacesAtWidth(const cv::Mat& img, FaceDetector& detector, int width) {
  if (width <= 0 || img.cols <= width) return detector.detect(img);
  const double scale = static_cast<double>(width) / img.cols;
  const int height = std::max(1, static_cast<int>(std::lround(img.rows * scale)));
  const int minimum = std::max(1, static_cast<int>(std::lround(detector.smallestFace() * scale)));
  std::vector<cv::Rect> found = detector.detect(img, {cv::Size(width, height), cv::INTER_AREA, minimum});
  std::vector<cv::Rect> faces;
  const cv::Rect inside(0, 0, img.cols, img.rows);
  for (const cv::Rect& r : found) {
    int x = static_cast<int>(std::lround(r.x / scale)), y = static_cast<int>(std::lround(r.y / scale));
    int w = static_cast<int>(std::lround(r.width / scale)), h = static_cast<int>(std::lround(r.height / scale));
    // Position and size are rounded separately and may overshoot the edge: from width 400 to 1000,
    // x 1 and width 399 become 3 and 998, ending at 1001, so the rectangle is clipped.
    cv::Rect mapped = cv::Rect(x, y, w, h) & inside;
    if (mapped.area() > 0) faces.push_back(mapped);
  }
  return faces;
}

FrameDetections findMarkAndCropAtWidth(cv::Mat& img, FaceDetector& detector, int width) {
  FrameDetections found;
  if (!toSearchableFrame(img)) return found;
  found.faces = findFacesAtWidth(img, detector, width);
  found.detections = markAndCrop(img, found.faces);
  return found;
}
