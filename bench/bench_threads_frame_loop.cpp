// lorvex's frame loop on N workers (common/ordered_pipeline.hpp): one reader
// (the capture, or frames in memory), N workers that each load their own cascade
// and search and name whole frames, and the names consumed in frame order.
// Frames hold three ORL faces on black; the people are trained from five ORL
// faces each, cut as lorvex cuts them.
//
//   bench_threads_frame_loop [options]
//     --size 640x480 --frames 60 --threads 1,2,4,8,15 --people 5
//     --source memory|mjpg|h264   frames cloned from memory, or decoded from a
//                                 video of that codec written first
//     --opencv-threads K          cv::setNumThreads inside the workers (0: off,
//                                 as the programs run; -1: OpenCV's default)
//     --openblas-threads K        OpenBLAS threads (default 1, as the programs run)
//     --window W                  frames in flight at most (default 0: twice the workers)
//   bench_threads_frame_loop --rss VIDEO --threads N [--people P] [--window W]
//                               one run over VIDEO, for bench/rss_threads.sh
//   bench_threads_frame_loop --write-video VIDEO --size WxH --frames F --source mjpg|h264
//
// Per thread count: frames per second from the first read to the last name, the
// speed-up over the first count of the list, and whether every frame's names
// equal those of the first count. Then the parts of one frame at that count:
// reading (decode or copy, done by the one reader), the cascade search (wall and
// the worker's CPU time), and the rest of a worker's frame (gray + equalise,
// circles and crops, classify), and the rest's share of a worker's frame.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "testing/orl_frames.hpp"
#include "testing/quiet_stdout.hpp"
#include "common/detectors/haar/haar.hpp"
#include "common/ordered_pipeline.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/video/frame_workers.hpp"
#include "recognizer/routes/designed/parallel_training.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the calling thread: against the wall time of the same work, it
// tells waiting for a core (a loaded machine) from a slower core (shared cache).
double threadCpuMs() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Options {
  std::string size = "640x480";
  int frames = 60;
  std::vector<int> threads = {1, 2, 4, 8, 15};
  int people = 5;
  std::string source = "memory";
  int opencvThreads = 0;
  int openblasThreads = 1;
  int window = 0;
  std::string rssVideo;
  std::string writeVideo;
};

cv::Size parseSize(const std::string& text) {
  size_t x = text.find('x');
  return cv::Size(std::stoi(text.substr(0, x)), std::stoi(text.substr(x + 1)));
}

struct Recognizer {
  std::unique_ptr<ImageSet> trainingSet;
  std::unique_ptr<SVMOneVsOneClassifier> svmClassifier;
};

Recognizer trainRecognizer(int people) {
  cv::CascadeClassifier cascade = loadBenchCascade("bench_threads_frame_loop");
  fs::path dir = fs::path(LORVEX_BUILD_DIR) / "bench-scratch" / ("threads-frame-loop-" + std::to_string(people));
  QuietStdout quiet;  // the set average line
  Recognizer recognizer;
  recognizer.trainingSet = projectedSetOf(writeTrainingFaces(dir, cascade, people, 5));
  recognizer.svmClassifier = trainSvmClassifier(recognizer.trainingSet.get(), 0);
  return recognizer;
}

// What one worker did with one frame: the names in the detector's order, and
// how long its search and the rest took.
struct FrameNames {
  std::vector<std::string> names;
  double searchMs = 0;
  double searchCpuMs = 0;
  double restMs = 0;
};

