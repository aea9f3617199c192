// --detect-every K: the whole frame is searched every K-th frame only; in the
// frames between, each face found is followed, looked for in a window about
// twice its size around where it was, from 0.7 of its size up. A face not
// found there is a lost track: that frame is searched whole again, and the
// faces are followed from there. So is a frame that changed from the one
// before where no face is followed (compared at an eighth of its size), as a
// face coming into view does; one coming in unnoticed is found at the next
// whole search. Every face followed is cut and named as a face
// found by the whole search is.
//
// The frames go to the workers K at a time (frames iK .. iK + K - 1), each run
// of K searched and followed in order on one worker, so the faces of a frame,
// and every name, are the same on any worker count. Costs a window's search a
// face instead of the frame's (bench_detect_every measures what it keeps).
//
// Requires: as searchFrame (frame_search.hpp), for every frame of the run.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "common/face_detector.hpp"
#include "recognizer/faces/face_cut.hpp"
#include "recognizer/naming/naming_route.hpp"
#include "recognizer/video/frame_search.hpp"
#include "recognizer/video/frame_workers.hpp"
#include "recognizer/video/scaled_search.hpp"

// K consecutive frames, the first at a multiple of K.
struct FrameRun {
  std::vector<VideoFrame> frames;
};

// The faces of `frame` (searchable) followed from `previous`, in their order,
// each where its window finds it; false when one is not found (a lost track).
bool followFaces(FaceDetector& detector, const cv::Mat& frame, const std::vector<cv::Rect>& previous,
                 std::vector<cv::Rect>& followed);

// The run's first frame searched whole, then the others followed (searched
// whole again where a track is lost); one result a frame, in order, each
// saying whether its faces were followed.
std::vector<SearchedFrame> searchFrameRun(FaceDetector& detector, FaceNamer& namer, const FaceCutting& cutting,
                                          FrameRun& run, const SearchWidth& searchWidth);
