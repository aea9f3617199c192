/*
 * Links face rectangles to tracks greedily by overlap, frame after frame. Each call first drops
 * tracks that have been missing too long, then pairs the rest with the new faces, and lastly opens
 * tracks for faces left over. The open list stays in starting order, which the tie-breaking and
 * the order of ended ids rely on.
 */
#include "recognizer/video/tracks.hpp"

#include <algorithm>
#include <tuple>

// Two 10 x 10 squares shifted by 5 share 50 of 150 pixels, giving 0.33. Two empty rectangles give
// 0 instead of dividing by zero.
double rectIou(const cv::Rect& a, const cv::Rect& b) {
  double common = (a & b).area();
  double either = static_cast<double>(a.area()) + b.area() - common;
  return either > 0 ? common / either : 0.0;
}

namespace {

struct Pairing {
  double iou;
  size_t track;
  size_t face;
};

// Every open track and face pair that overlaps enough, largest overlap first.
std::vector<Pairing> candidatePairs(const std::vector<cv::Rect>& trackRects, const std::vector<cv::Rect>& rects,
                                    double minIou) {
  std::vector<Pairing> pairs;
  for (size_t t = 0; t < trackRects.size(); t++) {
    for (size_t f = 0; f < rects.size(); f++) {
      double iou = rectIou(trackRects[t], rects[f]);
      // The second test keeps rectangles that do not touch from being linked when minIou is 0.
      if (iou >= minIou && iou > 0) pairs.push_back({iou, t, f});
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pairing& x, const Pairing& y) {
    // The overlaps are swapped between the two sides, so they sort descending while the indices
    // sort ascending.
    return std::tie(y.iou, x.track, x.face) < std::tie(x.iou, y.track, y.face);
  });
  return pairs;
}

}  // namespace

std::vector<int> FaceTracker::follow(int frameIndex, const std::vector<cv::Rect>& rects, std::vector<int>& ended) {
  // Tracks missing for more than the gap end before this frame's faces are linked.
  std::vector<OpenTrack> still;
  for (const OpenTrack& track : open_) {
    // With gap 1, a track last seen in frame 5 can still be linked in frame 7 but ends at frame 8.
    if (frameIndex - track.lastFrame - 1 > settings_.gap) ended.push_back(track.id);
    else still.push_back(track);
  }
  open_ = still;
  std::vector<cv::Rect> trackRects;
  for (const OpenTrack& track : open_) trackRects.push_back(track.rect);
  std::vector<int> tracks(rects.size(), -1);
  std::vector<bool> taken(open_.size(), false);
  for (const Pairing& pair : candidatePairs(trackRects, rects, settings_.minIou)) {
    if (taken[pair.track] || tracks[pair.face] >= 0) continue;
    taken[pair.track] = true;
    tracks[pair.face] = open_[pair.track].id;
    open_[pair.track].rect = rects[pair.face];
    open_[pair.track].lastFrame = frameIndex;
  }
  for (size_t f = 0; f < rects.size(); f++) {
    if (tracks[f] >= 0) continue;
    tracks[f] = nextId_++;
    open_.push_back({tracks[f], rects[f], frameIndex});
  }
  return tracks;
}

std::vector<int> FaceTracker::endAll() {
  std::vector<int> ended;
  for (const OpenTrack& track : open_) ended.push_back(track.id);
  open_.clear();
  return ended;
}
