// The frame loop of lorvex, per frame at 640 x 480, 1280 x 720 and 1920 x 1080:
// the cascade search (detectMultiScale) against everything else one iteration
// does (frame copy, gray + equalise, circles and crops, classify, print).
// Frames hold three ORL faces on black, trained as five ORL people of five
// faces each, cut the way lorvex cuts them.
//
//   bench_frame_loop [benchmark flags]   timings, then the share of the rest
//   bench_frame_loop --write-data DIR N  training list, faces and an N-frame
//                                        test3.MOV for lorvex (bench/rss_lorvex.sh)
//
// The loop's printing goes to /dev/null; the report goes to standard output.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "testing/orl_frames.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/core/svm_classifier.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const cv::Size kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
const int kPeople = 5;
const int kTrainingFaces = 5;

struct Trained {
  cv::CascadeClassifier cascade;
  ImageSet* trainingSet = nullptr;
  SVMOneVsOneClassifier* svmClassifier = nullptr;
  std::vector<cv::Mat> frames[3];  // per size
};

Trained& trained() {
  static Trained t = [] {
    Trained t;
    t.cascade = loadBenchCascade("bench_frame_loop");
    t.trainingSet = projectedSetOf(writeTrainingFaces(fs::path(LORVEX_BUILD_DIR) / "bench-scratch" / "frame-loop",
                                                      t.cascade, kPeople, kTrainingFaces))
                        .release();
    t.svmClassifier = new SVMOneVsOneClassifier(t.trainingSet);
    for (int s = 0; s < 3; s++) t.frames[s] = testFrames(kSizes[s], 5, kPeople);
    return t;
  }();
  return t;
}

void setSizeLabel(benchmark::State& state) {
  cv::Size size = kSizes[state.range(0)];
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}

