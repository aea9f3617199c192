// lorvex's Fisherface training beside OpenCV's own cv::face::FisherFaceRecognizer
// on the ORL 5/5 split, and their accuracy on the same test list: OpenCV's 1-NN
// against our SVM vote and our nearest-neighbour step. Single thread.
//
// Lists: <build>/eval/orl/{train,test}.txt, the crops make_face_splits writes
// (lorvex's own detector on a black canvas). Without them the raw ORL images are
// resized to 40 x 40 instead, and the report says so.
// The accuracy figures are printed once, before the timings.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#ifdef LORVEX_HAVE_OPENCV_FACE
#include <opencv2/face.hpp>
#endif

#include "testing/quiet_stdout.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/core/training_list.hpp"

namespace {

// Labels and file paths of one train/test split feed both recognizers, so their accuracy and
// training times rest on the same faces. The split is built once and shared read-only; each
// measurement then makes its own training data from it, an image set for lorvex or gray matrices
// with integer labels for OpenCV. An image set has to go through the projection step before a
// classifier is built on it. The accuracy pass trains everything once and counts correct names,
// and the benchmarks repeat only the training.
struct Split {
  std::string source;
  // Entry i of a path list belongs to entry i of the matching label list, so the two must always
  // grow together.
  std::vector<std::string> trainPaths, testPaths;  // 40 x 40 images
  std::vector<std::string> trainLabels, testLabels;
};

// Appends to both vectors; a file that cannot be opened adds nothing, because the first getline
// already fails.
void readList(const std::string& path, std::vector<std::string>& labels, std::vector<std::string>& paths) {
  std::ifstream list(path);
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    TrainingLine fields = splitTrainingLine(line);
    labels.push_back(fields.label);
    paths.push_back(fields.faceSrcFile);
  }
}

// Raw ORL images brought to 40 x 40, written once to a scratch folder.
void rawOrlSplit(Split& split) {
  std::filesystem::path dir = std::filesystem::path(LORVEX_BUILD_DIR) / "bench-scratch" / "orl-raw-40";
  std::filesystem::create_directories(dir);
  for (int p = 1; p <= 40; p++) {
    for (int i = 1; i <= 10; i++) {
      std::string label = "s" + std::to_string(p);
      cv::Mat image = cv::imread(std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces/" + label + "/" +
                                 std::to_string(i) + ".pgm");
      // Skipping before either push keeps labels and paths aligned when a photo is missing.
      if (image.empty()) continue;
      cv::resize(image, image, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
      // Photo 7 of person 3 becomes s3_7.png and, as 7 > 5, goes to the test lists. PNG is
      // lossless, so the pixels read back later are exactly the resized ones.
      std::string path = (dir / (label + "_" + std::to_string(i) + ".png")).string();
      cv::imwrite(path, image);
      (i <= 5 ? split.trainLabels : split.testLabels).push_back(label);
      (i <= 5 ? split.trainPaths : split.testPaths).push_back(path);
    }
  }
}

const Split& orlSplit() {
  // The lambda runs on the first call only; later callers get a reference to the same split, with
  // no second reading or resizing.
  static const Split split = [] {
    Split s;
    std::string dir = std::string(LORVEX_BUILD_DIR) + "/eval/orl";
    // Both lists must exist; with just one of them the raw images are used for training and
    // testing alike.
    if (std::filesystem::exists(dir + "/train.txt") && std::filesystem::exists(dir + "/test.txt")) {
      s.source = "ORL 5/5, lorvex crops (eval/orl)";
      readList(dir + "/train.txt", s.trainLabels, s.trainPaths);
      readList(dir + "/test.txt", s.testLabels, s.testPaths);
    } else {
      s.source = "ORL 5/5, raw images resized to 40x40 (run make_face_splits for lorvex crops)";
      rawOrlSplit(s);
    }
    return s;
  }();
  return split;
}

ImageSet trainingSet(const Split& split) {
  ImageSet set("training");
  for (size_t i = 0; i < split.trainPaths.size(); i++) set.addInstance(split.trainLabels[i], split.trainPaths[i]);
  return set;
}

// The order matters: the average comes first, then the scatter matrices, then the bases derived
// from them. Results stay in the set's own fields.
void trainProjection(ImageSet& set) {
  set.computeSetAverage();
  set.computeS();
  set.computeWopt();
}

#ifdef LORVEX_HAVE_OPENCV_FACE
struct OpenCvData {
  std::vector<cv::Mat> train, test;
  std::vector<int> trainLabels, testLabels;
};

// A label's number is its position in names, and an unseen label is appended: s1, s1, s2 give 0,
// 0, 1.
int labelNumber(const std::string& label, std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); i++) {
    if (names[i] == label) return static_cast<int>(i);
  }
  names.push_back(label);
  return static_cast<int>(names.size() - 1);
}

