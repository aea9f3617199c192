// Training a 40-person ORL recognizer (40 x 5 faces at 40 x 40, 1560 machines)
// against loading it from a saved model; bench/model_file.sh runs it and reads
// the lines it prints.
//
//   bench_model_file train [--save PATH]...   train as lorvex does, from image
//                                             files, then save to each PATH
//   bench_model_file load PATH [REPEAT]       load PATH REPEAT times (default 1)
//
// Either way it then names all 400 ORL faces and prints a digest of the names,
// votes and nearest distances, so that a load run can be checked against the
// training run. Single thread, as lorvex runs. Output lines: "KEY VALUE...".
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

#include "bench/quiet_stdout.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/naming/face_naming.hpp"
#include "recognizer/model_file/model_file.hpp"

namespace {

const std::string kOrl = std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces";
constexpr int kPeople = 40;
constexpr int kTrainingImages = 5;
constexpr int kImages = 10;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ORL image `image` of person `person` as the 40 x 40 BGR face a list or a crop holds.
cv::Mat orlFace(int person, int image) {
  cv::Mat face = cv::imread(kOrl + "/s" + std::to_string(person) + "/" + std::to_string(image) + ".pgm");
  cv::resize(face, face, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
  return face;
}

// The training faces as image files, written before the clock starts, as a
// training list finds them.
std::vector<std::pair<std::string, std::string>> writeTrainingFaces() {
  std::filesystem::path dir = std::filesystem::path(LORVEX_BUILD_DIR) / "bench-scratch" / "model-faces";
  std::filesystem::create_directories(dir);
  std::vector<std::pair<std::string, std::string>> lines;
  for (int person = 1; person <= kPeople; person++) {
    for (int image = 1; image <= kTrainingImages; image++) {
      std::string path = (dir / (std::to_string(person) + "_" + std::to_string(image) + ".png")).string();
      cv::imwrite(path, orlFace(person, image));
      lines.emplace_back("s" + std::to_string(person), path);
    }
  }
  return lines;
}

// Every ORL face named; the digest covers each verdict in full.
int nameAllFaces(const TrainedRecognizer& recognizer) {
  std::string verdicts;
  int named = 0;
  for (int person = 1; person <= kPeople; person++) {
    for (int image = 1; image <= kImages; image++) {
      FaceVerdict verdict = nameFace(recognizer, orlFace(person, image));
      char line[128];
      std::snprintf(line, sizeof line, "%s %d %a\n", verdict.name.c_str(), verdict.votes, verdict.nearestDistance);
      verdicts += line;
      named += verdict.name != "none";
    }
  }
  std::printf("faces %d named %d digest %016zx\n", kPeople * kImages, named, std::hash<std::string>()(verdicts));
  return 0;
}

int train(const std::vector<std::string>& savePaths) {
  std::vector<std::pair<std::string, std::string>> lines = writeTrainingFaces();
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
    recognizer = trainRecognizer(std::move(set), 100.0);
  }
  double trainSeconds = secondsSince(start);
  std::printf("train_seconds %.3f\nprojection_seconds %.3f\nmachines %zu\n", trainSeconds, projectionSeconds,
              recognizer.svmClassifier->svmModels.size());
  for (const std::string& path : savePaths) {
    Clock::time_point saveStart = Clock::now();
    std::string error = saveModel(path, recognizer);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    struct stat info {};
    stat(path.c_str(), &info);
    std::printf("save %s seconds %.3f bytes %lld\n", path.c_str(), secondsSince(saveStart),
                static_cast<long long>(info.st_size));
  }
  return nameAllFaces(recognizer);
}

int load(const std::string& path, int repeat) {
  std::vector<double> seconds;
  TrainedRecognizer recognizer;
  for (int i = 0; i < repeat; i++) {
    TrainedRecognizer loaded;
    Clock::time_point start = Clock::now();
    std::string error = loadModel(path, loaded);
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
  return nameAllFaces(recognizer);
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
    std::vector<std::string> savePaths;
    for (size_t i = 1; i + 1 < args.size() && args[i] == "--save"; i += 2) savePaths.push_back(args[i + 1]);
    if (args.size() == 1 + 2 * savePaths.size()) return train(savePaths);
  }
  if (args.size() >= 2 && args.size() <= 3 && args[0] == "load") {
    int repeat = args.size() == 3 ? std::max(1, std::atoi(args[2].c_str())) : 1;
    return load(args[1], repeat);
  }
  std::fprintf(stderr, "usage: bench_model_file train [--save PATH]... | load PATH [REPEAT]\n");
  return 2;
}
