// lorvex's training on N workers, and how it grows with the number of people:
// the projection (set average, scatter matrices, Wopt) with OpenBLAS on one
// thread and on many, the pairwise machines with the single-threaded constructor and
// with trainSvmClassifier on N workers, and one classify with its n (n - 1)
// votes counted on one thread or spread over OpenCV's threads.
//
//   bench_threads_training [--people 40,80,120,160,200] [--threads 1,2,4,8,15]
//                          [--single-up-to 80] [--blas-threads 15] [--queries 50]
//                          [--opencv-threads K]   cv::setNumThreads while training (0: off)
//
// People: ORL faces at 40 x 40, five per person. Beyond the 40 ORL people the
// faces repeat in new guises, each a person of its own: person p shows ORL
// person p % 40 + 1, variant p / 40 = images 1-5, images 6-10, then each of
// those mirrored, then images 1-5 upside down.
// The single-threaded constructor trains only up to --single-up-to people (it takes
// minutes at 200); the speed-ups are over it where it ran.

#include <algorithm>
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
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/routes/designed/parallel_training.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

cv::Mat personFace(int p, int i) {
  int variant = p / 40;
  int image = (variant % 2 == 1 ? 6 : 1) + i;
  cv::Mat gray = cv::imread(std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces/s" + std::to_string(p % 40 + 1) + "/" +
                                std::to_string(image) + ".pgm",
                            cv::IMREAD_COLOR);
  cv::Mat face;
  cv::resize(gray, face, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
  if (variant == 2 || variant == 3) cv::flip(face, face, 1);
  if (variant >= 4) cv::flip(face, face, 0);
  return face;
}

struct Faces {
  std::unique_ptr<ImageSet> set;
  std::vector<cv::Mat> crops;  // every training face as a colour crop
};

Faces facesOf(int people) {
  Faces faces;
  fs::path dir = fs::path(LORVEX_BUILD_DIR) / "bench-scratch" / "threads-training";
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

// The best of two runs (the first touch of the fresh d x d matrices varies).
double projectionMs(ImageSet& set) {
  QuietStdout quiet;
  double best = 0;
  for (int run = 0; run < 2; run++) {
    Clock::time_point start = Clock::now();
    set.computeSetAverage();
    set.computeS();
    set.computeWopt();
    double ms = msSince(start);
    best = run == 0 ? ms : std::min(best, ms);
  }
  return best;
}

// The votes of one face with each group's models counted in a parallel loop of
// OpenCV's own (one slot per class, so the stripes never share a counter).
std::vector<int> spreadVotes(const SVMOneVsOneClassifier& svm, const cv::Mat& queryRow) {
  const int n = svm.trainingSet->nClasses;
  std::vector<int> classesVotes(static_cast<size_t>(n), 0);
  cv::parallel_for_(cv::Range(0, n), [&](const cv::Range& groups) {
    for (int g = groups.start; g < groups.end; g++) {
      for (int k = 0; k < n - 1; k++) {
        const cv::ml::SVM& model = *svm.svmModels[static_cast<size_t>(g * (n - 1) + k)];
        if (model.isTrained() && model.predict(queryRow) > 0) classesVotes[static_cast<size_t>(g)]++;
      }
    }
  });
  return classesVotes;
}

struct Options {
  std::vector<int> people = {40, 80, 120, 160, 200};
  std::vector<int> threads = {1, 2, 4, 8, 15};
  int singleUpTo = 80;
  int blasThreads = 15;
  int queries = 50;
  int opencvThreads = 0;
};

// Per classify: the projection and the votes on one thread, against the votes
// spread over `threads` of OpenCV's. Checks that both count the same votes.
void measureClassify(const SVMOneVsOneClassifier& svm, const Faces& faces, int queries, int threads) {
  std::vector<cv::Mat> rows;
  for (int q = 0; q < queries; q++) {
    const cv::Mat& crop = faces.crops[static_cast<size_t>(q * 7) % faces.crops.size()];
    rows.push_back(projectFace(*svm.trainingSet, faceSample(crop)).t());
  }
  cv::setNumThreads(0);
  Clock::time_point start = Clock::now();
  std::vector<std::vector<int>> sequential;
  for (const cv::Mat& row : rows) sequential.push_back(svm.countVotes(row));
  double sequentialMs = msSince(start) / queries;
  start = Clock::now();
  for (int q = 0; q < queries; q++) svm.classify(faces.crops[static_cast<size_t>(q * 7) % faces.crops.size()]);
  double classifyMs = msSince(start) / queries;
  cv::setNumThreads(threads);
  start = Clock::now();
  bool same = true;
  for (size_t q = 0; q < rows.size(); q++) same = same && spreadVotes(svm, rows[q]) == sequential[q];
  double spreadMs = msSince(start) / queries;
  cv::setNumThreads(0);
  std::printf("    classify %.3f ms (votes %.3f ms); votes spread over %d threads %.3f ms (%.1fx, same votes: %s)\n",
              classifyMs, sequentialMs, threads, spreadMs, sequentialMs / spreadMs, same ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  Options options;
  CLI::App app("lorvex's training on N workers");
  app.add_option("--people", options.people, "set sizes")->delimiter(',');
  app.add_option("--threads", options.threads, "worker counts")->delimiter(',');
  app.add_option("--single-up-to", options.singleUpTo, "largest set the single-threaded constructor trains");
  app.add_option("--blas-threads", options.blasThreads, "OpenBLAS threads of the second projection timing");
  app.add_option("--queries", options.queries, "faces classified per timing");
  app.add_option("--opencv-threads", options.opencvThreads, "cv::setNumThreads while training (0: off)");
  CLI11_PARSE(app, argc, argv);

  for (int people : options.people) {
    Faces faces = facesOf(people);
    setBlasThreads(options.blasThreads);
    double blasMany = projectionMs(*faces.set);
    setBlasThreads(1);
    double blasOne = projectionMs(*faces.set);
    const int machines = people * (people - 1);
    std::printf("%d people x 5 faces, %d machines, %d features\n", people, machines, faces.set->Wopt.cols);
    std::printf("    projection %.0f ms with OpenBLAS on 1 thread, %.0f ms on %d\n", blasOne, blasMany,
                options.blasThreads);
    double sequentialMs = 0;
    std::unique_ptr<SVMOneVsOneClassifier> sequential;
    if (people <= options.singleUpTo) {
      QuietStdout quiet;
      cv::setNumThreads(options.opencvThreads);
      Clock::time_point start = Clock::now();
      sequential = std::make_unique<SVMOneVsOneClassifier>(faces.set.get());
      sequentialMs = msSince(start);
      cv::setNumThreads(0);
    }
    if (sequential) {
      std::printf("    one-thread constructor%9.0f ms  %6.3f ms/machine\n", sequentialMs, sequentialMs / machines);
    }
    std::unique_ptr<SVMOneVsOneClassifier> last;
    for (int threads : options.threads) {
      if (threads == 1 && !sequential) continue;
      double ms = 0;
      {
        QuietStdout quiet;
        cv::setNumThreads(options.opencvThreads);
        Clock::time_point start = Clock::now();
        last = trainSvmClassifier(faces.set.get(), threads);
        ms = msSince(start);
        cv::setNumThreads(0);
      }
      char speedup[32] = "";
      if (sequential) std::snprintf(speedup, sizeof speedup, "  %5.2fx", sequentialMs / ms);
      std::printf("    %2d workers            %9.0f ms  %6.3f ms/machine%s\n", threads, ms, ms / machines, speedup);
    }
    measureClassify(*last, faces, options.queries, 15);
    std::fflush(stdout);
  }
  return 0;
}
