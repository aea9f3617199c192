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
// out training faces are (docs/results.md).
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
#include "recognizer/routes/designed/face_naming.hpp"
#include "recognizer/naming/trained_recognizer.hpp"

enum class RejectionRule { fisherVoted, fisherRatio, pcaResidual, pcaVoted, pcaRatio, voteMargin, decision, decisionMean };

const std::vector<RejectionRule>& allRejectionRules();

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

// What the rule's score measures, for the line that gives its threshold.
const char* rejectionRuleUnits(RejectionRule rule);

// Whether the rule's score is a ratio of the voted person's distance over the
// nearest other person's: at most 1 whenever the voted person is also the
// nearest, so a threshold of 1 or more refuses hardly a face the vote names.
inline bool isRatioRule(RejectionRule rule) {
  return rule == RejectionRule::fisherRatio || rule == RejectionRule::pcaRatio;
}

// false (and `rule` untouched) for a name that is no rule's; a saved model
// keeps its rule by name.
bool parseRejectionRule(const std::string& name, RejectionRule& rule);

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

cv::Mat pcaCoordinates(const ImageSet& set, const cv::Mat& sample);

// PCA rows of the set's samples, class by class; none without Wpca (a saved
// model keeps neither Wpca nor the samples), and the PCA scores are then 0.
void addPcaReferences(const ImageSet& set, RejectionReferences& references);

// From a set that holds its samples (a held-out round): everything projected anew.
RejectionReferences rejectionReferences(const ImageSet& set);

// From a trained or loaded recognizer: the Fisher rows are its nearest-neighbour
// samples (all a saved model keeps of the training faces), each labelled with
// its person's index in the vote's labels.
RejectionReferences rejectionReferences(const TrainedRecognizer& recognizer);

double residualToPcaSpace(const ImageSet& set, const cv::Mat& sample);

// Distances from `query` (1 x k, CV_32F) to the nearest row of class `person`
// and to the nearest row of any other class; infinity where there is none. A
// plain loop: per-row cv::norm calls cost more than the sums at k = c - 1.
struct OwnAndOther {
  double own = std::numeric_limits<double>::infinity();
  double other = std::numeric_limits<double>::infinity();
};

OwnAndOther nearestOwnAndOther(const cv::Mat& rows, const std::vector<int>& classOf, int person,
                                      const cv::Mat& query);

// Signed decision values of the n - 1 machines of person g, positive for g.
// OpenCV's raw output is positive for the lower label (-1, the other person),
// hence the minus. An untrained machine counts as a decision against g.
std::vector<double> winnerDecisions(const SVMOneVsOneClassifier& svm, int g, const cv::Mat& queryRow);

// Index of the person the verdict names, or of the most voted one for "none".
int votedPerson(const std::vector<int>& classesVotes, const std::vector<std::string>& labels,
                       const std::string& name);

// The Fisher rules' scores of a projected face relative to person `person`.
void fisherScores(const RejectionReferences& references, const cv::Mat& query, int person,
                         StrangerScores& scores);

// Scores for a person index: every measure, relative to that person.
StrangerScores scoresForPerson(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                                      const cv::Mat& sample, const cv::Mat& query, int person,
                                      const std::vector<int>& classesVotes);

// A face's verdict (the one nameFace gives it) with its scores.
struct JudgedFace {
  FaceVerdict verdict;
  StrangerScores scores;
};

// `sample`: the lit face sample of the crop.
JudgedFace judgeSample(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                              const cv::Mat& sample);

// The rule `--reject` uses, and the share of known faces `auto` keeps. Over the
// stranger splits measured, the ratio rejected the most strangers at `auto`
// without lighting and was at or near the best with it (docs/results.md, "Strangers
// and light"); its calibration retrains only the projection, not the machines.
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
// from judgeSample, computing only what `setting` needs: one pass over the
// Fisher rows for the Fisher rules (the frame loop's case). The verdict carries
// the rule's score against the vote's person (the most voted one for "none"),
// also when the setting is off (then the score of its rule, by default the one
// --reject T would compare), unless there are no references; and the
// threshold when the setting is on.
FaceVerdict verdictWithRejection(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                                 const cv::Mat& sample, const RejectionSetting& setting,
                                 VoteSearch search = VoteSearch::full);

// verdictWithRejection's rule applied to `verdict`, the verdict of `query` (the
// projected `sample`); `classesVotes`, when known, the full vote's counts.
FaceVerdict judgedVerdict(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                          const cv::Mat& sample, const cv::Mat& query, FaceVerdict verdict,
                          const RejectionSetting& setting, const std::vector<int>* classesVotes);

// --reject: "off", "auto" or a non-negative threshold. Returns an error line or "".
struct RejectArgument {
  bool automatic = false;
  RejectionSetting setting;
};

std::string parseRejectArgument(const std::string& value, RejectArgument& argument,
                                       RejectionRule rule = kDefaultRejectionRule);

// ---- auto calibration from the training set alone ----

// The fold's class means and set mean as computeSetAverage makes them, without
// its printed line (calibration runs inside programs whose output is designed).
void computeQuietSetAverage(ImageSet& set);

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
std::vector<HeldOutFace> heldOutFaces(const ImageSet& set, bool withMachines);

// The calibrated threshold: the `keep`-quantile of the rule's scores over the
// chosen held-out faces; infinity (nothing rejected) when there are none.
double calibratedThreshold(const std::vector<HeldOutFace>& heldOut, RejectionRule rule, double keep,
                                  CalibrationFaces which = CalibrationFaces::all);

// `auto` for a trained set (lit as it was trained): the threshold of `rule`
// that keeps `keep` of the held-out training faces.
RejectionSetting calibrateRejection(const ImageSet& set, RejectionRule rule = kDefaultRejectionRule,
                                           double keep = kAutoKeep);