// The same pixels our face samples hold: colour read, then BGR to gray.
OpenCvData openCvData(const Split& split) {
  OpenCvData data;
  std::vector<std::string> names;
  auto gray = [](const std::string& path) {
    cv::Mat g;
    cv::cvtColor(cv::imread(path, cv::IMREAD_COLOR), g, cv::COLOR_BGR2GRAY);
    return g;
  };
  for (size_t i = 0; i < split.trainPaths.size(); i++) {
    data.train.push_back(gray(split.trainPaths[i]));
    data.trainLabels.push_back(labelNumber(split.trainLabels[i], names));
  }
  // Continues with the names filled by the training loop, so equal people get equal numbers. A
  // person absent from training gets a fresh number that no prediction can match.
  for (size_t i = 0; i < split.testPaths.size(); i++) {
    data.test.push_back(gray(split.testPaths[i]));
    data.testLabels.push_back(labelNumber(split.testLabels[i], names));
  }
  return data;
}
#endif

void printAccuracy() {
  const Split& split = orlSplit();
  ImageSet set = trainingSet(split);
  {
    // quiet lives only inside this block, so it is gone before the accuracy lines are printed.
    QuietStdout quiet;
    trainProjection(set);
  }
  SVMOneVsOneClassifier svm(&set);
  NNClassifier nn(&set, 100.0);
  // -1 marks a build without opencv_face, which keeps it apart from a real score of 0.
  int voteRight = 0, nnRight = 0, openCvRight = -1;
  for (size_t i = 0; i < split.testPaths.size(); i++) {
    cv::Mat face = cv::imread(split.testPaths[i], cv::IMREAD_COLOR);
    voteRight += svm.classify(face) == split.testLabels[i];
    nnRight += nn.classify(face) == split.testLabels[i];
  }
#ifdef LORVEX_HAVE_OPENCV_FACE
  OpenCvData data = openCvData(split);
  cv::Ptr<cv::face::FisherFaceRecognizer> fisher = cv::face::FisherFaceRecognizer::create();
  fisher->train(data.train, data.trainLabels);
  openCvRight = 0;
  for (size_t i = 0; i < data.test.size(); i++) openCvRight += fisher->predict(data.test[i]) == data.testLabels[i];
#endif
  double n = static_cast<double>(split.testPaths.size());
  std::printf("accuracy on %s, %zu training and %zu test faces:\n", split.source.c_str(), split.trainPaths.size(),
              split.testPaths.size());
  std::printf("  lorvex SVM vote            %5.1f%%\n", 100 * voteRight / n);
  std::printf("  lorvex NN step (T = 100)   %5.1f%%\n", 100 * nnRight / n);
  if (openCvRight >= 0) {
    // All counts share the same n, so dividing counts equals dividing accuracies: 190 against 180
    // right gives 1.056. A zero OpenCV count prints 0.000 instead of dividing by it.
    std::printf("  OpenCV FisherFace 1-NN     %5.1f%%   (NN / OpenCV = %.3f, vote / OpenCV = %.3f)\n",
                100 * openCvRight / n, openCvRight ? static_cast<double>(nnRight) / openCvRight : 0.0,
                openCvRight ? static_cast<double>(voteRight) / openCvRight : 0.0);
  } else {
    std::printf("  OpenCV FisherFace: opencv_face not found at build time\n");
  }
  std::fflush(stdout);
}

// Set average, scatter matrices, PCA, Fisher and combined bases.
void BM_LorvexProjectionTraining(benchmark::State& state) {
  ImageSet set = trainingSet(orlSplit());
  QuietStdout quiet;
  for (auto _ : state) {
    // Fresh fields each time, as in a real run (OpenCV's recognizer starts empty too).
    state.PauseTiming();
    // The loop goes over pointers so that release acts on the set's own matrices, not on copies of
    // their headers.
    for (cv::Mat* m : {&set.setMean, &set.Sb, &set.St, &set.Sw, &set.Wpca, &set.Wfld, &set.Wopt}) m->release();
    state.ResumeTiming();
    trainProjection(set);
    benchmark::DoNotOptimize(set.Wopt.data);
  }
}

// All of lorvex's training: the projection, the 1560 pairwise SVMs, the NN samples.
void BM_LorvexFullTraining(benchmark::State& state) {
  ImageSet set = trainingSet(orlSplit());
  QuietStdout quiet;
  for (auto _ : state) {
    trainProjection(set);
    // 1560 is 40 x 39, one SVM for each ordered pair of people. Both classifiers live for one
    // iteration, so their destruction is timed too.
    SVMOneVsOneClassifier svm(&set);
    NNClassifier nn(&set, 100.0);
    benchmark::DoNotOptimize(nn.samples.data());
  }
}

#ifdef LORVEX_HAVE_OPENCV_FACE
void BM_OpenCvFisherFaceTraining(benchmark::State& state) {
  // Reading and gray conversion happen before the loop and stay out of the timing.
  OpenCvData data = openCvData(orlSplit());
  for (auto _ : state) {
    cv::Ptr<cv::face::FisherFaceRecognizer> fisher = cv::face::FisherFaceRecognizer::create();
    fisher->train(data.train, data.trainLabels);
    benchmark::DoNotOptimize(fisher.get());
  }
}
BENCHMARK(BM_OpenCvFisherFaceTraining)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_LorvexProjectionTraining)->Unit(benchmark::kMillisecond);
// The fixed count replaces the library's own search for a suitable number of iterations.
BENCHMARK(BM_LorvexFullTraining)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv; anything left over ends the run here, before
  // any training.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Runs whatever benchmark filter was given.
  printAccuracy();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
