#include "common/detectors/haar/cascade_levels.hpp"

#include <algorithm>

namespace {

// One level as OpenCV 4.6's detectMultiScaleNoGrouping and updateScaleData
// compute it, with the same types (float scales, float divisions).
struct Level {
  cv::Size window;  // the face size a hit at this level stands for
  int width = 0;    // positions searched across and down
  int height = 0;
  int ystep = 2;
};

std::vector<float> levelScales(cv::Size image, cv::Size window, double scaleFactor, cv::Size minSize) {
  std::vector<float> all, scales;
  for (double factor = 1;; factor *= scaleFactor) {
    cv::Size size(cvRound(window.width * factor), cvRound(window.height * factor));
    if (size.width > image.width || size.height > image.height) break;
    all.push_back(static_cast<float>(factor));
  }
  for (float scale : all) {
    cv::Size size(cvRound(window.width * scale), cvRound(window.height * scale));
    if (size.width < minSize.width || size.height < minSize.height) continue;
    scales.push_back(scale);
  }
  return scales;
}

Level levelAt(cv::Size image, cv::Size window, float scale) {
  Level level;
  level.window = cv::Size(cvRound(window.width * scale), cvRound(window.height * scale));
  int width = cvRound(image.width / scale) + 1, height = cvRound(image.height / scale) + 1;
  level.width = std::max(width - window.width, 0);
  level.height = std::max(height - window.height, 0);
  level.ystep = scale >= 2 ? 1 : 2;
  return level;
}

// The rows of `level` a call searches when its first level is `stripes` stripes
// wide (CascadeClassifierInvoker over the whole range, as with OpenCV's threads off).
int rowsSearched(const Level& level, int stripes) {
  if (stripes <= 0 || level.width == 0) return 0;
  int stripe = std::max((level.height / level.ystep + stripes - 1) / stripes, 1) * level.ystep;
  int end = std::min(stripes * stripe, level.height);
  return (end + level.ystep - 1) / level.ystep;
}

int stripesOf(const Level& first) { return cvCeil(first.width / 32.); }

}  // namespace

std::vector<cv::Size> cascadeLevelCalls(cv::Size imageSize, cv::Size window, double scaleFactor, cv::Size minSize) {
  std::vector<float> scales = levelScales(imageSize, window, scaleFactor, minSize);
  std::vector<Level> levels;
  for (float scale : scales) levels.push_back(levelAt(imageSize, window, scale));
  std::vector<cv::Size> calls;
  for (const Level& level : levels) {
    // A level whose own stripes would search another number of rows than the
    // whole pyramid's: the designed single call for this image size.
    if (rowsSearched(level, stripesOf(level)) != rowsSearched(level, stripesOf(levels.front()))) return {};
    // Levels of one window size are searched together (a call selects by size).
    if (calls.empty() || calls.back() != level.window) calls.push_back(level.window);
  }
  return calls;
}

std::vector<cv::Rect> searchByLevels(cv::CascadeClassifier& cascade, const cv::Mat& gray, double scaleFactor,
                                     int minNeighbors, cv::Size minSize) {
  std::vector<cv::Rect> faces;
  if (cascade.empty()) return faces;
  std::vector<cv::Size> calls;
  if (!cascade.isOldFormatCascade() && gray.type() == CV_8UC1) {
    calls = cascadeLevelCalls(gray.size(), cascade.getOriginalWindowSize(), scaleFactor, minSize);
  }
  if (calls.empty()) {
    cascade.detectMultiScale(gray, faces, scaleFactor, minNeighbors, 0, minSize);
    return faces;
  }
  std::vector<cv::Rect> found;
  for (const cv::Size& window : calls) {
    cascade.detectMultiScale(gray, found, scaleFactor, 0, 0, window, window);
    // detectMultiScale cuts its answers to the image, after grouping them: a
    // hit's whole window is grouped (each starts inside the image).
    for (cv::Rect& hit : found) faces.emplace_back(hit.tl(), window);
  }
  cv::groupRectangles(faces, minNeighbors, 0.2);  // OpenCV's GROUP_EPS
  const cv::Rect image(0, 0, gray.cols, gray.rows);
  std::vector<cv::Rect> inside;
  for (const cv::Rect& face : faces) {
    if ((face & image).area() > 0) inside.push_back(face & image);
  }
  return inside;
}
