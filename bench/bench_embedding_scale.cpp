// The embedding route with many people: training, saving, loading and naming
// at 1 000, 10 000 and 100 000 people (default), each figure in one run.
//
// The people are synthetic vectors where only cost is measured: each person a
// random centre (about the norm of the network's embeddings), each of their
// faces the centre plus noise. The network's part is measured on real faces:
// ORL photos brought to the network's 150 x 150 (a face costs the network the
// same whatever it shows), each photo standing for many faces.
//
//   training     the faces through the network on --threads workers (up to
//                --network-up-to people; beyond, the faces a second measured
//                there times the faces), then the route itself (person means,
//                the held-out distances of --reject auto) on the same workers
//   saving       saveModel of the route alone (.yml; the file read back as
//                saveModel checks it), and its size
//   loading      loadModel on one thread, then the route set to name
//                (prepareToName: the weights read and folded once)
//   naming       one face on one thread, network included: its embedding and
//                the nearest person mean among all of them, against 40 people
//
// Usage: bench_embedding_scale [--people 1000,10000,100000] [--faces 5]
//        [--threads 15] [--network-up-to 10000] [--keep DIR]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/single_thread.hpp"
#include "recognizer/embedding/embedding_weights.hpp"
#include "recognizer/embedding/face_embedder.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "recognizer/routes/embedding/embedding_naming.hpp"
#include "recognizer/routes/embedding/embedding_route.hpp"
#include "recognizer/routes/embedding/people_search.hpp"
#include "recognizer/routes/routes.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::vector<int> numbers(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoi(item));
  return out;
}

// Person p's centre and faces, the same for every run.
struct People {
  cv::Mat faces;  // N x 128
  std::vector<int> personOf;
  std::vector<std::string> labels;
};

People synthetic(int people, int each) {
  People made;
  cv::RNG rng(static_cast<uint64_t>(people) * 7919 + static_cast<uint64_t>(each));
  made.faces.create(people * each, kEmbeddingSize, CV_32F);
  cv::Mat centre(1, kEmbeddingSize, CV_32F), noise(1, kEmbeddingSize, CV_32F);
  for (int p = 0; p < people; p++) {
    rng.fill(centre, cv::RNG::NORMAL, 0, 0.09);
    for (int i = 0; i < each; i++) {
      rng.fill(noise, cv::RNG::NORMAL, 0, 0.02);
      cv::Mat row = made.faces.row(p * each + i);
      row = centre + noise;
      made.personOf.push_back(p);
    }
    made.labels.push_back("person" + std::to_string(p));
  }
  return made;
}

// The network's squares of ORL photos (or, without the data, noise), `count`
// of them sharing their pixels.
std::vector<cv::Mat> networkSquares(size_t count) {
  std::vector<cv::Mat> distinct;
  for (int s = 1; s <= 40; s++) {
    for (int i = 1; i <= 10; i++) {
      cv::Mat photo = cv::imread(std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces/s" + std::to_string(s) + "/" +
                                 std::to_string(i) + ".pgm");
      if (photo.empty()) continue;
      cv::Mat square, rgb;
      cv::resize(photo, square, cv::Size(kEmbeddingSide, kEmbeddingSide), 0, 0, cv::INTER_CUBIC);
      cv::cvtColor(square, rgb, cv::COLOR_BGR2RGB);
      distinct.push_back(rgb);
    }
  }
  if (distinct.empty()) {
    cv::Mat noise(kEmbeddingSide, kEmbeddingSide, CV_8UC3);
    cv::randu(noise, 0, 255);
    distinct.push_back(noise);
  }
  std::vector<cv::Mat> squares;
  for (size_t i = 0; i < count; i++) squares.push_back(distinct[i % distinct.size()]);
  return squares;
}

TrainedRecognizer recognizerOf(const EmbeddingRoute& state) {
  TrainedRecognizer recognizer;
  recognizer.settings.features = "embedding";
  recognizer.settings.designedRoute = "untrained";
  recognizer.settings.rejectionRule = kEmbeddingRejection;
  recognizer.settings.rejectionThreshold = kEmbeddingThreshold;
  recognizer.route = embeddingRouteOf(state);
  return recognizer;
}

