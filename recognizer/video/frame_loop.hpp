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
// video or sheet under its name).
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
#include "recognizer/video/frame_workers.hpp"

// Both return "" or an error line.
struct FrameConsumer {
  std::function<std::string(const SearchedFrame&)> take;
  std::function<std::string()> finish;  // may be empty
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

// Returns "" or the first error line of a consumer. `threads` workers search the
// frames (0: one per core), each with a detector of its own from `makeDetector`
// and a namer of its own from `route`; one reader takes the frames in order and
// the consumers get them in frame order, so every count gives the same lines
// (one worker is the sequential loop, all on the calling thread).
// `searchWidth` other than full searches frames wider than that on a copy
// brought down to it (scaled_search.hpp).
inline std::string runFrameLoop(FrameSource& source, const NamingRoute& route, const NamerSettings& naming,
                                const DetectorMaker& makeDetector, int threads,
                                const std::vector<FrameConsumer>& consumers,
                                const SearchWidth& searchWidth = SearchWidth()) {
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
  auto makeWork = [&route, &naming, &makeDetector, searchWidth](int) {
    std::shared_ptr<FaceDetector> detector = makeDetector();
    std::shared_ptr<FaceNamer> namer = route.namer(naming);
    return [detector, namer, &naming, searchWidth](VideoFrame& frame) {
      return searchFrame(*detector, *namer, naming.cutting, frame.image, FrameStamp{frame.index, frame.timeMs, frame.file, frame.margin},
                         searchWidth);
    };
  };
  auto consume = [&consumers](SearchedFrame& searched) {
    std::string error = consumeFrame(consumers, searched);
    if (!error.empty()) throw ConsumerFailed{error};
  };
  PipelineLimits limits;
  limits.workers = workerCount(threads);
  try {
    runFrameWorkers(limits, read, makeWork, consume);
  } catch (const ConsumerFailed& failed) {
    return failed.error;
  }
  return finishConsumers(consumers);
}
