// Searching and naming one frame: the faces found and marked by the designed
// detector, each named as classify names it (or, with naming rules other than
// the defaults, cleaned and judged by them), with where and when it was seen.
//
// Requires: a trained recognizer and a loaded cascade (an empty one finds
// nothing); `frame` is the caller's own copy (the circles are drawn into it).
// Ensures: prints nothing and changes nothing but `frame` and `cascade`, so
// frames with a cascade each can be searched side by side; faces in the
// detector's order, each crop 40 x 40 BGR, cut as the rules' cut says (the
// designed marked cut holds the marker circle).
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "recognizer/core/face_detect.hpp"
#include "recognizer/naming/face_naming.hpp"
#include "recognizer/naming/face_naming_rules.hpp"
#include "recognizer/video/face_result.hpp"
#include "recognizer/video/frame_source.hpp"
#include "recognizer/video/scaled_search.hpp"
#include "recognizer/training/trained_recognizer.hpp"

struct SearchedFrame {
  FrameStamp stamp;
  cv::Mat frame;  // with the marker circles drawn
  std::vector<FaceResult> faces;
};

// One face's record: where and when it was seen, its crop and its verdict.
inline FaceResult faceResultOf(const FrameStamp& stamp, const cv::Rect& rect, const cv::Mat& crop,
                               const FaceVerdict& verdict) {
  FaceResult face;
  face.frameIndex = stamp.index;
  face.timeMs = stamp.timeMs;
  face.rect = rect;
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

// `searchWidth` other than full: a frame wider than its width is searched on a
// copy brought down to it (scaled_search.hpp); the faces are marked and cut from
// the full frame either way.
inline SearchedFrame searchFrame(const TrainedRecognizer& recognizer, const FaceNamingRules& rules,
                                 cv::CascadeClassifier& cascade, cv::Mat frame, const FrameStamp& stamp,
                                 const SearchWidth& searchWidth = SearchWidth()) {
  SearchedFrame searched;
  searched.stamp = stamp;
  FrameDetections found;
  if (toSearchableFrame(frame)) {
    found.faces = findFacesAtWidth(frame, cascade, searchWidthFor(searchWidth, frame.cols));
    found.detections = rules.aligner ? cutAlignedFaces(frame, found.faces, *rules.aligner, rules.align)
                                     : cutFaces(frame, found.faces, rules.cut, rules.resize);
  }
  searched.frame = frame;
  for (size_t i = 0; i < found.faces.size(); i++) {
    FaceVerdict verdict = nameFaceWith(recognizer, rules, found.detections[i]);
    searched.faces.push_back(faceResultOf(stamp, found.faces[i], found.detections[i], verdict));
  }
  return searched;
}
