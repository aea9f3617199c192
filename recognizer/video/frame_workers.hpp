// lorvex's frame loop on N workers: one reader takes the frames in order, each
// worker searches whole frames with what it made for itself (a detector, a
// namer), and the results reach `consume` in frame order
// (common/ordered_pipeline.hpp has the guarantees).
//
//   runFrameWorkers(limits, read, makeWork, consume)
//     read(VideoFrame&) -> bool    e.g. captureFrames(capture)
//     makeWork(int worker) -> work run once on each worker's thread: its own
//                                  detector and namer live in `work`
//     work(VideoFrame&) -> Result  on that worker; prints nothing and changes
//                                  no shared state
//     consume(Result&)             on the calling thread, in frame order
//   runFramesOnWorkers(threads, makeDetector, read, searchFrame, consume)
//     the same with a detector a worker only: searchFrame(VideoFrame&,
//     FaceDetector&) -> Result
// A detector that cannot be made (its file does not load) throws
// std::runtime_error naming the file, before any frame is read.
#pragma once

#include <malloc.h>

#include <memory>
#include <string>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "common/face_detector.hpp"
#include "common/ordered_pipeline.hpp"

struct VideoFrame {
  cv::Mat image;      // the reader's own copy, so the worker may draw into it
  int index = 0;      // from 0, in the order the video delivers frames
  double timeMs = 0;  // the capture's position after reading the frame
  std::string file;   // a still photo's file; else ""
  int margin = 0;     // the black margin a still photo is searched on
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
// back when freed (measured on 15 workers: designed route 6 MB less peak at
// 640 x 480, the same speed; embedding route 1 % less at 640 x 480 and 5-6 %
// at 1920 x 1080, for about twice the minor page faults, 2.5-3 % more CPU and
// up to 7-18 % more wall time on a loaded machine; docs/benchmarks.md). It
// holds for the rest of the process.
inline void returnLargeBuffersWhenFreed() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

// Every run of frames on workers goes through here, whatever each worker holds.
template <class Read, class MakeWork, class Consume>
void runFrameWorkers(PipelineLimits limits, Read read, MakeWork makeWork, Consume consume) {
  if (limits.workers > 1) returnLargeBuffersWhenFreed();
  runOrderedPipeline<VideoFrame>(limits, std::move(read), std::move(makeWork), std::move(consume));
}

template <class Read, class SearchFrame, class Consume>
void runFramesOnWorkers(PipelineLimits limits, const DetectorMaker& makeDetector, Read read, SearchFrame searchFrame,
                        Consume consume) {
  auto makeWork = [&makeDetector, &searchFrame](int) {
    std::unique_ptr<FaceDetector> detector = makeDetector();
    return [detector = std::shared_ptr<FaceDetector>(std::move(detector)), &searchFrame](VideoFrame& frame) {
      return searchFrame(frame, *detector);
    };
  };
  runFrameWorkers(limits, std::move(read), makeWork, std::move(consume));
}

template <class Read, class SearchFrame, class Consume>
void runFramesOnWorkers(int threads, const DetectorMaker& makeDetector, Read read, SearchFrame searchFrame,
                        Consume consume) {
  PipelineLimits limits;
  limits.workers = workerCount(threads);
  runFramesOnWorkers(limits, makeDetector, std::move(read), std::move(searchFrame), std::move(consume));
}
