// Strangers answered "none": how far a face lies from the person the vote named,
// by several measures, and the rule that turns one of them into a rejection.
//
// Every score grows as the face looks less like a known person:
//   fisher-voted   L2 distance, in the Fisherface space, to the nearest training
//                  face of the voted person;
//   fisher-ratio   that distance over the distance to the nearest training face
//                  of anybody else: a stranger tends to lie as near to a second
//                  person as to the first, a known face much nearer its own;
//   pca-residual   distance of the face (x - setMean, x in [0, 1]) to the span
//                  of Wpca, the reconstruction error of the PCA face space;
//   pca-voted      L2 distance, in PCA coordinates (Wpca^T (x - setMean)), to the
//                  nearest training face of the voted person;
//   pca-ratio      that distance over the one to anybody else's nearest face;
//   vote-margin    minus the winner's lead in votes over the runner-up;
//   decision       minus the smallest decision value of the winner's n - 1
//                  machines, each signed so that positive favours the winner;
//   decision-mean  minus the mean of those decision values.
// The voted person is the one the vote named, or the most voted one when it
// answered "none" (the score then only matters for curves; "none" stays "none").
//
// A rejection setting is a rule and a threshold: a face whose score exceeds the
// threshold is answered "none". `auto` calibrates the threshold from the training
// set alone (calibrateRejection below): the recognizer is retrained without one
// face of each person at a time and each held-out face is scored against its own
// person; the threshold is the 95th percentile of those scores. It counts every
// held-out face, named right in its round or not: counting only those named
// right rejected far more strangers but kept under 95 % of the known faces on
// new test images, which are less like their person's training faces than held-
// out training faces are (README, "Evaluation on real faces").
//
// Requires: the recognizer's training set has setMean and Wopt (and Wpca for the
// PCA scores, else they are 0) and its pairwise machines; samples are 8-bit
// d x 1 face samples, lit as the training set was (lighting.hpp).
// Ensures: judgeSample's verdict is the one nameFace gives the same crop; the
// calibration leaves the set unchanged and, for the Fisher and PCA rules,
// prints nothing (the vote rules retrain machines, which print "error" on a
// failed training as the recognizer's own training does).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include "recognizer/naming/nn_threshold.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/projected_face.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/naming/face_naming.hpp"
#include "recognizer/training/trained_recognizer.hpp"

enum class RejectionRule { fisherVoted, fisherRatio, pcaResidual, pcaVoted, pcaRatio, voteMargin, decision, decisionMean };

inline const std::vector<RejectionRule>& allRejectionRules() {
  static const std::vector<RejectionRule> rules = {
      RejectionRule::fisherVoted, RejectionRule::fisherRatio, RejectionRule::pcaResidual, RejectionRule::pcaVoted,
      RejectionRule::pcaRatio, RejectionRule::voteMargin,  RejectionRule::decision,    RejectionRule::decisionMean};
  return rules;
}

inline const char* rejectionRuleName(RejectionRule rule) {
  switch (rule) {
    case RejectionRule::fisherVoted: return "fisher-voted";
    case RejectionRule::fisherRatio: return "fisher-ratio";
    case RejectionRule::pcaRatio: return "pca-ratio";
    case RejectionRule::decisionMean: return "decision-mean";
    case RejectionRule::pcaResidual: return "pca-residual";
    case RejectionRule::pcaVoted: return "pca-voted";
    case RejectionRule::voteMargin: return "vote-margin";
    default: return "decision";
  }
}

// false (and `rule` untouched) for a name that is no rule's; a saved model
// keeps its rule by name.
inline bool parseRejectionRule(const std::string& name, RejectionRule& rule) {
  for (RejectionRule candidate : allRejectionRules()) {
    if (name == rejectionRuleName(candidate)) {
      rule = candidate;
      return true;
    }
  }
  return false;
}

// Whether calibrating the rule needs the pairwise machines retrained in every
// held-out round (the others need only the projection).
inline bool ruleNeedsMachines(RejectionRule rule) {
  return rule == RejectionRule::voteMargin || rule == RejectionRule::decision || rule == RejectionRule::decisionMean;
}