// Milliseconds a face on one thread: the network, then the nearest mean.
double msAFace(FaceEmbedder& embedder, const cv::Mat& square, const EmbeddingRoute& state, int repeats) {
  const ExactPeopleSearch search(state.personMeans);
  embedder.embedFaces({square});
  Clock::time_point start = Clock::now();
  for (int r = 0; r < repeats; r++) {
    FaceEmbedding e = embedder.embedFaces({square})[0];
    cv::Mat row(1, kEmbeddingSize, CV_32F, e.data());
    nameByEmbeddingsAt(state, search, row, 0.4);
  }
  return seconds(start) * 1000 / repeats;
}

double msASearch(const cv::Mat& query, const EmbeddingRoute& state, int repeats) {
  const ExactPeopleSearch search(state.personMeans);
  Clock::time_point start = Clock::now();
  for (int r = 0; r < repeats; r++) nameByEmbeddingsAt(state, search, query, 0.4);
  return seconds(start) * 1000 / repeats;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> peopleCounts = {1000, 10000, 100000};
  int each = 5, threads = 15, networkUpTo = 10000;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--people") peopleCounts = numbers(value);
    else if (option == "--faces") each = std::stoi(value);
    else if (option == "--threads") threads = std::stoi(value);
    else if (option == "--network-up-to") networkUpTo = std::stoi(value);
    else if (option == "--keep") keep = value;
  }
  useSingleThread();
  std::shared_ptr<const EmbeddingWeights> weights;
  std::string sha;
  std::string error = loadEmbeddingWeights("", weights, sha);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  FaceEmbedder embedder(*weights);
  const std::string dir = keep.empty() ? std::string(LORVEX_BUILD_DIR) + "/bench-scratch/embedding-scale" : keep;
  std::filesystem::create_directories(dir);
  const cv::Mat oneSquare = networkSquares(1)[0];

  std::printf("%d faces a person, %d workers for training; naming on one thread\n", each, threads);
  std::printf("| people | faces | network (s) | route (s) | training (s) | save (s) | file (MB) | load (s) | "
              "set to name (s) | a face named (ms) | nearest mean alone (ms) |\n");
  std::printf("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n");
  const People forty = synthetic(40, each);
  const EmbeddingRoute fortyRoute = trainEmbeddingRoute(forty.labels, forty.faces, forty.personOf, sha, threads);
  std::printf("| 40 | %d | | | | | | | | %.2f | %.4f |\n", 40 * each, msAFace(embedder, oneSquare, fortyRoute, 40),
              msASearch(forty.faces.row(0), fortyRoute, 2000));
  std::fflush(stdout);
  double networkPerFace = -1;
  for (int people : peopleCounts) {
    const People made = synthetic(people, each);
    const size_t faces = made.personOf.size();
    double network = 0;
    bool measured = people <= networkUpTo;
    if (measured) {
      Clock::time_point start = Clock::now();
      embedFaceRowsOnWorkers(embedder, networkSquares(faces), threads);
      network = seconds(start);
      networkPerFace = network / static_cast<double>(faces);
    } else if (networkPerFace > 0) {
      network = networkPerFace * static_cast<double>(faces);
    }
    Clock::time_point start = Clock::now();
    const EmbeddingRoute state = trainEmbeddingRoute(made.labels, made.faces, made.personOf, sha, threads);
    const double route = seconds(start);
    const TrainedRecognizer recognizer = recognizerOf(state);
    const std::string path = dir + "/people-" + std::to_string(people) + ".yml";
    std::filesystem::remove(path);
    start = Clock::now();
    error = saveModel(path, recognizer);
    const double save = seconds(start);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    TrainedRecognizer loaded;
    start = Clock::now();
    error = loadModel(path, loaded);
    const double load = seconds(start);
    FaceCutting cutting;
    start = Clock::now();
    if (error.empty()) error = prepareToName(loaded, cutting);
    const double prepare = seconds(start);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const double named = msAFace(embedder, oneSquare, state, 40);
    const double searched = msASearch(made.faces.row(0), state, people >= 100000 ? 50 : 500);
    std::printf("| %d | %zu | %.1f%s | %.2f | %.1f | %.2f | %.1f | %.2f | %.2f | %.2f | %.4f |\n", people, faces,
                network, measured ? "" : " (from the faces a second above)", route, network + route, save, megabytes,
                load, prepare, named, searched);
    std::fflush(stdout);
    if (keep.empty()) std::filesystem::remove(path);
  }
  return 0;
}
