// Training an N-person recognizer (N x 5 faces at 40 x 40, N (N - 1) machines)
// against loading it from a saved model; bench/model_file.sh runs it and reads
// the lines it prints. The first 40 people are ORL's; beyond them each ORL
// person comes back as a new one, mirrored, shifted, both, or darker (up to
// 200 people), as a stand-in for a larger set of real faces.
//
//   bench_model_file train [--people N] [--threads T] [--save PATH]... [--save-v1 PATH]...
//       train as lorvex does, from image files (on T workers, default 1),
//       then save to each PATH (version 2, saveModel) or in the version-1
//       layout (written directly)
//   bench_model_file load PATH [REPEAT [WORKERS]]   load PATH REPEAT times (default 1),
//       building its machines on WORKERS threads (default 1)
//
// Either way it then names faces (all 400 at 40 people; 100 spread over the
// people beyond) and prints a digest of the names, votes and nearest
// distances, so that a load run can be checked against the training run.
// Naming is single-threaded, as lorvex runs. Output lines: "KEY VALUE...".
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "testing/quiet_stdout.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/routes/designed/face_naming.hpp"
#include "recognizer/routes/designed/parallel_training.hpp"
#include "recognizer/model_file/model_file.hpp"

namespace {

const std::string kOrl = std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces";
constexpr int kOrlPeople = 40;
constexpr int kVariants = 5;
constexpr int kTrainingImages = 5;
constexpr int kImages = 10;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Image `image` of person `person` (1-based) as the 40 x 40 BGR face a list
// or a crop holds: ORL person (person - 1) % 40 + 1 in the variant
// (person - 1) / 40.
cv::Mat orlFace(int person, int image) {
  const int orlPerson = (person - 1) % kOrlPeople + 1, variant = (person - 1) / kOrlPeople;
  cv::Mat face = cv::imread(kOrl + "/s" + std::to_string(orlPerson) + "/" + std::to_string(image) + ".pgm");
  if (variant == 2 || variant == 3) face = face(cv::Rect(6, 8, face.cols - 6, face.rows - 8)).clone();
  if (variant == 1 || variant == 3) cv::flip(face, face, 1);
  if (variant == 4) face.convertTo(face, -1, 0.7, 10);
  cv::resize(face, face, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
  return face;
}

// The training faces as image files, written before the clock starts, as a
// training list finds them.
std::vector<std::pair<std::string, std::string>> writeTrainingFaces(int people) {
  std::filesystem::path dir = std::filesystem::path(LORVEX_BUILD_DIR) / "bench-scratch" / "model-faces";
  std::filesystem::create_directories(dir);
  std::vector<std::pair<std::string, std::string>> lines;
  for (int person = 1; person <= people; person++) {
    for (int image = 1; image <= kTrainingImages; image++) {
      std::string path = (dir / (std::to_string(person) + "_" + std::to_string(image) + ".png")).string();
      cv::imwrite(path, orlFace(person, image));
      lines.emplace_back("s" + std::to_string(person), path);
    }
  }
  return lines;
}

// Faces named: every image of each of 40 people; beyond, images 6 and 7 of
// 50 people spread over all. The digest covers each verdict in full.
int nameFaces(const TrainedRecognizer& recognizer) {
  const int people = static_cast<int>(recognizer.svmClassifier->labels.size());
  std::vector<std::pair<int, int>> faces;
  for (int k = 0; k < (people <= kOrlPeople ? people : 50); k++) {
    const int person = people <= kOrlPeople ? k + 1 : 1 + k * people / 50;
    for (int image = people <= kOrlPeople ? 1 : 6; image <= (people <= kOrlPeople ? kImages : 7); image++) {
      faces.emplace_back(person, image);
    }
  }
  std::string verdicts;
  int named = 0;
  for (const auto& [person, image] : faces) {
    FaceVerdict verdict = nameFace(recognizer, orlFace(person, image));
    char line[128];
    std::snprintf(line, sizeof line, "%s %d %a\n", verdict.name.c_str(), verdict.votes, verdict.nearestDistance);
    verdicts += line;
    named += verdict.name != "none";
  }
  std::printf("faces %zu named %d digest %016zx\n", faces.size(), named, std::hash<std::string>()(verdicts));
  return 0;
}

struct TrainRun {
  int people = kOrlPeople;
  int threads = 1;
  std::vector<std::string> savePaths, saveV1Paths;
};

int saved(const std::string& path, Clock::time_point saveStart, const std::string& error) {
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  struct stat info {};
  stat(path.c_str(), &info);
  std::printf("save %s seconds %.3f bytes %lld\n", path.c_str(), secondsSince(saveStart),
              static_cast<long long>(info.st_size));
  return 0;
}

int train(const TrainRun& run) {
  std::vector<std::pair<std::string, std::string>> lines = writeTrainingFaces(run.people);
  Clock::time_point start = Clock::now();
  TrainedRecognizer recognizer;
  double projectionSeconds = 0;
  {
    QuietStdout quiet;  // the set average line
    auto set = std::make_unique<ImageSet>("training");
    for (const auto& [label, path] : lines) set->addInstance(label, path);
    set->computeSetAverage();
    set->computeS();
    set->computeWopt();
    projectionSeconds = secondsSince(start);
    recognizer.trainingSet = std::move(set);
    recognizer.svmClassifier = trainSvmClassifier(recognizer.trainingSet.get(), run.threads);
    recognizer.nnClassifier = std::make_unique<NNClassifier>(recognizer.trainingSet.get(), 100.0);
  }
  double trainSeconds = secondsSince(start);
  std::printf("train_seconds %.3f\nprojection_seconds %.3f\nmachines %zu\n", trainSeconds, projectionSeconds,
              recognizer.svmClassifier->svmModels.size());
  for (const std::string& path : run.savePaths) {
    Clock::time_point saveStart = Clock::now();
    if (saved(path, saveStart, saveModel(path, recognizer)) != 0) return 1;
  }
  for (const std::string& path : run.saveV1Paths) {
    Clock::time_point saveStart = Clock::now();
    if (saved(path, saveStart, writeModelFile(path, recognizer, 1)) != 0) return 1;
  }
  return nameFaces(recognizer);
}

int load(const std::string& path, int repeat, int workers) {
  std::vector<double> seconds;
  TrainedRecognizer recognizer;
  for (int i = 0; i < repeat; i++) {
    TrainedRecognizer loaded;
    Clock::time_point start = Clock::now();
    std::string error = loadModel(path, loaded, workers);
    seconds.push_back(secondsSince(start));
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    recognizer = std::move(loaded);
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("load_seconds_min %.4f\nload_seconds_median %.4f\nloads %d\n", seconds.front(),
              seconds[seconds.size() / 2], repeat);
  return nameFaces(recognizer);
}

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  if (!std::filesystem::exists(kOrl + "/s1/1.pgm")) {
    std::fprintf(stderr, "bench_model_file: needs the ORL faces in %s\n", kOrl.c_str());
    return 1;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "train") {
    TrainRun run;
    size_t i = 1;
    for (; i + 1 < args.size(); i += 2) {
      if (args[i] == "--save") run.savePaths.push_back(args[i + 1]);
      else if (args[i] == "--save-v1") run.saveV1Paths.push_back(args[i + 1]);
      else if (args[i] == "--people") run.people = std::atoi(args[i + 1].c_str());
      else if (args[i] == "--threads") run.threads = std::atoi(args[i + 1].c_str());
      else break;
    }
    if (i == args.size() && run.people >= 2 && run.people <= kOrlPeople * kVariants && run.threads >= 1) {
      return train(run);
    }
  }
  if (args.size() >= 2 && args.size() <= 4 && args[0] == "load") {
    int repeat = args.size() >= 3 ? std::max(1, std::atoi(args[2].c_str())) : 1;
    int workers = args.size() == 4 ? std::max(1, std::atoi(args[3].c_str())) : 1;
    return load(args[1], repeat, workers);
  }
  std::fprintf(stderr, "usage: bench_model_file train [--people N] [--threads T] [--save PATH]... [--save-v1 PATH]..."
                       " | load PATH [REPEAT [WORKERS]]\n");
  return 2;
}