struct StrangerScores {
  double fisherVoted = 0, fisherRatio = 0, pcaResidual = 0, pcaVoted = 0, pcaRatio = 0, voteMargin = 0, decision = 0,
         decisionMean = 0;

  double of(RejectionRule rule) const {
    switch (rule) {
      case RejectionRule::fisherVoted: return fisherVoted;
      case RejectionRule::fisherRatio: return fisherRatio;
      case RejectionRule::pcaRatio: return pcaRatio;
      case RejectionRule::decisionMean: return decisionMean;
      case RejectionRule::pcaResidual: return pcaResidual;
      case RejectionRule::pcaVoted: return pcaVoted;
      case RejectionRule::voteMargin: return voteMargin;
      default: return decision;
    }
  }
};

// The training faces in the Fisherface space and in PCA coordinates, one row
// each, with the class index of every row.
struct RejectionReferences {
  cv::Mat fisherRows;  // N x (c - 1), CV_32F
  std::vector<int> fisherClassOf;
  cv::Mat pcaRows;  // N x (N - c), CV_32F; empty without Wpca or samples
  std::vector<int> pcaClassOf;
};

inline cv::Mat pcaCoordinates(const ImageSet& set, const cv::Mat& sample) {
  cv::Mat coordinates = set.Wpca.t() * (unitFloat(sample) - set.setMean);
  return coordinates;
}

// PCA rows of the set's samples, class by class; none without Wpca (a saved
// model keeps neither Wpca nor the samples), and the PCA scores are then 0.
inline void addPcaReferences(const ImageSet& set, RejectionReferences& references) {
  if (set.Wpca.empty()) return;
  for (size_t i = 0; i < set.imageClasses.size(); i++) {
    for (const cv::Mat& sample : set.imageClasses[i].samples) {
      references.pcaRows.push_back(cv::Mat(pcaCoordinates(set, sample).t()));
      references.pcaClassOf.push_back(static_cast<int>(i));
    }
  }
}

// From a set that holds its samples (a held-out round): everything projected anew.
inline RejectionReferences rejectionReferences(const ImageSet& set) {
  RejectionReferences references;
  for (size_t i = 0; i < set.imageClasses.size(); i++) {
    for (const cv::Mat& sample : set.imageClasses[i].samples) {
      references.fisherRows.push_back(cv::Mat(projectFace(set, sample).t()));
      references.fisherClassOf.push_back(static_cast<int>(i));
    }
  }
  addPcaReferences(set, references);
  return references;
}

// From a trained or loaded recognizer: the Fisher rows are its nearest-neighbour
// samples (all a saved model keeps of the training faces), each labelled with
// its person's index in the vote's labels.
inline RejectionReferences rejectionReferences(const TrainedRecognizer& recognizer) {
  RejectionReferences references;
  const std::vector<std::string>& labels = recognizer.svmClassifier->labels;
  const NNClassifier& nn = *recognizer.nnClassifier;
  for (size_t m = 0; m < nn.samples.size(); m++) {
    references.fisherRows.push_back(cv::Mat(nn.samples[m].t()));
    auto person = std::find(labels.begin(), labels.end(), nn.labels[m]);
    references.fisherClassOf.push_back(static_cast<int>(person - labels.begin()));
  }
  addPcaReferences(*recognizer.trainingSet, references);
  return references;
}

inline double residualToPcaSpace(const ImageSet& set, const cv::Mat& sample) {
  cv::Mat offset = unitFloat(sample) - set.setMean;
  cv::Mat coordinates = set.Wpca.t() * offset;
  return std::sqrt(std::max(0.0, offset.dot(offset) - coordinates.dot(coordinates)));
}

// Distances from `query` (1 x k, CV_32F) to the nearest row of class `person`
// and to the nearest row of any other class; infinity where there is none. A
// plain loop: per-row cv::norm calls cost more than the sums at k = c - 1.
struct OwnAndOther {
  double own = std::numeric_limits<double>::infinity();
  double other = std::numeric_limits<double>::infinity();
};

