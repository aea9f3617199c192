// The face embedding: nearest-person-mean accuracy on ORL 5/5 (photos 1-5 of
// each of the 40 people train, 6-10 test), printed once before the timings;
// then the time to read the weights and build the network, and the time per
// face through the network in batches of 1, 4 and 16, all on one thread.
//
// Two cuts of the ORL photos (92 x 112, grey): the Haar square the programs
// take (the photo doubled, with a margin, the cascade's largest face, embedding_cut; the photo
// padded instead where it finds none, counted), and the whole photo padded to a
// square and resized (scripts/embedding_faces.hpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include <opencv2/objdetect.hpp>

#include "common/cascade_lookup.hpp"
#include "common/single_thread.hpp"
#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/embedding/embedding_weights.hpp"
#include "recognizer/embedding/face_embedder.hpp"
#include "scripts/embedding_faces.hpp"

namespace {

const std::string kOrl = std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces/";

EmbeddingWeights weightsHere() { return readEmbeddingWeights(findEmbeddingFiles(LORVEX_BUILD_DIR)); }

struct OrlCut {
  cv::CascadeClassifier* cascade = nullptr;  // null: the padded photo
  int missed = 0;
};

cv::Mat orlFace(OrlCut& cut, int person, int photo) {
  std::string path = kOrl + "s" + std::to_string(person) + "/" + std::to_string(photo) + ".pgm";
  cv::Mat padded = orlEmbeddingFace(path);
  if (padded.empty()) return padded;
  cv::cvtColor(padded, padded, cv::COLOR_BGR2RGB);
  if (!cut.cascade) return padded;
  // The face fills the photo; the cascade wants a margin round it, so it
  // searches the photo with its edges repeated, and the cut sees black there.
  cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE), doubled, big, searched;
  cv::resize(grey, doubled, cv::Size(), 2, 2, cv::INTER_LINEAR);
  const int margin = 40;
  cv::copyMakeBorder(doubled, big, margin, margin, margin, margin, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::copyMakeBorder(doubled, searched, margin, margin, margin, margin, cv::BORDER_REPLICATE);
  cv::equalizeHist(searched, searched);
  std::vector<cv::Rect> faces;
  cut.cascade->detectMultiScale(searched, faces, 1.1, 2, 0, cv::Size(60, 60));
  if (faces.empty()) {
    cut.missed++;
    return padded;
  }
  cv::Rect largest = *std::max_element(faces.begin(), faces.end(),
                                       [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
  return cutEmbeddingFace(big, largest);
}

double distance(const FaceEmbedding& a, const std::vector<double>& b) {
  double sum = 0;
  for (int i = 0; i < kEmbeddingSize; i++) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum);
}

void reportOrlAccuracy(FaceEmbedder& embedder, OrlCut cut, const char* name) {
  std::map<int, std::vector<double>> means;
  int right = 0, tested = 0;
  for (int person = 1; person <= 40; person++) {
    std::vector<cv::Mat> train;
    for (int photo = 1; photo <= 5; photo++) train.push_back(orlFace(cut, person, photo));
    if (train.back().empty()) {
      std::printf("ORL 5/5: no ORL photos in %s, accuracy not measured\n", kOrl.c_str());
      return;
    }
    std::vector<double>& mean = means[person];
    mean.assign(kEmbeddingSize, 0.0);
    for (const FaceEmbedding& e : embedder.embedFaces(train)) {
      for (int i = 0; i < kEmbeddingSize; i++) mean[i] += e[i] / train.size();
    }
  }
  for (int person = 1; person <= 40; person++) {
    std::vector<cv::Mat> test;
    for (int photo = 6; photo <= 10; photo++) test.push_back(orlFace(cut, person, photo));
    for (const FaceEmbedding& e : embedder.embedFaces(test)) {
      int nearest = 0;
      double best = INFINITY;
      for (const auto& [label, mean] : means) {
        double d = distance(e, mean);
        if (d < best) best = d, nearest = label;
      }
      right += nearest == person;
      tested++;
    }
  }
  std::printf("ORL 5/5, %s, nearest person mean of the embeddings: %d / %d right (%.1f %%)", name, right, tested,
              100.0 * right / tested);
  if (cut.cascade) std::printf("; no face found in %d of 400 photos (padded instead)", cut.missed);
  std::printf("\n");
}

void BM_LoadNetwork(benchmark::State& state) {
  for (auto _ : state) {
    FaceEmbedder embedder(weightsHere());
    benchmark::DoNotOptimize(embedder);
  }
}

void BM_EmbedFaces(benchmark::State& state) {
  FaceEmbedder embedder(weightsHere());
  std::vector<cv::Mat> faces;
  for (int i = 0; i < state.range(0); i++) {
    cv::Mat face;
    cv::cvtColor(syntheticEmbeddingFace(static_cast<size_t>(i) % demoPeople().size()), face, cv::COLOR_BGR2RGB);
    faces.push_back(face);
  }
  embedder.embedFaces(faces);  // the first run allocates the layers' buffers
  for (auto _ : state) benchmark::DoNotOptimize(embedder.embedFaces(faces));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["ms/face"] = benchmark::Counter(state.range(0) * 1e-3, benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_LoadNetwork)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbedFaces)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  useSingleThread();
  try {
    FaceEmbedder embedder(weightsHere());
    cv::CascadeClassifier cascade;
    if (!loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml"))) throw std::runtime_error("no face cascade");
    OrlCut haar;
    haar.cascade = &cascade;
    reportOrlAccuracy(embedder, haar, "Haar square cut");
    reportOrlAccuracy(embedder, OrlCut{}, "whole photo padded");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_embedding: %s\n", e.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
