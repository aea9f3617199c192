// Training time of the one-vs-one SVM ensemble (n (n - 1) models, each a 10-fold
// grid search) for 5 people x 5 faces and 40 people x 5 faces, single thread, and
// the time of one classify call on the trained ensemble.
//
// Faces: the ORL set resized to 40 x 40, people 1..n, images 1..5; random faces
// when the ORL images are missing (the label then says "synthetic"). The set
// average, scatter matrices and Wopt are computed once, outside the timing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "testing/quiet_stdout.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/core/svm_classifier.hpp"

namespace {

struct PreparedSet {
  std::unique_ptr<ImageSet> set;
  cv::Mat crop;  // a colour crop of the first face
  bool real = false;
};

PreparedSet prepareSet(int people, int perPerson) {
  PreparedSet prepared;
  prepared.set = std::make_unique<ImageSet>("training");
  const std::string orl = std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces";
  prepared.real = std::filesystem::exists(orl + "/s1/1.pgm");
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_svm_training";
  std::filesystem::create_directories(dir);
  cv::RNG rng(2011);
  for (int p = 1; p <= people; p++) {
    for (int i = 1; i <= perPerson; i++) {
      cv::Mat face(40, 40, CV_8UC3);
      if (prepared.real) {
        cv::Mat image = cv::imread(orl + "/s" + std::to_string(p) + "/" + std::to_string(i) + ".pgm");
        cv::resize(image, face, face.size(), 0, 0, cv::INTER_AREA);
      } else {
        rng.fill(face, cv::RNG::UNIFORM, 0, 256);
      }
      std::string path = (dir / (std::to_string(p) + "_" + std::to_string(i) + ".png")).string();
      cv::imwrite(path, face);
      prepared.set->addInstance("s" + std::to_string(p), path);
      if (prepared.crop.empty()) prepared.crop = face;
    }
  }
  QuietStdout quiet;
  prepared.set->computeSetAverage();
  prepared.set->computeS();
  prepared.set->computeWopt();
  return prepared;
}

PreparedSet& preparedSet(int people, int perPerson) {
  static std::map<std::pair<int, int>, PreparedSet> sets;
  auto key = std::make_pair(people, perPerson);
  auto found = sets.find(key);
  if (found == sets.end()) found = sets.emplace(key, prepareSet(people, perPerson)).first;
  return found->second;
}

void setLabel(benchmark::State& state, const PreparedSet& prepared, int people, int perPerson) {
  state.SetLabel(std::to_string(people) + " x " + std::to_string(perPerson) +
                 (prepared.real ? " ORL 40x40" : " synthetic 40x40"));
}

void BM_SvmEnsembleTraining(benchmark::State& state) {
  const int people = static_cast<int>(state.range(0));
  const int perPerson = static_cast<int>(state.range(1));
  PreparedSet& prepared = preparedSet(people, perPerson);
  for (auto _ : state) {
    QuietStdout quiet;
    SVMOneVsOneClassifier svm(prepared.set.get());
    benchmark::DoNotOptimize(svm.svmModels.data());
  }
  const double models = static_cast<double>(people) * (people - 1);
  state.counters["models"] = models;
  state.counters["s_per_model"] =
      benchmark::Counter(models, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  setLabel(state, prepared, people, perPerson);
}
BENCHMARK(BM_SvmEnsembleTraining)->Args({5, 5})->Args({40, 5})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SvmClassify(benchmark::State& state) {
  const int people = static_cast<int>(state.range(0));
  const int perPerson = static_cast<int>(state.range(1));
  PreparedSet& prepared = preparedSet(people, perPerson);
  std::unique_ptr<SVMOneVsOneClassifier> svm;
  {
    QuietStdout quiet;
    svm = std::make_unique<SVMOneVsOneClassifier>(prepared.set.get());
  }
  for (auto _ : state) benchmark::DoNotOptimize(svm->classify(prepared.crop));
  setLabel(state, prepared, people, perPerson);
}
BENCHMARK(BM_SvmClassify)->Args({5, 5})->Args({40, 5})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
