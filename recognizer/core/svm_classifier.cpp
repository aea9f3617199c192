/*
 * Trains one SVM for every ordered pair of classes on projected faces, then names a face by
 * counting their votes. The constructor fills svmModels pair by pair, so a model's position alone
 * says which class it votes for. classify sends a crop through projectFace, as training did, lets
 * countVotes gather the predictions and leaves the decision to winningClassOf.
 */
#include "recognizer/core/svm_classifier.hpp"

#include <cmath>
#include <cstdio>

cv::Mat projectedRows(const ImageSet& set, const ImageClass& imageClass) {
  cv::Mat rows;
  for (const cv::Mat& sample : imageClass.samples) rows.push_back(cv::Mat(projectFace(set, sample).t()));
  return rows;
}

void pairTrainingData(const cv::Mat& positiveRows, const cv::Mat& negativeRows, cv::Mat& trainingData,
                      cv::Mat& label) {
  cv::vconcat(positiveRows, negativeRows, trainingData);
  // Integer labels make the SVM treat the two values as classes; 3 positive and 2 negative rows
  // give 1 1 1 -1 -1.
  label.create(1, positiveRows.rows + negativeRows.rows, CV_32S);
  label.colRange(0, positiveRows.rows).setTo(1);
  label.colRange(positiveRows.rows, label.cols).setTo(-1);
}

cv::Ptr<cv::ml::SVM> untrainedSvm() {
  cv::Ptr<cv::ml::SVM> model = cv::ml::SVM::create();
  model->setType(cv::ml::SVM::C_SVC);
  model->setKernel(cv::ml::SVM::RBF);
  model->setDegree(0);
  // Only gamma and C act on a C_SVC with an RBF kernel, and trainAuto replaces both with the best
  // pair it finds.
  model->setGamma(0.03);
  model->setCoef0(0);
  model->setC(0.01);
  model->setNu(0.1);
  model->setP(0.1);
  cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 1000, 0.001);
  model->setTermCriteria(criteria);
  return model;
}

std::string trainPairModel(cv::ml::SVM& model, const cv::Mat& trainingData, const cv::Mat& label) {
  using cv::ml::SVM;
  std::string failure;
  try {
    bool trained = model.trainAuto(trainingData, cv::ml::ROW_SAMPLE, label, 10,
                                   SVM::getDefaultGridPtr(SVM::C), SVM::getDefaultGridPtr(SVM::GAMMA),
                                   SVM::getDefaultGridPtr(SVM::P), SVM::getDefaultGridPtr(SVM::NU),
                                   SVM::getDefaultGridPtr(SVM::COEF), SVM::getDefaultGridPtr(SVM::DEGREE),
                                   false);
    if (!trained) failure = kNoModelFound;
  } catch (const cv::Exception& e) {
    failure = e.err;
  }
  // clear makes isTrained() false, the test by which countVotes passes over this model.
  if (!failure.empty()) model.clear();
  return failure;
}

std::string winningClassOf(const std::vector<int>& classesVotes, const std::vector<std::string>& labels) {
  const double duels = static_cast<double>(classesVotes.size()) - 1.0;
  // Five classes mean 4 duels and a bar of 2, so 3 votes qualify; four mean 3 duels and ceil(1.5)
  // = 2, so all 3 are needed.
  const double needed = classesVotes.size() == 2 ? duels * 0.5 : std::ceil(duels * 0.5);
  std::string winningClass = "none";
  int maxVotes = 0;
  for (size_t i = 0; i < classesVotes.size(); i++) {
    // Two classes can tie, since (i, k) and (k, i) are separate models that may both answer +1;
    // the strict comparison keeps the earlier class.
    if (classesVotes[i] > needed && classesVotes[i] > maxVotes) {
      winningClass = labels[i];
      maxVotes = classesVotes[i];
    }
  }
  return winningClass;
}

SVMOneVsOneClassifier::SVMOneVsOneClassifier(ImageSet* trainingSet) : trainingSet(trainingSet) {
  const int n = trainingSet->nClasses;
  svmModels.reserve(static_cast<size_t>(n) * static_cast<size_t>(n > 0 ? n - 1 : 0));
  for (int i = 0; i < n; i++) {
    const ImageClass& positive = trainingSet->imageClasses[static_cast<size_t>(i)];
    cv::Mat positiveRows = projectedRows(*trainingSet, positive);
    for (int k = 0; k < n; k++) {
      if (k == i) continue;
      cv::Mat negativeRows = projectedRows(*trainingSet, trainingSet->imageClasses[static_cast<size_t>(k)]);
      cv::Mat trainingData, label;
      pairTrainingData(positiveRows, negativeRows, trainingData, label);
      // Stored before training, so that a failed pair still takes up its position and later models
      // keep theirs.
      svmModels.push_back(untrainedSvm());
      std::string failure = trainPairModel(*svmModels.back(), trainingData, label);
      if (!failure.empty()) {
        std::printf("error\n");
        failures.push_back({static_cast<int>(svmModels.size()) - 1, {i, k}, failure});
      }
    }
    labels.push_back(positive.className);
  }
}

std::string SVMOneVsOneClassifier::classify(cv::Mat tmp) const {
  if (!isFaceCrop(tmp, trainingSet->setMean.rows)) return "none";
  cv::Mat input = faceSample(tmp);
  cv::Mat query = projectFace(*trainingSet, input);
  cv::Mat queryRow = query.t();
  return winningClassOf(countVotes(queryRow), labels);
}

std::vector<int> SVMOneVsOneClassifier::countVotes(const cv::Mat& queryRow) const {
  const int n = trainingSet->nClasses;
  std::vector<int> classesVotes(static_cast<size_t>(n), 0);
  for (size_t m = 0; m < svmModels.size(); m++) {
    const cv::ml::SVM& model = *svmModels[m];
    if (!model.isTrained()) continue;
    // With 4 classes, model 7 votes for class 7 / 3 = 2. A negative answer counts for nobody,
    // because the other class has its own model for this pair.
    if (model.predict(queryRow) > 0) classesVotes[m / static_cast<size_t>(n - 1)]++;
  }
  return classesVotes;
}
