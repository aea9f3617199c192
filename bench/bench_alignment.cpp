// What --align landmarks costs: loading the 68-point landmark model (its time;
// its memory: run `/usr/bin/time -v bench_alignment --benchmark_filter=Load`
// and compare with `--benchmark_filter=Plain`), one face aligned (landmarks and
// warp) beside the same face cut unaligned, on an ORL photo at 2x on a black
// 640 x 480 frame (a face about 180 pixels wide). Single thread.
//
// Needs a build with dlib and the ORL images; the bench says so and does nothing without them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_detect.hpp"

namespace {

struct Scene {
  cv::Mat frame;
  cv::Rect face;
};

const Scene& orlScene() {
  static const Scene scene = [] {
    Scene s;
    s.frame = cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0));
    cv::Mat photo = cv::imread(std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces/s1/1.pgm", cv::IMREAD_COLOR);
    if (photo.empty()) return s;
    cv::resize(photo, s.frame(cv::Rect(228, 128, 184, 224)), cv::Size(184, 224));
    cv::CascadeClassifier cascade;
    loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml"));
    std::vector<cv::Rect> faces = findFaces(s.frame, cascade);
    if (!faces.empty()) s.face = faces[0];
    return s;
  }();
  return scene;
}

bool ready(benchmark::State& state) {
  if (!landmarksBuilt()) {
    state.SkipWithError("this build has no dlib");
    return false;
  }
  if (orlScene().face.empty()) {
    state.SkipWithError("needs the ORL images in LORVEX_SHARED_DATA_DIR");
    return false;
  }
  return true;
}

void BM_LoadLandmarkModel(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    std::shared_ptr<const LandmarkAligner> aligner;
    std::string error = loadLandmarkAligner(aligner);
    if (!error.empty()) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(aligner);
  }
}
BENCHMARK(BM_LoadLandmarkModel)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AlignFace(benchmark::State& state) {
  if (!ready(state)) return;
  std::shared_ptr<const LandmarkAligner> aligner;
  loadLandmarkAligner(aligner);
  const FaceAlign align = state.range(0) ? FaceAlign::tight : FaceAlign::landmarks;
  for (auto _ : state) benchmark::DoNotOptimize(aligner->alignedFaces(orlScene().frame, {orlScene().face}, align));
}
BENCHMARK(BM_AlignFace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlainCrop(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    cv::Mat crop;
    cv::resize(orlScene().frame(orlScene().face), crop, cv::Size(40, 40), 0, 0, cv::INTER_CUBIC);
    benchmark::DoNotOptimize(crop);
  }
}
BENCHMARK(BM_PlainCrop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
