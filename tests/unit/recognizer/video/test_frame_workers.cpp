#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "common/detectors/haar/haar.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/video/frame_workers.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"
#include "testing/single_thread_environment.hpp"

namespace {

// What a worker makes of a frame here: its index and the faces it marked and cut.
struct SearchedFrame {
  int index;
  std::vector<cv::Rect> faces;
  std::vector<cv::Mat> crops;
};

SearchedFrame searchFrame(VideoFrame& frame, FaceDetector& detector) {
  std::vector<cv::Rect> faces = detector.detect(frame.image);
  return {frame.index, faces, markAndCrop(frame.image, faces)};
}

// A video of frames of three ORL faces on black, placed differently in every
// frame (the cascade finds ORL faces on black).
std::string writeOrlVideo(const std::string& dirName, int frameCount) {
  std::string path = makeScratchDir(dirName) + "/faces.avi";
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(640, 480));
  EXPECT_TRUE(writer.isOpened());
  for (int f = 0; f < frameCount; f++) {
    cv::Mat frame = cv::Mat::zeros(480, 640, CV_8UC3);
    for (int j = 0; j < 3; j++) {
      cv::Mat face = cv::imread(kSharedDataDir + "/att_faces/s" + std::to_string((f + 3 * j) % 40 + 1) + "/" +
                                std::to_string(f % 10 + 1) + ".pgm");
      cv::Mat big;
      cv::resize(face, big, cv::Size(), 2, 2, cv::INTER_LINEAR);
      big.copyTo(frame(cv::Rect(10 + 205 * j, 10 + (f * 7 + j * 13) % 230, big.cols, big.rows)));
    }
    writer.write(frame);
  }
  return path;
}

std::vector<SearchedFrame> searchVideo(const std::string& video, int threads, const DetectorMaker& makeDetector) {
  cv::VideoCapture capture(video);
  EXPECT_TRUE(capture.isOpened());
  std::vector<SearchedFrame> searched;
  runFramesOnWorkers(threads, makeDetector, captureFrames(capture), searchFrame,
                     [&](SearchedFrame& frame) { searched.push_back(frame); });
  return searched;
}

}  // namespace

// Workers with their own detectors give every frame's faces and crops, marker
// circles included, as one thread does, in frame order.
TEST(FrameWorkers, FramesOfAVideoComeOutAsTheSequentialLoopMakesThem) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string video = writeOrlVideo("FrameWorkers", 24);
  const DetectorMaker makeDetector = haarDetector().prepare("").make;
  ASSERT_TRUE(makeDetector);
  std::vector<SearchedFrame> sequential = searchVideo(video, 1, makeDetector);
  ASSERT_EQ(sequential.size(), 24u);
  size_t found = 0;
  for (const SearchedFrame& frame : sequential) found += frame.faces.size();
  EXPECT_GE(found, 3u * 24 - 2);  // ORL faces on black are (nearly) all found
  for (int threads : {4, 15}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<SearchedFrame> parallel = searchVideo(video, threads, makeDetector);
    ASSERT_EQ(parallel.size(), sequential.size());
    for (size_t f = 0; f < sequential.size(); f++) {
      EXPECT_EQ(parallel[f].index, static_cast<int>(f));
      EXPECT_EQ(parallel[f].faces, sequential[f].faces) << "frame " << f;
      ASSERT_EQ(parallel[f].crops.size(), sequential[f].crops.size());
      for (size_t c = 0; c < sequential[f].crops.size(); c++) {
        EXPECT_EQ(cv::norm(parallel[f].crops[c], sequential[f].crops[c], cv::NORM_INF), 0.0) << "frame " << f;
      }
    }
  }
}

// The cascade is checked when the run prepares its detector; should it be gone
// when the workers load theirs, the run stops before any frame is read.
TEST(FrameWorkers, ACascadeThatDoesNotLoadStopsTheRunBeforeAnyFrame) {
  const std::string missing = makeScratchDir("FrameWorkersNoCascade") + "/none.xml";
  std::filesystem::copy_file(cascadePath(kHaarCascadeName), missing);
  const DetectorMaker makeDetector = haarDetector().prepare(missing).make;
  ASSERT_TRUE(makeDetector);
  std::filesystem::remove(missing);
  for (int threads : {1, 4}) {
    int reads = 0, consumed = 0;
    auto read = [&](VideoFrame&) {
      reads++;
      return false;
    };
    try {
      runFramesOnWorkers(threads, makeDetector, read, searchFrame, [&](SearchedFrame&) { consumed++; });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "unable to load face cascade " + missing);
    }
    EXPECT_EQ(reads, 0) << threads;
    EXPECT_EQ(consumed, 0) << threads;
  }
}
