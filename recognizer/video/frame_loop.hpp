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
#include <opencv2/objdetect.hpp>

#include "recognizer/video/embedded_search.hpp"
#include "recognizer/video/frame_search.hpp"
#include "recognizer/video/frame_workers.hpp"
#include "recognizer/video/frame_source.hpp"
#include "common/progress.hpp"
#include "recognizer/training/trained_recognizer.hpp"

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

// runFramesOnWorkers with the embedding network too: each worker builds a
// network of its own from `weights` (OpenCV's Net keeps the blobs of the run
// it is in, so two threads cannot share one).
template <class Read, class SearchFrame, class Consume>
void runEmbeddedFramesOnWorkers(int threads, const std::string& cascadeFile, const EmbeddingWeights& weights,
                                Read read, SearchFrame searchFrame, Consume consume) {
  auto makeWorker = [&](int) {
    auto cascade = std::make_unique<cv::CascadeClassifier>();
    if (!loadCascade(*cascade, cascadeFile)) throw std::runtime_error("unable to load face cascade " + cascadeFile);
    auto embedder = std::make_unique<FaceEmbedder>(weights);
    return [cascade = std::move(cascade), embedder = std::move(embedder), &searchFrame](VideoFrame& frame) {
      return searchFrame(frame, *cascade, *embedder);
    };
  };
  PipelineLimits limits;
  limits.workers = workerCount(threads);
  runOrderedPipeline<VideoFrame>(limits, std::move(read), makeWorker, std::move(consume));
}

// Returns "" or the first error line of a consumer. `threads` workers search the
// frames (0: one per core), each with a cascade of its own loaded from
// `cascadeFile`; one reader takes the frames in order and the consumers get
// them in frame order, so every count gives the same lines (one worker is the
// sequential loop, all on the calling thread). With the embedding weights in
// the rules, each worker owns a network as well and names by the embedding
// (embedded_search.hpp). `searchWidth` other than full searches frames
// wider than that on a copy brought down to it (scaled_search.hpp).
inline std::string runFrameLoop(FrameSource& source, const TrainedRecognizer& recognizer, const FaceNamingRules& rules,
                                const std::string& cascadeFile, int threads,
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
    return true;
  };
  auto search = [&recognizer, &rules, searchWidth](VideoFrame& frame, cv::CascadeClassifier& cascade) {
    return searchFrame(recognizer, rules, cascade, frame.image, FrameStamp{frame.index, frame.timeMs}, searchWidth);
  };
  auto consume = [&consumers](SearchedFrame& searched) {
    std::string error = consumeFrame(consumers, searched);
    if (!error.empty()) throw ConsumerFailed{error};
  };
  try {
    if (rules.embeddingWeights) {
      runEmbeddedFramesOnWorkers(threads, cascadeFile, *rules.embeddingWeights, read,
                                 [&recognizer, &rules, searchWidth](VideoFrame& frame, cv::CascadeClassifier& cascade,
                                                                    FaceEmbedder& embedder) {
                                   return searchFrameEmbedded(recognizer, rules, cascade, embedder, frame.image,
                                                              FrameStamp{frame.index, frame.timeMs}, searchWidth);
                                 },
                                 consume);
    } else {
      runFramesOnWorkers(threads, cascadeFile, read, search, consume);
    }
  } catch (const ConsumerFailed& failed) {
    return failed.error;
  }
  return finishConsumers(consumers);
}
