// The face embedding: nearest-person-mean accuracy on ORL 5/5 (photos 1-5 of
// each of the 40 people train, 6-10 test) and, with people 31-40 as strangers,
// how many are refused at a few distance thresholds, printed once before the
// timings;
// then the time to read the weights and build the network, and the time per
// face through the network in batches of 1, 4 and 16, all on one thread.
//
// Two cuts of the ORL photos (92 x 112, grey): the Haar square the programs
// take (the photo doubled, with a margin, the cascade's largest face, embedding_cut; the photo
// padded instead where it finds none, counted), and the whole photo padded to a
// square and resized (testing/embedding_faces.hpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include <opencv2/objdetect.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/single_thread.hpp"
#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/embedding/embedding_weights.hpp"
#include "recognizer/embedding/face_embedder.hpp"
#include "testing/embedding_faces.hpp"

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

// The embeddings of every ORL photo, [person - 1][photo - 1]; empty without ORL.
std::vector<std::vector<FaceEmbedding>> orlEmbeddings(FaceEmbedder& embedder, OrlCut& cut) {
  std::vector<std::vector<FaceEmbedding>> all;
  for (int person = 1; person <= 40; person++) {
    std::vector<cv::Mat> photos;
    for (int photo = 1; photo <= 10; photo++) photos.push_back(orlFace(cut, person, photo));
    for (const cv::Mat& face : photos) {
      if (face.empty()) return {};
    }
    all.push_back(embedder.embedFaces(photos));
  }
  return all;
}

// Photos 1-5 of each of the first `known` people make their means.
std::vector<std::vector<double>> trainingMeans(const std::vector<std::vector<FaceEmbedding>>& all, int known) {
  std::vector<std::vector<double>> means(known, std::vector<double>(kEmbeddingSize, 0.0));
  for (int person = 0; person < known; person++) {
    for (int photo = 0; photo < 5; photo++) {
      for (int i = 0; i < kEmbeddingSize; i++) means[person][i] += all[person][photo][i] / 5.0;
    }
  }
  return means;
}

// The nearest mean's person and its distance.
std::pair<int, double> nearestMean(const FaceEmbedding& e, const std::vector<std::vector<double>>& means) {
  std::pair<int, double> best = {-1, INFINITY};
  for (size_t person = 0; person < means.size(); person++) {
    double d = distance(e, means[person]);
    if (d < best.second) best = {static_cast<int>(person), d};
  }
  return best;
}

// ORL 5/5 over the 40 people; then people 1-30 known and 31-40 strangers
// (photos 6-10 of each tested): known faces named right within the distance
// threshold, and strangers' faces beyond it (refused).
void reportOrl(FaceEmbedder& embedder, OrlCut cut, const char* name) {
  std::vector<std::vector<FaceEmbedding>> all = orlEmbeddings(embedder, cut);
  if (all.empty()) {
    std::printf("ORL: no ORL photos in %s, accuracy not measured\n", kOrl.c_str());
    return;
  }
  std::vector<std::vector<double>> means = trainingMeans(all, 40);
  int right = 0;
  for (int person = 0; person < 40; person++) {
    for (int photo = 5; photo < 10; photo++) right += nearestMean(all[person][photo], means).first == person;
  }
  std::printf("ORL 5/5, %s, nearest person mean of the embeddings: %d / 200 right (%.1f %%)", name, right,
              right / 2.0);
  if (cut.cascade) std::printf("; no face found in %d of 400 photos (padded instead)", cut.missed);
  std::printf("\n");
  means = trainingMeans(all, 30);
  for (double threshold : {0.40, 0.45, 0.50}) {
    int kept = 0, refused = 0;
    for (int person = 0; person < 40; person++) {
      for (int photo = 5; photo < 10; photo++) {
        auto [nearest, d] = nearestMean(all[person][photo], means);
        if (person < 30) kept += nearest == person && d <= threshold;
        else refused += d > threshold;
      }
    }
    std::printf("  30 known + 10 strangers at distance %.2f: known named right %d / 150 (%.1f %%), strangers "
                "refused %d / 50 (%.0f %%)\n", threshold, kept, kept / 1.5, refused, refused * 2.0);
  }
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
    reportOrl(embedder, haar, "Haar square cut");
    reportOrl(embedder, OrlCut{}, "whole photo padded");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_embedding: %s\n", e.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
