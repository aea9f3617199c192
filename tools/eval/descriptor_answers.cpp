// descriptor_answers: the lbp-hog route's two candidate answers side by side on
// one split: the nearest person mean (what lorvex --features lbp-hog answers)
// and the designed pairwise vote, one RBF SVM per ordered pair of people trained
// by the designed grid search on the route's projected training faces.
//
// Usage: descriptor_answers TRAINING_LIST TEST_LIST [--augment-light]
// Prints one JSON line: the known test faces, and how many each answer names
// right (a stranger is left out: neither answer has a stranger rule here).
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <opencv2/ml.hpp>

#include "common/last_resort.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/core/training_list.hpp"
#include "recognizer/eval/evaluation.hpp"
#include "recognizer/routes/lbp_hog/descriptor_route.hpp"
#include "recognizer/routes/lbp_hog/face_descriptor.hpp"
#include "recognizer/routes/lbp_hog/relit_faces.hpp"

namespace {

// Row i: the projection of the training descriptor i.
cv::Mat projectedTraining(const DescriptorRoute& route, const DescribedFaces& faces) {
  cv::Mat rows(faces.rows.rows, route.projection.cols, CV_32F);
  for (int i = 0; i < faces.rows.rows; i++) route.project(faces.rows.row(i)).copyTo(rows.row(i));
  return rows;
}

cv::Mat rowsOf(const cv::Mat& projected, const DescribedFaces& faces, int person) {
  cv::Mat rows;
  for (int i = 0; i < projected.rows; i++) {
    if (faces.personOf[static_cast<size_t>(i)] == person) rows.push_back(projected.row(i));
  }
  return rows;
}

// n (n - 1) machines as the designed ensemble orders them; an untrained one is null.
std::vector<cv::Ptr<cv::ml::SVM>> pairMachines(const cv::Mat& projected, const DescribedFaces& faces) {
  const int n = static_cast<int>(faces.labels.size());
  std::vector<cv::Ptr<cv::ml::SVM>> machines;
  for (int m = 0; m < n * (n - 1); m++) {
    const ModelPair pair = modelPairAt(m, n);
    cv::Mat data, label;
    pairTrainingData(rowsOf(projected, faces, pair.positive), rowsOf(projected, faces, pair.negative), data, label);
    cv::Ptr<cv::ml::SVM> model = untrainedSvm();
    machines.push_back(trainPairModel(*model, data, label).empty() ? model : nullptr);
  }
  return machines;
}

std::string voteOf(const std::vector<cv::Ptr<cv::ml::SVM>>& machines, const cv::Mat& at,
                   const std::vector<std::string>& labels) {
  const int n = static_cast<int>(labels.size());
  std::vector<int> votes(static_cast<size_t>(n), 0);
  for (int m = 0; m < n * (n - 1); m++) {
    if (!machines[static_cast<size_t>(m)]) continue;
    const ModelPair pair = modelPairAt(m, n);
    if (machines[static_cast<size_t>(m)]->predict(at) > 0) votes[static_cast<size_t>(pair.positive)]++;
  }
  return winningClassOf(votes, labels);
}

int run(int argc, char** argv) {
  useSingleThread();
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool relit = !args.empty() && args.back() == "--augment-light";
  if (relit) args.pop_back();
  if (args.size() != 2) {
    std::printf("Usage: descriptor_answers TRAINING_LIST TEST_LIST [--augment-light]\n");
    return 2;
  }
  ImageSet set("training");
  std::ifstream trainingList(args[0]), testList(args[1]);
  cv::Size faceSize;
  std::string error = readTrainingList(trainingList, args[0], set, pixelCountAtMost(kMaxEvalPixels), &faceSize);
  std::vector<TestFace> faces;
  if (error.empty()) error = readTestList(testList, args[1], faceSize, false, faces);
  if (!error.empty()) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  const DescribedFaces described = relit ? describeFaces(relitTrainingSet(set, faceSize, Lighting::none), true)
                                         : describeFaces(set);
  const DescriptorRoute route = trainDescriptorRoute(described);
  const std::vector<cv::Ptr<cv::ml::SVM>> machines = pairMachines(projectedTraining(route, described), described);
  const std::set<std::string> known(route.labels.begin(), route.labels.end());
  int tests = 0, nearestRight = 0, voteRight = 0;
  for (const TestFace& face : faces) {
    if (!known.count(face.label)) continue;
    const cv::Mat at = route.project(sampleDescriptor(faceSample(face.bgr)));
    tests++;
    nearestRight += nameByDescriptorAt(route, sampleDescriptor(faceSample(face.bgr)), -1).name == face.label;
    voteRight += voteOf(machines, at, route.labels) == face.label;
  }
  std::printf("{\"known\": %d, \"nearestRight\": %d, \"voteRight\": %d}\n", tests, nearestRight, voteRight);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return runWithLastResort("descriptor_answers", [&] { return run(argc, argv); });
}