inline OwnAndOther nearestOwnAndOther(const cv::Mat& rows, const std::vector<int>& classOf, int person,
                                      const cv::Mat& query) {
  OwnAndOther nearest;
  cv::Mat q = query.reshape(1, 1);
  if (!q.isContinuous()) q = q.clone();
  const float* x = q.ptr<float>(0);
  for (int m = 0; m < rows.rows; m++) {
    const float* row = rows.ptr<float>(m);
    double sum = 0;
    for (int k = 0; k < rows.cols; k++) sum += double(row[k] - x[k]) * (row[k] - x[k]);
    double& slot = classOf[static_cast<size_t>(m)] == person ? nearest.own : nearest.other;
    slot = std::min(slot, std::sqrt(sum));
  }
  return nearest;
}

// Signed decision values of the n - 1 machines of person g, positive for g.
// OpenCV's raw output is positive for the lower label (-1, the other person),
// hence the minus. An untrained machine counts as a decision against g.
inline std::vector<double> winnerDecisions(const SVMOneVsOneClassifier& svm, int g, const cv::Mat& queryRow) {
  const int n = svm.trainingSet->nClasses;
  std::vector<double> decisions;
  for (int k = 0; k < n - 1; k++) {
    const cv::ml::SVM& model = *svm.svmModels[static_cast<size_t>(g * (n - 1) + k)];
    decisions.push_back(model.isTrained() ? -model.predict(queryRow, cv::noArray(), cv::ml::StatModel::RAW_OUTPUT)
                                          : -1.0);
  }
  return decisions;
}

// Index of the person the verdict names, or of the most voted one for "none".
inline int votedPerson(const std::vector<int>& classesVotes, const std::vector<std::string>& labels,
                       const std::string& name) {
  auto named = std::find(labels.begin(), labels.end(), name);
  if (named != labels.end()) return static_cast<int>(named - labels.begin());
  return static_cast<int>(std::max_element(classesVotes.begin(), classesVotes.end()) - classesVotes.begin());
}

// The Fisher rules' scores of a projected face relative to person `person`.
inline void fisherScores(const RejectionReferences& references, const cv::Mat& query, int person,
                         StrangerScores& scores) {
  OwnAndOther fisher = nearestOwnAndOther(references.fisherRows, references.fisherClassOf, person, query.t());
  scores.fisherVoted = fisher.own;
  scores.fisherRatio = fisher.own / fisher.other;
}

// Scores for a person index: every measure, relative to that person.
inline StrangerScores scoresForPerson(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                                      const cv::Mat& sample, const cv::Mat& query, int person,
                                      const std::vector<int>& classesVotes) {
  const ImageSet& set = *recognizer.trainingSet;
  StrangerScores scores;
  fisherScores(references, query, person, scores);
  if (!references.pcaRows.empty()) {
    scores.pcaResidual = residualToPcaSpace(set, sample);
    OwnAndOther pca =
        nearestOwnAndOther(references.pcaRows, references.pcaClassOf, person, pcaCoordinates(set, sample).t());
    scores.pcaVoted = pca.own;
    scores.pcaRatio = pca.own / pca.other;
  }
  if (recognizer.svmClassifier) {
    int runnerUp = 0;
    for (size_t i = 0; i < classesVotes.size(); i++) {
      if (static_cast<int>(i) != person) runnerUp = std::max(runnerUp, classesVotes[i]);
    }
    scores.voteMargin = -(classesVotes[static_cast<size_t>(person)] - runnerUp);
    std::vector<double> decisions = winnerDecisions(*recognizer.svmClassifier, person, query.t());
    scores.decision = -*std::min_element(decisions.begin(), decisions.end());
    double sum = 0;
    for (double v : decisions) sum += v;
    scores.decisionMean = -sum / static_cast<double>(decisions.size());
  }
  return scores;
}

// A face's verdict (the one nameFace gives it) with its scores.
struct JudgedFace {
  FaceVerdict verdict;
  StrangerScores scores;
};

