// One-vs-one SVM ensemble: one RBF C-SVC per ordered pair of people (i, k),
// trained on the projected faces of i (+1) against those of k (-1), and a vote
// in which a person needs more than ceil((n - 1) / 2) of the n - 1 duels.
//
// Requires: computeSetAverage and computeWopt have run on the set; the set
// outlives the classifier and does not change after construction.
// Ensures: svmModels holds n (n - 1) models, model m has positive class
// m / (n - 1) and negative classes ascending, skipping its own. A model that
// failed to train ("error" printed) stays untrained in its place and casts no
// vote. classify answers "none" for a crop that is not an 8-bit 3- or 4-channel
// image of the training pixel count. The second constructor takes an ensemble
// trained before (a saved model) as it stands, over a set that carries its
// projection.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/projected_face.hpp"

// The transposed projected faces of one class, one row per sample, in sample order.
cv::Mat projectedRows(const ImageSet& set, const ImageClass& imageClass);

// The training matrix (rows of class i, then rows of class k) and the label row
// (+1 for i, -1 for k, CV_32S) of one pair. Both are new matrices of exactly
// Ni + Nk entries, so nothing of an earlier pair remains.
void pairTrainingData(const cv::Mat& positiveRows, const cv::Mat& negativeRows, cv::Mat& trainingData,
                      cv::Mat& label);

// An untrained model carrying the starting parameters of the grid search.
cv::Ptr<cv::ml::SVM> untrainedSvm();

constexpr const char* kNoModelFound = "the parameter search found no model";

// 10-fold cross-validated search over the library's default grids. OpenCV 4.6
// throws when one of the folds leaves a class without training rows (a person
// with fewer images than a fold holds, e.g. a single image against 5); that is a
// failed training like a false result. The failed model is cleared of what the
// search left in it; it must still never be asked to predict (OpenCV reads
// decision functions it does not have), so countVotes skips untrained models.
// Returns "" when the model was trained, else why not.
std::string trainPairModel(cv::ml::SVM& model, const cv::Mat& trainingData, const cv::Mat& label);

// The vote rule: a class qualifies with more than ceil((n - 1) * 0.5) votes; the
// first qualifying class with the highest count wins, else "none". With two
// people that bar (more than 1 of 1) could never be met, so there a class needs
// more than half of its one duel: that duel.
std::string winningClassOf(const std::vector<int>& classesVotes, const std::vector<std::string>& labels);

// The people of the pairwise model at position m of n (n - 1): positive class
// m / (n - 1), negative classes ascending, skipping the positive one.
struct ModelPair {
  int positive;
  int negative;
};

inline ModelPair modelPairAt(int m, int n) {
  ModelPair pair;
  pair.positive = m / (n - 1);
  int k = m % (n - 1);
  pair.negative = k < pair.positive ? k : k + 1;
  return pair;
}

// A model that could not be trained: its position, its people and why.
struct PairFailure {
  int model;
  ModelPair pair;
  std::string reason;
};

class SVMOneVsOneClassifier {
 public:
  std::vector<std::string> labels;
  std::vector<cv::Ptr<cv::ml::SVM>> svmModels;  // shared handles: a model is never copied
  ImageSet* trainingSet;
  std::vector<PairFailure> failures;  // in model order, each also printed as "error"

  // Trains every pair in model order, on the calling thread.
  explicit SVMOneVsOneClassifier(ImageSet* trainingSet);

  // An ensemble trained before (on several workers, or saved in a model):
  // `svmModels` in the order above, an untrained model in the place of each of
  // `failures`; `labels` in class order. Prints nothing (whoever trained the
  // models reported the failures).
  SVMOneVsOneClassifier(ImageSet* trainingSet, std::vector<std::string> labels,
                        std::vector<cv::Ptr<cv::ml::SVM>> svmModels, std::vector<PairFailure> failures)
      : labels(std::move(labels)), svmModels(std::move(svmModels)), trainingSet(trainingSet),
        failures(std::move(failures)) {}

  std::string classify(cv::Mat tmp) const;

  // Votes per class: group g of n - 1 consecutive models votes for class g.
  std::vector<int> countVotes(const cv::Mat& queryRow) const;
};
