// The frame loop: every frame of a source searched and named (frame_search.hpp)
// and handed, in frame order, to each consumer: the text lines, the JSON lines,
// the progress report, and whatever else wants a run's frames (an annotated
// video, a contact sheet). A pipeline that searches frames on many threads
// takes the same consumers and must hand them the frames in the same order.
//
// Ensures: each frame is searched in a copy of its own (the capture reuses its
// buffer), dropped once every consumer has seen it; memory does not grow with
// the video. A consumer that cannot take a frame (an output that cannot be
// written) returns its error line, and the run stops after that frame. Each
// consumer's `finish` runs once, after the last frame, and only when no error
// stopped the run: a failed run leaves no finished outputs (no summary, no
// video or sheet under its name). Frames that stop before the source's end
// (FrameSource::stopWhen: a signal) end with `cutShort` instead, for the
// consumers that keep what was seen, marked so (a sheet, a timeline, a report);
// the others are left unfinished.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/face_detector.hpp"
#include "common/progress.hpp"
#include "recognizer/naming/naming_route.hpp"
#include "recognizer/video/frame_search.hpp"
#include "recognizer/video/frame_source.hpp"
#include "recognizer/video/followed_search.hpp"
#include "recognizer/video/frame_workers.hpp"

// Each returns "" or an error line.
struct FrameConsumer {
  std::function<std::string(const SearchedFrame&)> take;
  std::function<std::string()> finish;  // may be empty
  // Ends it when the frames were cut short, marked with `note`; may be empty.
  std::function<std::string(const std::string& note)> cutShort = {};
};

// Counts the frames on the progress report.
inline FrameConsumer frameProgress(ProgressReport& progress, long long frameCount) {
  progress.framesStarted(frameCount);
  return {[&progress](const SearchedFrame&) {
            progress.frameDone();
            return std::string();
          },
          [&progress] {
            progress.framesFinished();
            return std::string();
          }};
}

// Hands one frame to every consumer; the first error line, or "".
inline std::string consumeFrame(const std::vector<FrameConsumer>& consumers, const SearchedFrame& searched) {
  std::string error;
  for (const FrameConsumer& consumer : consumers) {
    std::string failed = consumer.take(searched);
    if (error.empty()) error = failed;
  }
  return error;
}

// Ends every consumer; the first error of a finish, or "".
inline std::string finishConsumers(const std::vector<FrameConsumer>& consumers) {
  std::string error;
  for (const FrameConsumer& consumer : consumers) {
    if (!consumer.finish) continue;
    std::string failed = consumer.finish();
    if (error.empty()) error = failed;
  }
  return error;
}

// The frame loop of --detect-every K: runs of K frames, each run on one
// worker; the window holds fewer runs than it holds single frames, as each
// holds K of them.
template <class Read, class Consume>
void runFollowedFrameWorkers(PipelineLimits limits, Read& read, int detectEvery, const NamingRoute& route,
                             const NamerSettings& naming, const DetectorMaker& makeDetector,
                             const SearchWidth& searchWidth, bool pictures, Consume& consume) {
  auto readRun = [&read, detectEvery](FrameRun& run) {
    for (int i = 0; i < detectEvery; i++) {
      VideoFrame frame;
      if (!read(frame)) break;
      run.frames.push_back(std::move(frame));
    }
    return !run.frames.empty();
  };
  auto makeWork = [&route, &naming, &makeDetector, searchWidth, pictures](int) {
    std::shared_ptr<FaceDetector> detector = makeDetector();
    std::shared_ptr<FaceNamer> namer = route.namer(naming);
    return [detector, namer, &naming, searchWidth, pictures](FrameRun& run) {
      std::vector<SearchedFrame> searched = searchFrameRun(*detector, *namer, naming.cutting, run, searchWidth);
      for (SearchedFrame& frame : searched) {
        if (!pictures) frame.frame.release();
      }
      return searched;
    };
  };
  auto consumeRun = [&consume](std::vector<SearchedFrame>& frames) {
    for (SearchedFrame& frame : frames) consume(frame);
  };
  limits.window = limits.workers + 2;
  if (limits.workers > 1) returnLargeBuffersWhenFreed();
  runOrderedPipeline<FrameRun>(limits, readRun, makeWork, consumeRun);
}

// Ends every consumer that keeps what was seen of frames cut short; the first
// error, or "".
inline std::string cutShortConsumers(const std::vector<FrameConsumer>& consumers, const std::string& note) {
  std::string error;
  for (const FrameConsumer& consumer : consumers) {
    if (!consumer.cutShort) continue;
    std::string failed = consumer.cutShort(note);
    if (error.empty()) error = failed;
  }
  return error;
}

// Returns "" or the first error line of a consumer. `threads` workers search the
// frames (0: one per core), each with a detector of its own from `makeDetector`
// and a namer of its own from `route`; one reader takes the frames in order and
// the consumers get them in frame order, so every count gives the same lines
// (one worker is the sequential loop, all on the calling thread).
// `searchWidth` other than full searches frames wider than that on a copy
// brought down to it (scaled_search.hpp). `detectEvery` K > 1 searches every
// K-th frame whole and follows its faces through the others
// (followed_search.hpp), K frames a worker at a time. Without `pictures` (no
// consumer draws the frames) a worker gives its frame back with its result, so
// the results waiting for their turn hold their faces only.
inline std::string runFrameLoop(FrameSource& source, const NamingRoute& route, const NamerSettings& naming,
                                const DetectorMaker& makeDetector, int threads,
                                const std::vector<FrameConsumer>& consumers,
                                const SearchWidth& searchWidth = SearchWidth(), int detectEvery = 1,
                                bool pictures = true) {
  struct ConsumerFailed {
    std::string error;
  };
  auto read = [&source, currFrame = cv::Mat()](VideoFrame& frame) mutable {
    FrameStamp stamp;
    if (!source.read(currFrame, stamp)) return false;
    frame.image = currFrame.clone();
    frame.index = stamp.index;
    frame.timeMs = stamp.timeMs;
    frame.file = stamp.file;
    frame.margin = stamp.margin;
    return true;
  };
  PipelineLimits limits;
  limits.workers = workerCount(threads);
  NamerSettings perWorker = naming;
  perWorker.workers = limits.workers;
  auto makeWork = [&route, &perWorker, &makeDetector, searchWidth, pictures](int) {
    std::shared_ptr<FaceDetector> detector = makeDetector();
    std::shared_ptr<FaceNamer> namer = route.namer(perWorker);
    return [detector, namer, &naming = perWorker, searchWidth, pictures](VideoFrame& frame) {
      SearchedFrame searched =
          searchFrame(*detector, *namer, naming.cutting, frame.image,
                      FrameStamp{frame.index, frame.timeMs, frame.file, frame.margin}, searchWidth);
      if (!pictures) searched.frame.release();
      return searched;
    };
  };
  auto consume = [&consumers](SearchedFrame& searched) {
    std::string error = consumeFrame(consumers, searched);
    if (!error.empty()) throw ConsumerFailed{error};
  };
  try {
    if (detectEvery <= 1) {
      runFrameWorkers(limits, read, makeWork, consume);
    } else {
      runFollowedFrameWorkers(limits, read, detectEvery, route, perWorker, makeDetector, searchWidth, pictures,
                              consume);
    }
  } catch (const ConsumerFailed& failed) {
    return failed.error;
  }
  if (!source.stopNote().empty()) return cutShortConsumers(consumers, source.stopNote());
  return finishConsumers(consumers);
}