// One iteration of lorvex's frame loop without the printing, on a frame the
// worker owns (the reader's copy).
FrameNames searchAndName(cv::Mat& frame, cv::CascadeClassifier& cascade, const SVMOneVsOneClassifier& svm) {
  FrameNames result;
  Clock::time_point t0 = Clock::now();
  if (!toSearchableFrame(frame)) return result;
  cv::Mat smallImg = detectorImage(frame);
  Clock::time_point t1 = Clock::now();
  double cpu = threadCpuMs();
  std::vector<cv::Rect> faces = detectFaces(smallImg, cascade);
  result.searchCpuMs = threadCpuMs() - cpu;
  Clock::time_point t2 = Clock::now();
  for (const cv::Mat& crop : markAndCrop(frame, faces)) result.names.push_back(svm.classify(crop));
  result.searchMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
  result.restMs = std::chrono::duration<double, std::milli>(t1 - t0).count() + msSince(t2);
  return result;
}

// The frames a run reads: copies of frames in memory, or a video's frames.
class FrameSource {
 public:
  FrameSource(const std::vector<cv::Mat>* frames, int count) : frames_(frames), count_(count) {}
  explicit FrameSource(const std::string& video) : capture_(std::make_unique<cv::VideoCapture>(video)) {
    if (!capture_->isOpened()) {
      std::fprintf(stderr, "bench_threads_frame_loop: cannot open %s\n", video.c_str());
      std::exit(1);
    }
  }
  bool operator()(VideoFrame& frame) {
    Clock::time_point start = Clock::now();
    bool got = false;
    if (capture_) {
      got = capture_->read(frame.image);
    } else if (next_ < count_) {
      frame.image = (*frames_)[static_cast<size_t>(next_) % frames_->size()].clone();
      got = true;
    }
    frame.index = next_++;
    if (got) readMs += msSince(start);
    if (!started) started = start;
    return got;
  }
  double readMs = 0;
  std::optional<Clock::time_point> started;  // the first read

 private:
  const std::vector<cv::Mat>* frames_ = nullptr;
  int count_ = 0;
  int next_ = 0;
  std::unique_ptr<cv::VideoCapture> capture_;
};

struct Run {
  std::vector<std::vector<std::string>> names;  // per frame
  double wallMs = 0;
  double readMs = 0, searchMs = 0, searchCpuMs = 0, restMs = 0;  // summed over frames
};

Run runPipeline(FrameSource source, int threads, int window, const SVMOneVsOneClassifier& svm) {
  Run run;
  auto search = [&svm](VideoFrame& frame, FaceDetector& detector) {
    return searchAndName(frame.image, static_cast<HaarDetector&>(detector).cascade(), svm);
  };
  auto consume = [&](FrameNames& frame) {
    run.names.push_back(std::move(frame.names));
    run.searchMs += frame.searchMs;
    run.searchCpuMs += frame.searchCpuMs;
    run.restMs += frame.restMs;
  };
  runFramesOnWorkers(PipelineLimits{threads, window}, haarDetector().prepare("").make, std::ref(source), search,
                     consume);
  run.wallMs = source.started ? msSince(*source.started) : 0;
  run.readMs = source.readMs;
  return run;
}

std::string videoPath(cv::Size size, int frames, const std::string& codec) {
  return (fs::path(LORVEX_BUILD_DIR) / "bench-scratch" /
          ("threads-" + std::to_string(size.width) + "x" + std::to_string(size.height) + "-" +
           std::to_string(frames) + (codec == "h264" ? ".mp4" : ".avi")))
      .string();
}

int writeVideo(const std::string& path, cv::Size size, int frames, int people, const std::string& codec) {
  fs::create_directories(fs::path(path).parent_path());
  int fourcc = codec == "h264" ? cv::VideoWriter::fourcc('a', 'v', 'c', '1') : cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
  cv::VideoWriter writer(path, cv::CAP_FFMPEG, fourcc, 30, size);
  if (!writer.isOpened()) {
    std::fprintf(stderr, "bench_threads_frame_loop: cannot write %s\n", path.c_str());
    return 1;
  }
  std::vector<cv::Mat> distinct = testFrames(size, 10, people);
  for (int f = 0; f < frames; f++) writer.write(distinct[static_cast<size_t>(f) % distinct.size()]);
  return 0;
}