// The cascade search alone, on the equalised gray frame.
void BM_DetectMultiScale(benchmark::State& state) {
  Trained& t = trained();
  const std::vector<cv::Mat>& frames = t.frames[state.range(0)];
  std::vector<cv::Mat> searched;
  for (const cv::Mat& frame : frames) searched.push_back(detectorImage(frame));
  size_t f = 0, faces = 0;
  for (auto _ : state) {
    std::vector<cv::Rect> found = detectFaces(searched[f++ % searched.size()], t.cascade);
    faces += found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["faces/frame"] = static_cast<double>(faces) / static_cast<double>(state.iterations());
  setSizeLabel(state);
}

// Everything else of one iteration, on the rectangles the cascade gives that frame;
// the counters split it into its steps (microseconds per frame).
void BM_RestOfFrame(benchmark::State& state) {
  Trained& t = trained();
  const std::vector<cv::Mat>& frames = t.frames[state.range(0)];
  std::vector<std::vector<cv::Rect>> rects;
  for (const cv::Mat& frame : frames) rects.push_back(findFaces(frame, t.cascade));
  double copy = 0, gray = 0, crop = 0, classify = 0, print = 0;
  auto micros = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
  };
  size_t f = 0;
  for (auto _ : state) {
    size_t i = f++ % frames.size();
    Clock::time_point t0 = Clock::now();
    cv::Mat frame = frames[i].clone();
    Clock::time_point t1 = Clock::now();
    cv::Mat smallImg = detectorImage(frame);
    benchmark::DoNotOptimize(smallImg.data);
    Clock::time_point t2 = Clock::now();
    std::vector<cv::Mat> faces = markAndCrop(frame, rects[i]);
    std::printf("done detecting.\n");
    Clock::time_point t3 = Clock::now();
    std::vector<std::string> names;
    for (const cv::Mat& face : faces) names.push_back(t.svmClassifier->classify(face));
    Clock::time_point t4 = Clock::now();
    for (const std::string& name : names) std::printf("Detected: %s\n\n", name.c_str());
    Clock::time_point t5 = Clock::now();
    copy += micros(t0, t1);
    gray += micros(t1, t2);
    crop += micros(t2, t3);
    classify += micros(t3, t4);
    print += micros(t4, t5);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["copy_us"] = copy / n;
  state.counters["gray_eq_us"] = gray / n;
  state.counters["mark_crop_us"] = crop / n;
  state.counters["classify_us"] = classify / n;
  state.counters["print_us"] = print / n;
  setSizeLabel(state);
}

// One whole iteration as lorvex runs it.
void BM_FrameIteration(benchmark::State& state) {
  Trained& t = trained();
  const std::vector<cv::Mat>& frames = t.frames[state.range(0)];
  size_t f = 0;
  for (auto _ : state) {
    cv::Mat frame = frames[f++ % frames.size()].clone();
    std::vector<cv::Mat> faces = detectAndDraw(frame, t.cascade);
    for (const cv::Mat& face : faces) std::printf("Detected: %s\n\n", t.svmClassifier->classify(face).c_str());
  }
  setSizeLabel(state);
}

BENCHMARK(BM_DetectMultiScale)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestOfFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameIteration)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Console report that also keeps each run's real time per iteration.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  KeepingReporter() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> realMs;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) realMs[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Data for lorvex: training faces and list, an empty test list, and an N-frame
// video that repeats ten frames (MJPG in AVI; the reader goes by the contents).
int writeData(const fs::path& dir, int frameCount) {
  cv::CascadeClassifier cascade = loadBenchCascade("bench_frame_loop");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "trainingSet_5subjects_5samples.txt")
      << writeTrainingFaces(dir / "training", cascade, kPeople, kTrainingFaces);
  std::ofstream(dir / "testImages3.txt");
  std::vector<cv::Mat> frames = testFrames(kSizes[0], 10, kPeople);
  fs::path avi = dir / "test3.avi";
  {
    cv::VideoWriter writer(avi.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 12, kSizes[0]);
    if (!writer.isOpened()) {
      std::fprintf(stderr, "bench_frame_loop: cannot write %s\n", avi.c_str());
      return 1;
    }
    for (int f = 0; f < frameCount; f++) writer.write(frames[static_cast<size_t>(f) % frames.size()]);
  }
  fs::rename(avi, dir / "test3.MOV");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  if (argc == 4 && std::string(argv[1]) == "--write-data") return writeData(argv[2], std::stoi(argv[3]));

  // The report keeps the real standard output; the loop prints into /dev/null.
  int reportFd = dup(STDOUT_FILENO);
  std::ofstream report("/proc/self/fd/" + std::to_string(reportFd));
  std::fflush(stdout);
  int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, STDOUT_FILENO);
  close(devNull);

  benchmark::Initialize(&argc, argv);
  KeepingReporter reporter;
  reporter.SetOutputStream(&report);
  reporter.SetErrorStream(&report);
  trained();  // training is not part of any timing
  benchmark::RunSpecifiedBenchmarks(&reporter);

  report << "\nshare of one frame spent outside detectMultiScale (goal <= 3%):\n";
  for (int s = 0; s < 3; s++) {
    std::string arg = "/" + std::to_string(s);
    auto detect = reporter.realMs.find("BM_DetectMultiScale" + arg);
    auto rest = reporter.realMs.find("BM_RestOfFrame" + arg);
    auto whole = reporter.realMs.find("BM_FrameIteration" + arg);
    if (detect == reporter.realMs.end() || rest == reporter.realMs.end()) continue;
    char line[160];
    std::snprintf(line, sizeof line, "  %4dx%-4d  detect %8.3f ms  rest %7.3f ms  rest share %5.2f%%", kSizes[s].width,
                  kSizes[s].height, detect->second, rest->second, 100.0 * rest->second / (detect->second + rest->second));
    report << line;
    if (whole != reporter.realMs.end()) {
      std::snprintf(line, sizeof line, "  (whole iteration %8.3f ms)", whole->second);
      report << line;
    }
    report << "\n";
  }
  benchmark::Shutdown();
  return 0;
}
