// A drawn video of appearances, with its truth: ada walks left to right across
// the top and chen right to left across the bottom (they cross at the middle),
// ada's face is missing in one frame and boris stands in her place in another
// (a face the vote names wrong within her appearance), and dora stands at the
// right edge, leaves for five frames and comes back. 10 frames a second.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/videoio.hpp>

#include "testing/synthetic_frames.hpp"

constexpr int kDrawnFrames = 30;
constexpr int kAdaMissing = 12;   // ada's face is not drawn in this frame
constexpr int kBorisInstead = 20;  // boris is drawn where ada would be

struct DrawnPerson {
  std::string appearance;  // "ada", "chen", "dora-1", "dora-2"
  std::string drawn;       // who is drawn
  cv::Point2d centre;
};

inline std::vector<DrawnPerson> drawnAppearancesAt(int f) {
  std::vector<DrawnPerson> people;  // drawn in this order: dora's shirt must not cover chen's face
  if (f < 8) people.push_back({"dora-1", "dora", {575, 240}});
  if (f >= 13 && f <= 20) people.push_back({"dora-2", "dora", {575, 240}});
  if (f != kAdaMissing) {
    people.push_back({"ada", f == kBorisInstead ? "boris" : "ada", {110 + 14.0 * f, 110}});
  }
  people.push_back({"chen", "chen", {530 - 14.0 * f, 370}});
  return people;
}

// Writes the video as MJPG AVI; "" when it could not be written.
inline std::string writeDrawnAppearances(const std::string& dir) {
  std::string path = dir + "/appearances.avi";
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(640, 480));
  if (!writer.isOpened()) return "";
  for (int f = 0; f < kDrawnFrames; f++) {
    std::vector<std::pair<std::string, cv::Point2d>> people;
    for (const DrawnPerson& p : drawnAppearancesAt(f)) people.push_back({p.drawn, p.centre});
    writer.write(drawnPeopleAt(cv::Size(640, 480), people, 100).image);
  }
  return path;
}

// The appearance drawn at a face's rectangle in frame f, or "".
inline std::string drawnAppearanceAt(int f, const cv::Rect& rect) {
  for (const DrawnPerson& p : drawnAppearancesAt(f)) {
    if (rect.contains(cv::Point(cvRound(p.centre.x), cvRound(p.centre.y)))) return p.appearance;
  }
  return "";
}