int runCurve(const Options& options) {
  cv::Size size = parseSize(options.size);
  Recognizer recognizer = trainRecognizer(options.people);
  std::vector<cv::Mat> frames = testFrames(size, 10, options.people);
  std::string video;
  if (options.source != "memory") {
    video = videoPath(size, options.frames, options.source);
    if (writeVideo(video, size, options.frames, options.people, options.source) != 0) return 1;
  }
  cv::setNumThreads(options.opencvThreads);
  setBlasThreads(options.openblasThreads);
  std::string opencvThreads = options.opencvThreads == 0 ? "off" : std::to_string(cv::getNumThreads());
  std::printf("frame loop, %dx%d, %d frames from %s, %d people, OpenCV threads %s, OpenBLAS threads %d\n",
              size.width, size.height, options.frames, options.source.c_str(), options.people, opencvThreads.c_str(),
              options.openblasThreads);
  std::printf("%8s %9s %9s %8s %6s %9s %9s %9s %9s %7s\n", "threads", "fps", "ms/frame", "speedup", "same",
              "read ms", "search ms", "cpu ms", "rest ms", "rest %");
  Run first;
  for (size_t i = 0; i < options.threads.size(); i++) {
    int threads = options.threads[i];
    Run run = video.empty()
                  ? runPipeline(FrameSource(&frames, options.frames), threads, options.window, *recognizer.svmClassifier)
                  : runPipeline(FrameSource(video), threads, options.window, *recognizer.svmClassifier);
    if (i == 0) first = run;
    double n = static_cast<double>(run.names.size());
    std::printf("%8d %9.2f %9.2f %8.2f %6s %9.2f %9.2f %9.2f %9.2f %6.2f%%\n", threads, 1000.0 * n / run.wallMs,
                run.wallMs / n, first.wallMs / run.wallMs, run.names == first.names ? "yes" : "NO", run.readMs / n,
                run.searchMs / n, run.searchCpuMs / n, run.restMs / n,
                100.0 * run.restMs / (run.searchMs + run.restMs));
    std::fflush(stdout);
  }
  size_t faces = 0;
  for (const auto& names : first.names) faces += names.size();
  std::printf("faces named: %zu in %zu frames\n", faces, first.names.size());
  return 0;
}

// One run over a video, as lorvex --threads N would make it, for peak memory.
int runOnce(const Options& options) {
  Recognizer recognizer = trainRecognizer(options.people);
  Run run = runPipeline(FrameSource(options.rssVideo), options.threads.at(0), options.window,
                        *recognizer.svmClassifier);
  size_t faces = 0;
  for (const auto& names : run.names) faces += names.size();
  std::printf("frames %zu, faces %zu, wall %.1f s\n", run.names.size(), faces, run.wallMs / 1000.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  Options options;
  CLI::App app("lorvex's frame loop on N workers");
  app.add_option("--size", options.size, "frame size WxH");
  app.add_option("--frames", options.frames, "frames per run");
  app.add_option("--threads", options.threads, "worker counts, the first is the base of the speed-up")->delimiter(',');
  app.add_option("--people", options.people, "ORL people trained (5 faces each)");
  app.add_option("--source", options.source, "memory, mjpg or h264")->check(CLI::IsMember({"memory", "mjpg", "h264"}));
  app.add_option("--opencv-threads", options.opencvThreads, "cv::setNumThreads in the workers");
  app.add_option("--openblas-threads", options.openblasThreads, "OpenBLAS threads");
  app.add_option("--window", options.window, "frames in flight at most (0: twice the workers)");
  app.add_option("--rss", options.rssVideo, "one run over this video");
  app.add_option("--write-video", options.writeVideo, "write a test video and stop");
  CLI11_PARSE(app, argc, argv);
  if (!options.writeVideo.empty()) {
    return writeVideo(options.writeVideo, parseSize(options.size), options.frames, options.people, options.source);
  }
  if (!options.rssVideo.empty()) return runOnce(options);
  return runCurve(options);
}
