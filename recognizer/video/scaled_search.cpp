/*
 * Turns the width option into a search width for each frame, runs the detector on a shrunken grey
 * copy and maps its rectangles back to frame pixels. The setting is resolved against the frame's
 * width first, and 0 then means a full search. Marking and cropping use the original image, so
 * shrinking affects only which rectangles are found.
 */
#include "recognizer/video/scaled_search.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "common/cascade_levels.hpp"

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
  // The empty test must come first, since end is still null then. A leftover character rejects
  // "640px", and errno catches numbers too large for a long.
  if (text.empty() || *end != '\0' || errno != 0 || value < 64 || value > 100000) {
    return "Error: --search-width expects full, auto or a width of at least 64 pixels, found \"" + text + "\"";
  }
  width = SearchWidth{static_cast<int>(value), false};
  return "";
}

int searchWidthFor(const SearchWidth& setting, int frameWidth) {
  // The third is rounded up: 1920 gives max(960, 640) = 960, and 3840 gives 1280.
  int width = setting.automatic ? std::max(kAutoSearchWidth, (frameWidth + 2) / 3) : setting.width;
  // A frame is never enlarged: one already at or below the width is searched in full.
  if (width <= 0 || frameWidth <= width) return 0;
  return width;
}

// The designed detector image, brought down to `width` before equalising, so
// the histogram is that of the image searched.
static cv::Mat detectorImageAtWidth(const cv::Mat& img, int width, double& scale) {
  cv::Mat gray, small;
  cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
  scale = static_cast<double>(width) / img.cols;
  int height = std::max(1, static_cast<int>(std::lround(img.rows * scale)));
  cv::resize(gray, small, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  cv::equalizeHist(small, small);
  return small;
}

std::vector<cv::Rect> findFacesAtWidth(const cv::Mat& img, cv::CascadeClassifier& cascade, int width) {
  if (cascade.empty()) return {};
  if (width <= 0 || img.cols <= width) return findFaces(img, cascade);
  double scale = 1;
  cv::Mat small = detectorImageAtWidth(img, width, scale);
  // The designed minimum of 30 pixels, in the small image's pixels; the cascade's
  // own window is the floor below which nothing can be found.
  int minimum = std::max(1, static_cast<int>(std::lround(30 * scale)));
  std::vector<cv::Rect> found = searchByLevels(cascade, small, 1.1, 2, cv::Size(minimum, minimum));
  std::vector<cv::Rect> faces;
  const cv::Rect inside(0, 0, img.cols, img.rows);
  for (const cv::Rect& r : found) {
    // Dividing by the scale undoes the shrink: at 0.5, x 100 and width 40 become 200 and 80.
    // Rounding can push an edge past the frame, hence the clipping below.
    int x = static_cast<int>(std::lround(r.x / scale)), y = static_cast<int>(std::lround(r.y / scale));
    int w = static_cast<int>(std::lround(r.width / scale)), h = static_cast<int>(std::lround(r.height / scale));
    cv::Rect mapped = cv::Rect(x, y, w, h) & inside;
    if (mapped.area() > 0) faces.push_back(mapped);
  }
  return faces;
}

FrameDetections findMarkAndCropAtWidth(cv::Mat& img, cv::CascadeClassifier& cascade, int width) {
  if (width <= 0) return findMarkAndCrop(img, cascade);
  FrameDetections found;
  if (!toSearchableFrame(img)) return found;
  found.faces = findFacesAtWidth(img, cascade, width);
  found.detections = markAndCrop(img, found.faces);
  return found;
}
