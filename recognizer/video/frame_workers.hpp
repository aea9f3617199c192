// lorvex's frame loop on N workers: one reader takes the frames in order, each
// worker searches whole frames with a cascade of its own, and the results reach
// `consume` in frame order (common/ordered_pipeline.hpp has the guarantees).
//
// Each worker loads its own cascade from the file: in OpenCV 4.6 one
// CascadeClassifier searched by two threads at once gives wrong faces (its
// feature evaluator holds the image being searched), and a copy of one shares
// that evaluator.
//
//   runFramesOnWorkers(threads, cascadeFile, read, searchFrame, consume)
//     threads                      workers; 0: one per core, 1: the sequential loop
//                                  (or PipelineLimits, to set the window too)
//     read(VideoFrame&) -> bool    e.g. captureFrames(capture)
//     searchFrame(VideoFrame&, cv::CascadeClassifier&) -> Result
//                                  on a worker; prints nothing and changes no
//                                  shared state (the classifiers only read theirs)
//     consume(Result&)             on the calling thread, in frame order
// A cascade that does not load throws std::runtime_error naming the file,
// before any frame is read.
#pragma once

#include <malloc.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "common/cascade_lookup.hpp"
#include "common/ordered_pipeline.hpp"

struct VideoFrame {
  cv::Mat image;      // the reader's own copy, so the worker may draw into it
  int index = 0;      // from 0, in the order the video delivers frames
  double timeMs = 0;  // the capture's position after reading the frame
};

// Reads the capture's frames, each into a new image (the capture reuses its own).
inline auto captureFrames(cv::VideoCapture& capture) {
  return [&capture, next = 0](VideoFrame& frame) mutable {
    if (!capture.read(frame.image)) return false;
    frame.index = next++;
    frame.timeMs = capture.get(cv::CAP_PROP_POS_MSEC);
    return true;
  };
}

// Frames and their searches are buffers of hundreds of kB that every worker
// allocates and frees frame after frame. glibc raises its mmap threshold to the
// size of each mmapped block freed (up to 32 MB), after which such buffers come
// from per-thread heaps that keep their pages; a fixed threshold gives each one
// back when freed (measured: 6 MB less peak at 640 x 480 on 15 workers, the same
// speed). It holds for the rest of the process.
inline void returnLargeBuffersWhenFreed() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

template <class Read, class SearchFrame, class Consume>
void runFramesOnWorkers(PipelineLimits limits, const std::string& cascadeFile, Read read, SearchFrame searchFrame,
                        Consume consume) {
  if (limits.workers > 1) returnLargeBuffersWhenFreed();
  auto makeWorker = [&](int) {
    auto cascade = std::make_unique<cv::CascadeClassifier>();
    if (!loadCascade(*cascade, cascadeFile)) throw std::runtime_error("unable to load face cascade " + cascadeFile);
    return [cascade = std::move(cascade), &searchFrame](VideoFrame& frame) { return searchFrame(frame, *cascade); };
  };
  runOrderedPipeline<VideoFrame>(limits, std::move(read), makeWorker, std::move(consume));
}

template <class Read, class SearchFrame, class Consume>
void runFramesOnWorkers(int threads, const std::string& cascadeFile, Read read, SearchFrame searchFrame,
                        Consume consume) {
  PipelineLimits limits;
  limits.workers = workerCount(threads);
  runFramesOnWorkers(limits, cascadeFile, std::move(read), std::move(searchFrame), std::move(consume));
}
