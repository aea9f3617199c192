// lorvex-eval: trains as lorvex does on a training list, then names every face of
// a labelled test list with the SVM vote and with the nearest-neighbour step, and
// reports accuracy, "none" and wrong-name rates, stranger rejection and a table
// per person. Run with --help for the command line.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/last_resort.hpp"
#include "common/printable_text.hpp"
#include "common/single_thread.hpp"
#include "recognizer/eval_threshold.hpp"
#include "recognizer/evaluation.hpp"
#include "recognizer/image_set.hpp"
#include "recognizer/nn_classifier.hpp"
#include "recognizer/projected_face.hpp"
#include "recognizer/svm_classifier.hpp"
#include "recognizer/tool/library_log.hpp"
#include "recognizer/tool/progress.hpp"
#include "recognizer/tool/trained_recognizer.hpp"
#include "recognizer/tool/training.hpp"
#include "recognizer/training_list.hpp"

// Collects what the training stages print (the set average line, "error" per
// failed model), so that --json stays one object and the text report can put it first.
class StdoutCapture {
 public:
  StdoutCapture() : file(std::tmpfile()) {
    std::fflush(stdout);
    saved = dup(STDOUT_FILENO);
    if (file && saved >= 0) dup2(fileno(file), STDOUT_FILENO);
  }

  std::vector<std::string> finish() {
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, STDOUT_FILENO), close(saved);
    std::vector<std::string> lines;
    if (!file) return lines;
    std::rewind(file);
    std::string line;
    for (int ch; (ch = std::fgetc(file)) != EOF;) {
      if (ch != '\n') line += static_cast<char>(ch);
      else lines.push_back(line), line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(file);
    file = nullptr;
    return lines;
  }

 private:
  std::FILE* file;
  int saved = -1;
};

void classifyAll(const std::vector<TestFace>& faces, const TrainedRecognizer& classifiers, EvalReport& report) {
  std::set<std::string> known(classifiers.svmClassifier->labels.begin(), classifiers.svmClassifier->labels.end());
  const NNClassifier& nn = *classifiers.nnClassifier;
  report.classifiers = {{"svm vote", -1, {}}, {"nn", nn.threshold, {}}, {"nn suggested", report.suggestedThreshold, {}}};
  for (const TestFace& face : faces) {
    bool stranger = known.count(face.label) == 0;
    NearestSample nearest = nn.nearestSample(projectFace(*nn.trainingSet, faceSample(face.bgr)));
    std::string nearestLabel = nn.labels[static_cast<size_t>(nearest.index)];
    report.classifiers[0].add(face.label, stranger, classifiers.svmClassifier->classify(face.bgr));
    report.classifiers[1].add(face.label, stranger, nn.classify(face.bgr));
    report.classifiers[2].add(face.label, stranger,
                              nearest.distance < report.suggestedThreshold ? nearestLabel : "none");
  }
}

// Error lines show the outside text they quote (paths, list lines) escaped.
int fail(const std::string& message) {
  std::printf("%s\n", printableText(message).c_str());
  return 1;
}

int evaluate(const EvalOptions& options) {
  useSingleThread();
  quietLibraryLog();
  std::ifstream labeledFacesFile(options.trainingList);
  std::ifstream labeledTestFile(options.testList);
  if (!labeledFacesFile.is_open()) return fail("Error: unable to open " + options.trainingList + " ");
  if (!labeledTestFile.is_open()) return fail("Error: unable to open " + options.testList + " ");

  auto trainingSet = std::make_unique<ImageSet>("training");
  EvalReport report;
  std::string error = readTrainingList(labeledFacesFile, options.trainingList, *trainingSet,
                                       pixelCountAtMost(kMaxEvalPixels), &report.faceSize);
  if (error.empty()) error = checkSetLimits(*trainingSet);
  if (!error.empty()) return fail(error);
  std::vector<TestFace> faces;
  error = readTestList(labeledTestFile, options.testList, report.faceSize, options.resize, faces);
  if (!error.empty()) return fail(error);

  StdoutCapture capture;
  trainingSet->computeSetAverage();
  ProgressReport quiet(nullptr, false);
  TrainedRecognizer classifiers = trainRecognizer(std::move(trainingSet), quiet, options.nnThreshold);
  std::vector<std::string> trainingLines = capture.finish();
  if (!trainingLines.empty()) report.setAverageLine = trainingLines.front();
  report.trainingLines.assign(trainingLines.begin() + (trainingLines.empty() ? 0 : 1), trainingLines.end());
  report.trainingList = options.trainingList;
  report.testList = options.testList;
  const ImageSet& trained = *classifiers.trainingSet;
  report.trainingImages = trained.nSamples;
  report.trainingPeople = trained.nClasses;
  StdoutCapture roundsOutput;  // the held-out rounds' own set average lines are not part of the report
  report.suggestedThreshold = suggestedNNThreshold(trained, report.suggestedPercentile);
  roundsOutput.finish();
  classifyAll(faces, classifiers, report);

  if (options.json) {
    std::printf("%s", formatJsonReport(report).c_str());
  } else {
    for (const std::string& line : trainingLines) std::printf("%s\n", line.c_str());
    std::printf("%s", formatTextReport(report).c_str());
  }
  return 0;
}

// Standard output is flushed before the exit, whose leak check, in a sanitizer
// build, may end the process without flushing.
int main(int argc, char** argv) {
  int status = runWithLastResort("lorvex-eval", [&] {
    EvalOptions options;
    std::string error = parseEvalArguments(std::vector<std::string>(argv + 1, argv + argc), options);
    if (!error.empty()) {
      std::printf("%s\n%s", printableText(error).c_str(), kEvalUsage);
      return 2;
    }
    if (options.help) {
      std::printf("%s", kEvalUsage);
      return 0;
    }
    return evaluate(options);
  });
  std::fflush(stdout);
  return status;
}