// `sample`: the lit face sample of the crop.
inline JudgedFace judgeSample(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                              const cv::Mat& sample) {
  const ImageSet& set = *recognizer.trainingSet;
  cv::Mat query = projectFace(set, sample);
  JudgedFace judged;
  judged.verdict = verdictOfProjection(recognizer, query);
  std::vector<int> classesVotes = recognizer.svmClassifier->countVotes(query.t());
  int person = votedPerson(classesVotes, recognizer.svmClassifier->labels, judged.verdict.name);
  judged.scores = scoresForPerson(recognizer, references, sample, query, person, classesVotes);
  return judged;
}

// The rule `--reject` uses, and the share of known faces `auto` keeps. Over the
// stranger splits measured, the ratio rejected the most strangers at `auto`
// without lighting and was at or near the best with it (README, "Evaluation on
// real faces"); its calibration retrains only the projection, not the machines.
constexpr RejectionRule kDefaultRejectionRule = RejectionRule::fisherRatio;
constexpr double kAutoKeep = 0.95;

// A rule and its threshold. `off` never rejects.
struct RejectionSetting {
  bool off = true;
  RejectionRule rule = kDefaultRejectionRule;
  double threshold = std::numeric_limits<double>::infinity();
};

inline bool rejects(const RejectionSetting& setting, const StrangerScores& scores) {
  return !setting.off && scores.of(setting.rule) > setting.threshold;
}

// The verdict after rejection: "none" when the setting rejects the face.
inline FaceVerdict withRejection(FaceVerdict verdict, const RejectionSetting& setting, const StrangerScores& scores) {
  if (rejects(setting, scores)) verdict.name = "none";
  return verdict;
}

// The verdict of a lit face sample after rejection, as withRejection gives it
// from judgeSample, computing only what `setting` needs: nothing beyond the
// vote when it is off or the vote said "none", one pass over the Fisher rows
// for the Fisher rules (the frame loop's case).
inline FaceVerdict verdictWithRejection(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                                        const cv::Mat& sample, const RejectionSetting& setting) {
  cv::Mat query = projectFace(*recognizer.trainingSet, sample);
  FaceVerdict verdict = verdictOfProjection(recognizer, query);
  if (setting.off || verdict.name == "none") return verdict;
  if (setting.rule != RejectionRule::fisherVoted && setting.rule != RejectionRule::fisherRatio) {
    return withRejection(verdict, setting, judgeSample(recognizer, references, sample).scores);
  }
  const std::vector<std::string>& labels = recognizer.svmClassifier->labels;
  int person = static_cast<int>(std::find(labels.begin(), labels.end(), verdict.name) - labels.begin());
  StrangerScores scores;
  fisherScores(references, query, person, scores);
  return withRejection(verdict, setting, scores);
}

// --reject: "off", "auto" or a non-negative threshold. Returns an error line or "".
struct RejectArgument {
  bool automatic = false;
  RejectionSetting setting;
};

inline std::string parseRejectArgument(const std::string& value, RejectArgument& argument,
                                       RejectionRule rule = kDefaultRejectionRule) {
  argument = RejectArgument();
  argument.setting.rule = rule;
  if (value == "off") return "";
  if (value == "auto") {
    argument.automatic = true;
    argument.setting.off = false;
    return "";
  }
  char* end = nullptr;
  double t = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0' || !std::isfinite(t) || t < 0) {
    return "Error: --reject expects auto, off or a non-negative threshold, found \"" + value + "\"";
  }
  argument.setting.off = false;
  argument.setting.threshold = t;
  return "";
}

// ---- auto calibration from the training set alone ----

// The fold's class means and set mean as computeSetAverage makes them, without
// its printed line (calibration runs inside programs whose output is designed).
inline void computeQuietSetAverage(ImageSet& set) {
  cv::Mat acc = cv::Mat::zeros(set.imageClasses[0].samples[0].rows, 1, CV_32F);
  for (ImageClass& imageClass : set.imageClasses) {
    imageClass.computeClassAverage();
    acc += imageClass.classMean;
  }
  set.setMean = acc / static_cast<float>(set.nClasses);
}

