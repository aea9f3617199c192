// The frame loop: every frame of a source searched and named (frame_search.hpp)
// and handed, in frame order, to each consumer: the text lines, the JSON lines,
// the progress report, and whatever else wants a run's frames (an annotated
// video, a contact sheet). A pipeline that searches frames on many threads
// takes the same consumers and must hand them the frames in the same order.
//
// Ensures: each frame is searched in a copy of its own (the capture reuses its
// buffer), dropped once every consumer has seen it; memory does not grow with
// the video. Each consumer's `finish` runs once, after the last frame.
#pragma once

#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "recognizer/tool/frame_search.hpp"
#include "recognizer/tool/frame_source.hpp"
#include "recognizer/tool/progress.hpp"
#include "recognizer/tool/trained_recognizer.hpp"

struct FrameConsumer {
  std::function<void(const SearchedFrame&)> take;
  std::function<void()> finish;  // may be empty
};

// Counts the frames on the progress report.
inline FrameConsumer frameProgress(ProgressReport& progress, long long frameCount) {
  progress.framesStarted(frameCount);
  return {[&progress](const SearchedFrame&) { progress.frameDone(); }, [&progress] { progress.framesFinished(); }};
}

// Returns the number of frames read.
inline int runFrameLoop(FrameSource& source, const TrainedRecognizer& recognizer, cv::CascadeClassifier& cascade,
                        const std::vector<FrameConsumer>& consumers) {
  cv::Mat currFrame;
  FrameStamp stamp;
  int frames = 0;
  while (source.read(currFrame, stamp)) {
    SearchedFrame searched = searchFrame(recognizer, cascade, currFrame.clone(), stamp);
    for (const FrameConsumer& consumer : consumers) consumer.take(searched);
    frames++;
  }
  for (const FrameConsumer& consumer : consumers) {
    if (consumer.finish) consumer.finish();
  }
  return frames;
}
