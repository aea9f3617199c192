// What --reject and --lighting cost: one face named as nameFace names it,
// against the same face judged with every stranger score and named with the
// default rule's rejection; each lighting on one
// crop; and the `auto` calibration of the default rule (the projection retrained
// once per held-out round), on ORL 5/5 with 40 people. Single thread.
//
// Faces: the ORL images, people 1..40, images 1..5, resized to 40 x 40; the
// bench says so and does nothing without them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "testing/quiet_stdout.hpp"
#include "common/single_thread.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/routes/designed/stranger_rejection.hpp"

namespace {

const std::string kOrl = std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces";

cv::Mat orlCrop(int person, int image) {
  cv::Mat face = cv::imread(kOrl + "/s" + std::to_string(person) + "/" + std::to_string(image) + ".pgm");
  cv::resize(face, face, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
  return face;
}

// Trained once for all benchmarks: 40 people x 5 faces, as lorvex trains.
TrainedRecognizer& orlRecognizer() {
  static TrainedRecognizer recognizer = [] {
    TrainedRecognizer r;
    r.trainingSet = std::make_unique<ImageSet>("training");
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_stranger_rejection";
    std::filesystem::create_directories(dir);
    for (int p = 1; p <= 40; p++) {
      for (int i = 1; i <= 5; i++) {
        std::string path = (dir / (std::to_string(p) + "_" + std::to_string(i) + ".png")).string();
        cv::imwrite(path, orlCrop(p, i));
        r.trainingSet->addInstance("s" + std::to_string(p), path);
      }
    }
    QuietStdout quiet;
    r.trainingSet->computeSetAverage();
    r.trainingSet->computeS();
    r.trainingSet->computeWopt();
    r.svmClassifier = std::make_unique<SVMOneVsOneClassifier>(r.trainingSet.get());
    r.nnClassifier = std::make_unique<NNClassifier>(r.trainingSet.get(), 100.0);
    return r;
  }();
  return recognizer;
}

void BM_NameFace(benchmark::State& state) {
  TrainedRecognizer& recognizer = orlRecognizer();
  cv::Mat crop = orlCrop(3, 8);
  for (auto _ : state) benchmark::DoNotOptimize(nameFace(recognizer, crop).votes);
}

void BM_JudgeFace(benchmark::State& state) {
  TrainedRecognizer& recognizer = orlRecognizer();
  RejectionReferences references = rejectionReferences(recognizer);
  cv::Mat crop = orlCrop(3, 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(judgeSample(recognizer, references, faceSample(crop)).scores.fisherRatio);
  }
}

// The frame loop's path with --reject at the default rule.
void BM_NameFaceWithRejection(benchmark::State& state) {
  TrainedRecognizer& recognizer = orlRecognizer();
  RejectionReferences references = rejectionReferences(recognizer);
  RejectionSetting setting;
  setting.off = false;
  setting.threshold = 0.9;
  cv::Mat crop = orlCrop(3, 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(verdictWithRejection(recognizer, references, faceSample(crop), setting).votes);
  }
}

void BM_LightCrop(benchmark::State& state) {
  Lighting lighting = static_cast<Lighting>(state.range(0));
  state.SetLabel(lightingName(lighting));
  cv::Mat crop = orlCrop(3, 8);
  for (auto _ : state) benchmark::DoNotOptimize(litFaceSample(crop, lighting).data);
}

void BM_CalibrateAuto(benchmark::State& state) {
  const ImageSet& set = *orlRecognizer().trainingSet;
  for (auto _ : state) benchmark::DoNotOptimize(calibrateRejection(set).threshold);
}

BENCHMARK(BM_NameFace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JudgeFace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NameFaceWithRejection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LightCrop)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalibrateAuto)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  if (!std::filesystem::exists(kOrl + "/s1/1.pgm")) {
    std::printf("bench_stranger_rejection: needs the ORL faces in %s\n", kOrl.c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
