// Searching and naming one frame: the faces found by the run's detector (on a
// copy brought down to the search width, when one is set), shown to the
// worker's namer before any marker circle is drawn, marked and cut as the
// run's cutting says, and each named by the worker's namer, with where and
// when it was seen.
//
// Requires: `detector` and `namer` are this worker's own; `frame` is the
// caller's own copy (the circles are drawn into it). Ensures: prints nothing
// and changes nothing but `frame`, `detector` and `namer`, so frames with a
// detector and a namer each can be searched side by side; faces in the
// detector's order, each crop 40 x 40 BGR (the designed marked cut holds the
// marker circle).
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "common/face_detector.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/faces/face_cut.hpp"
#include "recognizer/naming/naming_route.hpp"
#include "recognizer/video/face_result.hpp"
#include "recognizer/video/frame_source.hpp"
#include "recognizer/video/scaled_search.hpp"

struct SearchedFrame {
  FrameStamp stamp;
  cv::Mat frame;  // with the marker circles drawn
  std::vector<FaceResult> faces;
  bool followed = false;  // its faces followed from the frame before (--detect-every), not searched whole
};

// One face's record: where and when it was seen, its crop and its verdict.
inline FaceResult faceResultOf(const FrameStamp& stamp, const cv::Rect& rect, const cv::Mat& crop,
                               const FaceVerdict& verdict) {
  FaceResult face;
  face.frameIndex = stamp.index;
  face.timeMs = stamp.timeMs;
  face.file = stamp.file;
  face.rect = rect - cv::Point(stamp.margin, stamp.margin);
  face.name = verdict.name;
  face.votes = verdict.votes;
  face.nearestDistance = verdict.nearestDistance;
  face.crop = crop;
  face.voted = verdict.voted;
  face.runnerUp = verdict.runnerUp;
  face.score = verdict.score;
  face.threshold = verdict.threshold;
  return face;
}

// The faces found in `frame` shown to the namer, marked, cut and named; a
// frame that is not `searchable` (toSearchableFrame) has none.
inline SearchedFrame nameFoundFaces(FaceNamer& namer, const FaceCutting& cutting, cv::Mat frame, bool searchable,
                                    const FrameStamp& stamp, const std::vector<cv::Rect>& faces) {
  SearchedFrame searched;
  searched.stamp = stamp;
  std::vector<cv::Mat> crops;
  if (searchable) {
    namer.seeFrame(frame, faces);
    crops = cutFrameFaces(frame, faces, cutting);
  }
  searched.frame = frame;
  std::vector<NamedFace> named = namer.nameFaces(crops);
  for (size_t i = 0; i < faces.size() && i < named.size(); i++) {
    searched.faces.push_back(faceResultOf(stamp, faces[i], crops[i], named[i].verdict));
    searched.faces.back().evidence = std::move(named[i].evidence);
  }
  return searched;
}

// `searchWidth` other than full: a frame wider than its width is searched on a
// copy brought down to it (scaled_search.hpp); the faces are marked and cut from
// the full frame either way.
inline SearchedFrame searchFrame(FaceDetector& detector, FaceNamer& namer, const FaceCutting& cutting, cv::Mat frame,
                                 const FrameStamp& stamp, const SearchWidth& searchWidth = SearchWidth()) {
  if (!toSearchableFrame(frame)) return nameFoundFaces(namer, cutting, frame, false, stamp, {});
  const std::vector<cv::Rect> faces = findFacesAtWidth(frame, detector, searchWidthFor(searchWidth, frame.cols));
  return nameFoundFaces(namer, cutting, frame, true, stamp, faces);
}