// One held-out training face: its scores against its own person in the round
// trained without it, and whether that round named it right, by the nearest
// training face (own person nearest in the Fisherface space) and, when the
// machines were retrained, by the vote.
struct HeldOutFace {
  StrangerScores scores;
  bool nearestRight = false;
  bool voteRight = false;
};

// Which held-out faces a threshold is the quantile of.
enum class CalibrationFaces { all, nearestRight, voteRight };

// Every held-out training face, round by round as heldOutDistances
// (nn_threshold.hpp) holds faces out. The machines are retrained only when
// `withMachines`; without them the vote scores stay 0 and voteRight false.
inline std::vector<HeldOutFace> heldOutFaces(const ImageSet& set, bool withMachines) {
  std::vector<HeldOutFace> faces;
  int rounds = 0;
  for (const ImageClass& imageClass : set.imageClasses) rounds = std::max(rounds, imageClass.numSamples);
  for (int r = 0; r < rounds; r++) {
    std::vector<cv::Mat> heldOut;
    std::vector<int> heldOutPerson;
    for (size_t i = 0; i < set.imageClasses.size(); i++) {
      const ImageClass& c = set.imageClasses[i];
      if (c.numSamples > r && c.numSamples >= 2) heldOutPerson.push_back(static_cast<int>(i));
    }
    TrainedRecognizer fold;
    fold.trainingSet = std::make_unique<ImageSet>(withoutSample(set, r, heldOut));
    if (heldOut.empty() || !checkSetLimits(*fold.trainingSet).empty()) continue;
    computeQuietSetAverage(*fold.trainingSet);
    fold.trainingSet->computeS();
    fold.trainingSet->computeWopt();
    if (withMachines) fold.svmClassifier = std::make_unique<SVMOneVsOneClassifier>(fold.trainingSet.get());
    RejectionReferences references = rejectionReferences(*fold.trainingSet);
    for (size_t h = 0; h < heldOut.size(); h++) {
      cv::Mat query = projectFace(*fold.trainingSet, heldOut[h]);
      const int person = heldOutPerson[h];
      std::vector<int> classesVotes =
          withMachines ? fold.svmClassifier->countVotes(query.t()) : std::vector<int>(set.imageClasses.size(), 0);
      HeldOutFace face;
      face.scores = scoresForPerson(fold, references, heldOut[h], query, person, classesVotes);
      face.nearestRight = face.scores.fisherRatio < 1;
      face.voteRight = withMachines && winningClassOf(classesVotes, fold.svmClassifier->labels) ==
                                           set.imageClasses[static_cast<size_t>(person)].className;
      faces.push_back(face);
    }
  }
  return faces;
}

// The calibrated threshold: the `keep`-quantile of the rule's scores over the
// chosen held-out faces; infinity (nothing rejected) when there are none.
inline double calibratedThreshold(const std::vector<HeldOutFace>& heldOut, RejectionRule rule, double keep,
                                  CalibrationFaces which = CalibrationFaces::all) {
  std::vector<double> values;
  for (const HeldOutFace& face : heldOut) {
    bool counted = which == CalibrationFaces::all || (which == CalibrationFaces::nearestRight && face.nearestRight) ||
                   (which == CalibrationFaces::voteRight && face.voteRight);
    if (counted) values.push_back(face.scores.of(rule));
  }
  if (values.empty()) return std::numeric_limits<double>::infinity();
  return nearestRankPercentile(values, keep);
}

// `auto` for a trained set (lit as it was trained): the threshold of `rule`
// that keeps `keep` of the held-out training faces.
inline RejectionSetting calibrateRejection(const ImageSet& set, RejectionRule rule = kDefaultRejectionRule,
                                           double keep = kAutoKeep) {
  RejectionSetting setting;
  setting.off = false;
  setting.rule = rule;
  setting.threshold = calibratedThreshold(heldOutFaces(set, ruleNeedsMachines(rule)), rule, keep);
  return setting;
}
