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
#include <vector>

#include "common/single_thread.hpp"
#include "recognizer/eval_threshold.hpp"
#include "recognizer/evaluation.hpp"
#include "recognizer/image_set.hpp"
#include "recognizer/nn_classifier.hpp"
#include "recognizer/projected_face.hpp"
#include "recognizer/projection_bases.hpp"
#include "recognizer/scatter_matrices.hpp"
#include "recognizer/svm_classifier.hpp"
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

struct Classifiers {
  std::unique_ptr<SVMOneVsOneClassifier> svm;
  std::unique_ptr<NNClassifier> nn;
};

// lorvex's training sequence, stage by stage.
Classifiers train(ImageSet* trainingSet, double nnThreshold) {
  trainingSet->computeSetAverage();
  trainingSet->computeS();
  trainingSet->computeWopt();
  Classifiers classifiers;
  classifiers.svm = std::make_unique<SVMOneVsOneClassifier>(trainingSet);
  classifiers.nn = std::make_unique<NNClassifier>(trainingSet, nnThreshold);
  return classifiers;
}

void classifyAll(const std::vector<TestFace>& faces, const Classifiers& classifiers, EvalReport& report) {
  std::set<std::string> known(classifiers.svm->labels.begin(), classifiers.svm->labels.end());
  const NNClassifier& nn = *classifiers.nn;
  report.classifiers = {{"svm vote", -1, {}}, {"nn", nn.threshold, {}}, {"nn suggested", report.suggestedThreshold, {}}};
  for (const TestFace& face : faces) {
    bool stranger = known.count(face.label) == 0;
    NearestSample nearest = nn.nearestSample(projectFace(*nn.trainingSet, faceSample(face.bgr)));
    std::string nearestLabel = nn.labels[static_cast<size_t>(nearest.index)];
    report.classifiers[0].add(face.label, stranger, classifiers.svm->classify(face.bgr));
    report.classifiers[1].add(face.label, stranger, nn.classify(face.bgr));
    report.classifiers[2].add(face.label, stranger,
                              nearest.distance < report.suggestedThreshold ? nearestLabel : "none");
  }
}

int fail(const std::string& message) {
  std::printf("%s\n", message.c_str());
  return 1;
}

int main(int argc, char** argv) {
  EvalOptions options;
  std::string error = parseEvalArguments(std::vector<std::string>(argv + 1, argv + argc), options);
  if (!error.empty()) {
    std::printf("%s\n%s", error.c_str(), kEvalUsage);
    return 2;
  }
  if (options.help) {
    std::printf("%s", kEvalUsage);
    return 0;
  }
  useSingleThread();
  std::ifstream labeledFacesFile(options.trainingList);
  std::ifstream labeledTestFile(options.testList);
  if (!labeledFacesFile.is_open()) return fail("Error: unable to open " + options.trainingList + " ");
  if (!labeledTestFile.is_open()) return fail("Error: unable to open " + options.testList + " ");

  ImageSet trainingSet("training");
  error = readTrainingList(labeledFacesFile, options.trainingList, trainingSet);
  if (error.empty()) error = checkSetLimits(trainingSet);
  if (!error.empty()) return fail(error);
  std::ifstream firstLines(options.trainingList);
  EvalReport report;
  report.faceSize = firstImageSize(firstLines);
  std::vector<TestFace> faces;
  error = readTestList(labeledTestFile, options.testList, report.faceSize, options.resize, faces);
  if (!error.empty()) return fail(error);

  StdoutCapture capture;
  Classifiers classifiers = train(&trainingSet, options.nnThreshold);
  std::vector<std::string> trainingLines = capture.finish();
  if (!trainingLines.empty()) report.setAverageLine = trainingLines.front();
  report.trainingLines.assign(trainingLines.begin() + (trainingLines.empty() ? 0 : 1), trainingLines.end());
  report.trainingList = options.trainingList;
  report.testList = options.testList;
  report.trainingImages = trainingSet.nSamples;
  report.trainingPeople = trainingSet.nClasses;
  StdoutCapture roundsOutput;  // the held-out rounds' own set average lines are not part of the report
  report.suggestedThreshold = suggestedNNThreshold(trainingSet, report.suggestedPercentile);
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
