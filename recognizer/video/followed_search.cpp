#include "recognizer/video/followed_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "recognizer/core/face_detect.hpp"

namespace {

// A face moves and grows little between frames: its window is twice its size
// around its centre, and faces from 0.7 of its size up are looked for there.
constexpr double kWindowScale = 2.0;
constexpr double kSmallestShare = 0.7;
constexpr double kWiderScale = 3.0;
constexpr double kSmallerShare = 0.5;
// Two faces followed onto the same place are one.
constexpr double kSameFace = 0.5;
// A face coming into view changes the frame where no face is followed: the
// frames compared at an eighth of their size, a cell changed by more than this
// many grey levels, and this many changed cells (some 28 x 28 pixels, about
// the smallest face the cascade finds) call for a whole search.
constexpr int kCellSide = 8;
constexpr int kChangedLevels = 24;
constexpr int kChangedCells = 12;

cv::Mat cellsOf(const cv::Mat& frame) {
  cv::Mat grey, cells;
  cv::cvtColor(frame, grey, frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  cv::resize(grey, cells, cv::Size(std::max(1, frame.cols / kCellSide), std::max(1, frame.rows / kCellSide)), 0, 0,
             cv::INTER_AREA);
  return cells;
}

// Whether `cells` changed from `before` away from `faces`: three times each
// face's size around it is left out, as a photo or a head around a face
// changes with it (light, a turn).
bool changedElsewhere(const cv::Mat& before, const cv::Mat& cells, const std::vector<cv::Rect>& faces) {
  if (before.size() != cells.size()) return true;
  cv::Mat changed;
  cv::absdiff(before, cells, changed);
  changed = changed > kChangedLevels;
  for (const cv::Rect& face : faces) {
    const int w = face.width, h = face.height;
    const cv::Rect window((face.x - w) / kCellSide, (face.y - h) / kCellSide, (3 * w) / kCellSide + 2,
                          (3 * h) / kCellSide + 2);
    changed(window & cv::Rect(0, 0, changed.cols, changed.rows)).setTo(0);
  }
  return cv::countNonZero(changed) >= kChangedCells;
}

double overlap(const cv::Rect& a, const cv::Rect& b) {
  const double inter = (a & b).area();
  const double uni = a.area() + b.area() - inter;
  return uni > 0 ? inter / uni : 0;
}

cv::Point2d centreOf(const cv::Rect& r) { return {r.x + r.width / 2.0, r.y + r.height / 2.0}; }

}  // namespace

namespace {

// The hit of `face` in its window (scaled `scale` times its size around its
// centre, faces from `smallest` of its size up) nearest its centre; false when
// there is none.
bool lookAround(FaceDetector& detector, const cv::Mat& image, const cv::Rect& face, double scale, double smallest,
                cv::Rect& found) {
  const cv::Point2d centre = centreOf(face);
  const int w = static_cast<int>(std::lround(face.width * scale));
  const int h = static_cast<int>(std::lround(face.height * scale));
  const cv::Rect window = cv::Rect(static_cast<int>(std::lround(centre.x - w / 2.0)),
                                   static_cast<int>(std::lround(centre.y - h / 2.0)), w, h) &
                          cv::Rect(0, 0, image.cols, image.rows);
  const int least = std::max(detector.smallestFace(),
                             static_cast<int>(std::lround(std::min(face.width, face.height) * smallest)));
  if (window.width < least || window.height < least) return false;
  double nearest = std::numeric_limits<double>::max();
  for (cv::Rect hit : detector.detectIn(image(window).clone(), least)) {
    hit += window.tl();
    const cv::Point2d moved = centreOf(hit) - centre;
    if (moved.dot(moved) < nearest) nearest = moved.dot(moved), found = hit;
  }
  return nearest < std::numeric_limits<double>::max();
}

}  // namespace

bool followFaces(FaceDetector& detector, const cv::Mat& frame, const std::vector<cv::Rect>& previous,
                 std::vector<cv::Rect>& followed) {
  followed.clear();
  if (previous.empty()) return true;
  const cv::Mat image = detector.searchImage(frame, {frame.size()});
  for (const cv::Rect& face : previous) {
    cv::Rect best;
    // A face the cascade misses in its window (a turn, a change of light) is
    // looked for once more, farther and smaller, before its track is lost.
    if (!lookAround(detector, image, face, kWindowScale, kSmallestShare, best) &&
        !lookAround(detector, image, face, kWiderScale, kSmallerShare, best)) {
      return false;
    }
    const bool again = std::any_of(followed.begin(), followed.end(),
                                   [&best](const cv::Rect& kept) { return overlap(kept, best) >= kSameFace; });
    if (!again) followed.push_back(best & cv::Rect(0, 0, frame.cols, frame.rows));
  }
  return true;
}

std::vector<SearchedFrame> searchFrameRun(FaceDetector& detector, FaceNamer& namer, const FaceCutting& cutting,
                                          FrameRun& run, const SearchWidth& searchWidth) {
  std::vector<SearchedFrame> searched;
  std::vector<cv::Rect> faces;
  cv::Mat before;      // the last frame's cells
  bool found = false;  // `faces` are the last frame's
  for (VideoFrame& video : run.frames) {
    cv::Mat frame = video.image;
    const FrameStamp stamp{video.index, video.timeMs};
    if (!toSearchableFrame(frame)) {
      searched.push_back(nameFoundFaces(namer, cutting, frame, false, stamp, {}));
      found = false;
      continue;
    }
    const cv::Mat cells = cellsOf(frame);
    std::vector<cv::Rect> here;
    const bool followed = found && !changedElsewhere(before, cells, faces) && followFaces(detector, frame, faces, here);
    if (!followed) here = findFacesAtWidth(frame, detector, searchWidthFor(searchWidth, frame.cols));
    faces = here;
    before = cells;
    found = true;
    searched.push_back(nameFoundFaces(namer, cutting, frame, true, stamp, here));
    searched.back().followed = followed;
  }
  return searched;
}
