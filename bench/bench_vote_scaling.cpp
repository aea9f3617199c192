// How naming, training and the model grow with the number of people n: the
// pairwise machines' training (n (n - 1) machines, on N workers), the saved
// model's size, the trained machines' memory, and the time to name one face
// with every machine asked (the design's vote) and with the bounded vote
// (fast_vote.hpp), both on one thread, with a check that both give the same
// verdict for every face.
//
//   bench_vote_scaling [--people 10,40,100,200,400] [--threads 6] [--queries 100]
//                      [--save-up-to 200]   saves (and sizes) the model up to n
//
// People: ORL faces at 40 x 40, five per person. Beyond the 40 ORL people the
// faces repeat in new guises, each a person of its own: person p shows ORL person
// p % 40 + 1, variant p / 40: images 1-5 or 6-10 (odd variants), plain, mirrored,
// upside down, both, or turned a quarter. Queries: known faces (a training face
// with noise and a light change) and strangers (two people blended), alternately.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "testing/quiet_stdout.hpp"
#include "common/single_thread.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "recognizer/routes/designed/face_naming.hpp"
#include "recognizer/routes/designed/fast_vote.hpp"
#include "recognizer/routes/designed/designed_training.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A steady clock never steps back, so a change to the system time during a run can't distort the
// interval.
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Both p and i count from 0. For p = 130 and i = 2, variant is 3, so the face is image 8 of s11,
// and guise 1 mirrors it. Guises run from 0 to 4, which keeps people distinct up to p = 399; from
// 400 on, the plain faces would come round again.
cv::Mat personFace(int p, int i) {
  int variant = p / 40;
  int image = (variant % 2 == 1 ? 6 : 1) + i;
  // IMREAD_COLOR turns the grey file into three equal channels, which the CV_8UC3 arithmetic in
  // queryCrops relies on.
  cv::Mat colour = cv::imread(std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces/s" + std::to_string(p % 40 + 1) +
                                  "/" + std::to_string(image) + ".pgm",
                              cv::IMREAD_COLOR);
  cv::Mat face;
  cv::resize(colour, face, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
  int guise = variant / 2;
  // Guise 3 passes both tests, so the two flips add up to a half turn.
  if (guise == 1 || guise == 3) cv::flip(face, face, 1);
  if (guise == 2 || guise == 3) cv::flip(face, face, 0);
  if (guise == 4) cv::rotate(face, face, cv::ROTATE_90_CLOCKWISE);
  return face;
}

// The crops outlive the set: main moves the set into the recognizer, while the crops stay here as
// the source of the queries.
struct Faces {
  std::unique_ptr<ImageSet> set;
  std::vector<cv::Mat> crops;
};

// Crops are stored person by person, so crop k belongs to person k / 5. Each face also goes to
// disk because addInstance takes a path; PNG is lossless, so the file holds the same pixels as the
// crop. A larger set overwrites the files of a smaller one with identical faces.
Faces facesOf(int people) {
  Faces faces;
  fs::path dir = fs::path(LORVEX_BUILD_DIR) / "bench-scratch" / "vote-scaling";
  fs::create_directories(dir);
  faces.set = std::make_unique<ImageSet>("training");
  for (int p = 0; p < people; p++) {
    for (int i = 0; i < 5; i++) {
      cv::Mat face = personFace(p, i);
      std::string path = (dir / (std::to_string(p) + "_" + std::to_string(i) + ".png")).string();
      cv::imwrite(path, face);
      faces.set->addInstance("p" + std::to_string(p), path);
      faces.crops.push_back(face);
    }
  }
  return faces;
}

std::vector<cv::Mat> queryCrops(const Faces& faces, int queries) {
  // The fixed seed makes the queries repeatable for a given set size and query count.
  cv::RNG rng(2026);
  std::vector<cv::Mat> crops;
  const int n = static_cast<int>(faces.crops.size());
  for (int q = 0; q < queries; q++) {
    const cv::Mat& a = faces.crops[static_cast<size_t>(rng.uniform(0, n))];
    cv::Mat crop;
    if (q % 2 == 0) {
      // Signed 16-bit values let the noise be negative and the sum leave 0..255; only the last
      // conversion clips. A pixel of 200 becomes 190 after the light change, and noise of -8 makes
      // it 182, while a pixel of 0 becomes 10 and noise of -16 ends at 0.
      cv::Mat noise(a.size(), CV_16SC3);
      rng.fill(noise, cv::RNG::NORMAL, 0, 8);
      cv::Mat wide;
      a.convertTo(wide, CV_16SC3, 0.9, 10);
      cv::Mat(wide + noise).convertTo(crop, CV_8UC3);
    } else {
      cv::addWeighted(a, 0.5, faces.crops[static_cast<size_t>(rng.uniform(0, n))], 0.5, 0, crop);
    }
    crops.push_back(crop);
  }
  return crops;
}

// Linux gives ru_maxrss in kilobytes. It is the peak of the whole process and never falls, so a
// row reflects its own set only if no earlier row needed more; list the people in ascending order.
double peakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Times and machine counts are means per query, while different is a plain count of queries.
struct Naming {
  double fullMs = 0, boundedMs = 0, winnerOnlyMs = 0;
  double fullAsked = 0, boundedAsked = 0, winnerOnlyAsked = 0;
  int different = 0;
};

// Projects every crop before the clocks start, so the three passes time the verdict alone on
// identical input. Needs at least one query, since each mean divides by their number.
Naming measureNaming(const TrainedRecognizer& recognizer, const std::vector<cv::Mat>& crops) {
  Naming naming;
  const ImageSet& set = *recognizer.trainingSet;
  const SVMOneVsOneClassifier& svm = *recognizer.svmClassifier;
  std::vector<cv::Mat> queries;
  for (const cv::Mat& crop : crops) queries.push_back(projectFace(set, faceSample(crop)));
  std::vector<FaceVerdict> full, bounded, winnerOnly;
  Clock::time_point start = Clock::now();
  for (const cv::Mat& q : queries) full.push_back(verdictOfProjection(recognizer, q));
  naming.fullMs = msSince(start) / static_cast<double>(queries.size());
  start = Clock::now();
  for (const cv::Mat& q : queries) bounded.push_back(verdictOfProjection(recognizer, q, VoteSearch::bounded, true));
  naming.boundedMs = msSince(start) / static_cast<double>(queries.size());
  start = Clock::now();
  for (const cv::Mat& q : queries) winnerOnly.push_back(verdictOfProjection(recognizer, q, VoteSearch::bounded, false));
  naming.winnerOnlyMs = msSince(start) / static_cast<double>(queries.size());
  for (size_t i = 0; i < queries.size(); i++) {
    const FaceVerdict &f = full[i], &b = bounded[i], &w = winnerOnly[i];
    // The winner-only pass is held to name and votes but not to the runner-up, which its false
    // flag leaves out of the search.
    if (f.name != b.name || f.votes != b.votes || f.runnerUp != b.runnerUp || f.name != w.name || f.votes != w.votes) {
      naming.different++;
    }
    // The search is repeated here, outside the timed passes, just to read how many machines it
    // asked. The projection is a column, and t() makes it the row that the machines take.
    std::vector<int> order = nearestPeopleOrder(*recognizer.nnClassifier, svm.labels, queries[i]);
    naming.boundedAsked += static_cast<double>(fastVote(svm, queries[i].t(), order, true).machinesAsked);
    naming.winnerOnlyAsked += static_cast<double>(fastVote(svm, queries[i].t(), order, false).machinesAsked);
  }
  naming.fullAsked = static_cast<double>(svm.svmModels.size());
  naming.boundedAsked /= static_cast<double>(queries.size());
  naming.winnerOnlyAsked /= static_cast<double>(queries.size());
  return naming;
}

// Sums over machines, so a face that supports several of them counts once in each. Untrained
// machines add nothing.
long long supportVectorCount(const SVMOneVsOneClassifier& svm) {
  long long count = 0;
  for (const cv::Ptr<cv::ml::SVM>& model : svm.svmModels) {
    if (model->isTrained()) count += model->getSupportVectors().rows;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> people = {10, 40, 100, 200, 400};
  int threads = 6, queries = 100, saveUpTo = 200;
  CLI::App app("bench_vote_scaling");
  app.add_option("--people", people)->delimiter(',');
  app.add_option("--threads", threads);
  app.add_option("--queries", queries);
  app.add_option("--save-up-to", saveUpTo);
  CLI11_PARSE(app, argc, argv);
  // imread returns an empty image for a missing file and resize would then throw, so a missing
  // data set is reported before any work starts. Only the first image is probed.
  if (!fs::exists(std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces/s1/1.pgm")) {
    std::fprintf(stderr, "bench_vote_scaling: the ORL faces are missing under %s\n", LORVEX_SHARED_DATA_DIR);
    return 1;
  }
  useSingleThread();
  std::printf("%6s %8s %9s %10s %9s %9s %9s %11s %9s %9s %9s %7s %9s\n", "people", "machines", "train_s",
              "model_MB", "SVs", "rss_MB", "full_ms", "bounded_ms", "winner_ms", "asked", "asked_w", "speedup",
              "different");
  for (int n : people) {
    Faces faces = facesOf(n);
    std::vector<cv::Mat> crops = queryCrops(faces, queries);
    TrainedRecognizer recognizer;
    ProgressReport quietProgress(nullptr, false);
    double trainS = 0;
    {
      QuietStdout quiet;
      // Computed before the clock starts, so train_s leaves the set average out.
      faces.set->computeSetAverage();
      Clock::time_point start = Clock::now();
      // The move leaves faces.set null; from here on the set is reached through
      // recognizer.trainingSet.
      recognizer = trainRecognizer(std::move(faces.set), quietProgress, kDesignedNNThreshold, threads);
      trainS = msSince(start) / 1000.0;
    }
    // Stays at -1 in the table when n is above the save limit or saveModel returns an error text.
    double modelMb = -1;
    if (n <= saveUpTo) {
      std::string path = (fs::path(LORVEX_BUILD_DIR) / "bench-scratch" / "vote-scaling-model.yml.gz").string();
      // Clears any leftover, so the size read below can only be that of the model just saved.
      fs::remove(path);
      std::string error = saveModel(path, recognizer);
      if (error.empty()) modelMb = static_cast<double>(fs::file_size(path)) / 1e6;
      fs::remove(path);
    }
    Naming naming = measureNaming(recognizer, crops);
    std::printf("%6d %8zu %9.1f %10.1f %9lld %9.0f %9.3f %11.3f %9.3f %9.0f %9.0f %7.1f %9d\n", n,
                recognizer.svmClassifier->svmModels.size(), trainS, modelMb,
                supportVectorCount(*recognizer.svmClassifier), peakRssMb(), naming.fullMs, naming.boundedMs,
                naming.winnerOnlyMs, naming.boundedAsked, naming.winnerOnlyAsked, naming.fullMs / naming.boundedMs,
                naming.different);
    // Larger sets take far longer, so each row is pushed out as soon as it is ready, even when the
    // output goes to a file.
    std::fflush(stdout);
  }
  return 0;
}
