// Faces followed across frames (--tracks): each frame's faces are linked to the
// faces of the tracks still open by the overlap (intersection over union) of
// their detection rectangles, one face to one track, the pair with the largest
// overlap first. A face that overlaps no open track by at least `minIou` starts
// a new track; a track that gets no face for more than `gap` frames in a row
// ends. A track is one appearance of one person.
//
// Requires: frames given in frame order (the ordered results of the frame loop,
// never a worker's), so that every worker count gives the same tracks.
// Ensures: tracks are numbered from 1 in the order they start; ties of overlap
// go to the earlier track and the earlier face of the detector's order.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Measured on the appearance videos (docs/user-guide.md, "Appearances").
constexpr double kDefaultTrackIou = 0.2;
constexpr int kDefaultTrackGap = 1;

struct TrackSettings {
  double minIou = kDefaultTrackIou;
  int gap = kDefaultTrackGap;  // frames a face may be missing before its track ends
  int minFaces = 1;            // a track of fewer faces is no appearance (appearances.hpp); the tracker ignores it
};

double rectIou(const cv::Rect& a, const cv::Rect& b);

class FaceTracker {
 public:
  explicit FaceTracker(TrackSettings settings) : settings_(settings) {}

  // The track of each rectangle of frame `frameIndex`, in their order. The
  // tracks that ended before this frame (missing for more than the gap) are
  // added to `ended`, in the order they started.
  std::vector<int> follow(int frameIndex, const std::vector<cv::Rect>& rects, std::vector<int>& ended);
  // Ends every open track (the end of the video), in the order they started.
  std::vector<int> endAll();
  int openTracks() const { return static_cast<int>(open_.size()); }

 private:
  struct OpenTrack {
    int id;
    cv::Rect rect;  // the last face's
    int lastFrame;
  };
  TrackSettings settings_;
  std::vector<OpenTrack> open_;
  int nextId_ = 1;
};
