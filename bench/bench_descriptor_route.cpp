// What --features lbp-hog costs: the descriptor of one crop, one crop named by
// the descriptor route (descriptor, projection, nearest person mean), the
// route's training and its threshold's calibration (the route refitted once per
// held-out round), on ORL 5/5 with 40 people; to set beside the designed vote of one
// crop in bench_stranger_rejection (BM_NameFace). Single thread. Beside them:
// the same with --augment-light (the relit copies described, the route trained
// and calibrated on them), and the designed training of the same 40 people
// (set average, projection and the 1560 pairwise machines), which lorvex
// --features lbp-hog runs as well.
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
#include "common/progress.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_sample.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/routes/lbp_hog/descriptor_route.hpp"
#include "recognizer/routes/lbp_hog/face_descriptor.hpp"
#include "recognizer/routes/lbp_hog/relit_faces.hpp"
#include "recognizer/routes/designed/designed_training.hpp"

namespace {

const std::string kOrl = std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces";

cv::Mat orlCrop(int person, int image) {
  cv::Mat face = cv::imread(kOrl + "/s" + std::to_string(person) + "/" + std::to_string(image) + ".pgm");
  cv::resize(face, face, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
  return face;
}

const ImageSet& orlSet() {
  static const ImageSet set = [] {
    ImageSet set("training");
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_descriptor_route";
    std::filesystem::create_directories(dir);
    for (int p = 1; p <= 40; p++) {
      for (int i = 1; i <= 5; i++) {
        std::string path = (dir / (std::to_string(p) + "_" + std::to_string(i) + ".png")).string();
        cv::imwrite(path, orlCrop(p, i));
        set.addInstance("s" + std::to_string(p), path);
      }
    }
    return set;
  }();
  return set;
}

const DescribedFaces& orlFaces() {
  static const DescribedFaces faces = describeFaces(orlSet());
  return faces;
}

void BM_Descriptor(benchmark::State& state) {
  cv::Mat sample = faceSample(orlCrop(3, 8));
  for (auto _ : state) benchmark::DoNotOptimize(sampleDescriptor(sample).data);
}

void BM_NameByDescriptorRoute(benchmark::State& state) {
  static const DescriptorRoute route = trainCalibratedDescriptorRoute(orlFaces());
  cv::Mat crop = orlCrop(3, 8);
  for (auto _ : state) benchmark::DoNotOptimize(nameByDescriptor(route, sampleDescriptor(faceSample(crop)), true).score);
}

void BM_TrainRoute(benchmark::State& state) {
  const DescribedFaces& faces = orlFaces();
  for (auto _ : state) benchmark::DoNotOptimize(trainDescriptorRoute(faces).projection.data);
}

void BM_CalibrateRoute(benchmark::State& state) {
  const DescribedFaces& faces = orlFaces();
  for (auto _ : state) benchmark::DoNotOptimize(calibrateDescriptorThreshold(faces));
}

// Describing the 200 training faces, which training does once.
void BM_DescribeTrainingFaces(benchmark::State& state) {
  const ImageSet& set = orlSet();
  for (auto _ : state) benchmark::DoNotOptimize(describeFaces(set).rows.data);
}

// --augment-light: the copies made and described, the route trained and calibrated.
void BM_RelitRouteWholeTraining(benchmark::State& state) {
  for (auto _ : state) {
    const DescribedFaces faces = describeFaces(relitTrainingSet(orlSet(), cv::Size(40, 40), Lighting::none), true);
    benchmark::DoNotOptimize(trainCalibratedDescriptorRoute(faces).threshold);
  }
}

// The designed route's training of the same faces, as lorvex runs it.
void BM_DesignedTraining(benchmark::State& state) {
  QuietStdout quiet;
  ProgressReport progress(nullptr, false);
  for (auto _ : state) {
    auto set = std::make_unique<ImageSet>(orlSet());
    set->computeSetAverage();
    benchmark::DoNotOptimize(trainRecognizer(std::move(set), progress, 100.0, 1).svmClassifier.get());
  }
}

BENCHMARK(BM_Descriptor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NameByDescriptorRoute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DescribeTrainingFaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrainRoute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalibrateRoute)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RelitRouteWholeTraining)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DesignedTraining)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  if (!std::filesystem::exists(kOrl + "/s1/1.pgm")) {
    std::printf("bench_descriptor_route: needs the ORL faces in %s\n", kOrl.c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
