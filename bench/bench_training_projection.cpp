// Training time of the Fisherface projection (set average, scatter matrices,
// PCA + Fisher bases) beside OpenCV's own route (cv::PCA to N - c components,
// then cv::LDA to c - 1 on the PCA projections, as its Fisherface recognizer
// does), on the same 40 x 40 faces, single thread.
//
// Faces: the ORL set resized to 40 x 40, people 1..c, images 1..N/c; random faces
// when the ORL images are missing (the figures then say "synthetic").
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "testing/quiet_stdout.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"

namespace {

struct Faces {
  std::vector<cv::Mat> samples;  // d x 1 CV_8U, grouped by person
  std::vector<int> labels;
  bool real = false;
};

Faces loadFaces(int people, int perPerson) {
  Faces faces;
  std::string root = std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces";
  faces.real = std::filesystem::exists(root + "/s1/1.pgm");
  cv::RNG rng(2011);
  for (int p = 1; p <= people; p++) {
    for (int i = 1; i <= perPerson; i++) {
      cv::Mat small(40, 40, CV_8U);
      if (faces.real) {
        cv::Mat gray = cv::imread(root + "/s" + std::to_string(p) + "/" + std::to_string(i) + ".pgm",
                                  cv::IMREAD_GRAYSCALE);
        cv::resize(gray, small, small.size(), 0, 0, cv::INTER_AREA);
      } else {
        rng.fill(small, cv::RNG::UNIFORM, 0, 256);
      }
      faces.samples.push_back(cv::Mat(small.reshape(1, 1).t()));
      faces.labels.push_back(p - 1);
    }
  }
  return faces;
}

// The set is filled through a placeholder image; the faces are then put in place.
ImageSet makeSet(const Faces& faces) {
  std::string placeholder = (std::filesystem::temp_directory_path() / "bench_training_placeholder.png").string();
  cv::imwrite(placeholder, cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(0)));
  ImageSet set("training");
  for (int label : faces.labels) set.addInstance("p" + std::to_string(label), placeholder);
  size_t n = 0;
  for (ImageClass& imageClass : set.imageClasses) {
    for (cv::Mat& sample : imageClass.samples) sample = faces.samples[n++];
  }
  std::filesystem::remove(placeholder);
  return set;
}

void label(benchmark::State& state, const Faces& faces) {
  state.SetLabel(faces.real ? "ORL 40x40" : "synthetic 40x40");
}

void BM_LorvexTraining(benchmark::State& state) {
  useSingleThread();
  Faces faces = loadFaces(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  ImageSet set = makeSet(faces);
  QuietStdout quiet;
  for (auto _ : state) {
    state.PauseTiming();
    for (cv::Mat* m : {&set.setMean, &set.Sb, &set.St, &set.Sw, &set.Wpca, &set.Wfld, &set.Wopt}) m->release();
    state.ResumeTiming();
    set.computeSetAverage();
    set.computeS();
    set.computeWopt();
    benchmark::DoNotOptimize(set.Wopt.data);
  }
  label(state, faces);
}

void BM_OpenCvPcaLda(benchmark::State& state) {
  useSingleThread();
  Faces faces = loadFaces(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  int N = static_cast<int>(faces.samples.size());
  int c = static_cast<int>(state.range(0));
  cv::Mat pixels(N, faces.samples[0].rows, CV_8U);
  for (int n = 0; n < N; n++) cv::Mat(faces.samples[static_cast<size_t>(n)].t()).copyTo(pixels.row(n));
  for (auto _ : state) {
    cv::Mat data;
    pixels.convertTo(data, CV_64F);
    cv::PCA pca(data, cv::Mat(), cv::PCA::DATA_AS_ROW, N - c);
    cv::LDA lda(pca.project(data), faces.labels, c - 1);
    cv::Mat ldaVectors, combined;
    lda.eigenvectors().convertTo(ldaVectors, pca.eigenvectors.type());
    cv::gemm(pca.eigenvectors, ldaVectors, 1.0, cv::Mat(), 0.0, combined, cv::GEMM_1_T);
    benchmark::DoNotOptimize(combined.data);
  }
  label(state, faces);
}

// The floor under the first: three fresh d x d CV_32F matrices (the scatter
// fields) allocated and written once, as computeS must. On virtual machines the
// first touch of fresh pages can cost more than the products that fill them.
void BM_ScatterFieldsFirstTouch(benchmark::State& state) {
  for (auto _ : state) {
    cv::Mat Sb = cv::Mat::zeros(1600, 1600, CV_32F), St = Sb.clone(), Sw = Sb.clone();
    benchmark::DoNotOptimize(Sw.data);
  }
}

// Arguments: people (c), images per person (N / c).
BENCHMARK(BM_LorvexTraining)->Args({5, 5})->Args({40, 5})->Args({40, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvPcaLda)->Args({5, 5})->Args({40, 5})->Args({40, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScatterFieldsFirstTouch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
