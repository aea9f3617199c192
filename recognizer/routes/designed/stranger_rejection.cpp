/*
 * Scores how far a face lies from a person and turns one of those scores into the answer "none".
 * References are gathered first, from a set's samples or from a trained recognizer, and the
 * nearest-face distances are measured against them. A face is projected, voted on and scored
 * against one person by scoresForPerson or its Fisher part. The calibration uses the same function
 * on rounds retrained without some faces, so a calibrated threshold and the score later compared
 * with it are the same quantity.
 */
#include "recognizer/routes/designed/stranger_rejection.hpp"

const std::vector<RejectionRule>& allRejectionRules() {
  // parseRejectionRule searches this list, so a rule left out of it cannot be parsed.
  static const std::vector<RejectionRule> rules = {
      RejectionRule::fisherVoted, RejectionRule::fisherRatio, RejectionRule::pcaResidual, RejectionRule::pcaVoted,
      RejectionRule::pcaRatio, RejectionRule::voteMargin,  RejectionRule::decision,    RejectionRule::decisionMean};
  return rules;
}

const char* rejectionRuleUnits(RejectionRule rule) {
  switch (rule) {
    case RejectionRule::fisherVoted: return "the distance in the Fisherface space to the voted person's nearest training face";
    case RejectionRule::fisherRatio:
      return "the voted person's nearest training face over anybody else's, in the Fisherface space: a ratio";
    case RejectionRule::pcaResidual: return "the face's distance to the space of the training faces' principal components";
    case RejectionRule::pcaVoted: return "the distance in PCA coordinates to the voted person's nearest training face";
    case RejectionRule::pcaRatio:
      return "the voted person's nearest training face over anybody else's, in PCA coordinates: a ratio";
    case RejectionRule::voteMargin: return "minus the winner's lead in votes over the runner-up";
    case RejectionRule::decision: return "minus the smallest decision value of the winner's machines";
    default: return "minus the mean decision value of the winner's machines";
  }
}

bool parseRejectionRule(const std::string& name, RejectionRule& rule) {
  for (RejectionRule candidate : allRejectionRules()) {
    if (name == rejectionRuleName(candidate)) {
      rule = candidate;
      return true;
    }
  }
  return false;
}

cv::Mat pcaCoordinates(const ImageSet& set, const cv::Mat& sample) {
  cv::Mat coordinates = set.Wpca.t() * (unitFloat(sample) - set.setMean);
  return coordinates;
}

void addPcaReferences(const ImageSet& set, RejectionReferences& references) {
  // pcaRows stays empty here, which scoresForPerson reads as the sign to leave the PCA scores at
  // 0.
  if (set.Wpca.empty()) return;
  for (size_t i = 0; i < set.imageClasses.size(); i++) {
    for (const cv::Mat& sample : set.imageClasses[i].samples) {
      references.pcaRows.push_back(cv::Mat(pcaCoordinates(set, sample).t()));
      references.pcaClassOf.push_back(static_cast<int>(i));
    }
  }
}

RejectionReferences rejectionReferences(const ImageSet& set) {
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

RejectionReferences rejectionReferences(const TrainedRecognizer& recognizer) {
  RejectionReferences references;
  const std::vector<std::string>& labels = recognizer.svmClassifier->labels;
  const NNClassifier& nn = *recognizer.nnClassifier;
  for (size_t m = 0; m < nn.samples.size(); m++) {
    references.fisherRows.push_back(cv::Mat(nn.samples[m].t()));
    // This index is the person index that scores are later asked for. Every sample's label must be
    // among the vote's labels, because fisherScoresForEveryone addresses its per-person slots with
    // it.
    auto person = std::find(labels.begin(), labels.end(), nn.labels[m]);
    references.fisherClassOf.push_back(static_cast<int>(person - labels.begin()));
  }
  addPcaReferences(*recognizer.trainingSet, references);
  return references;
}

double residualToPcaSpace(const ImageSet& set, const cv::Mat& sample) {
  cv::Mat offset = unitFloat(sample) - set.setMean;
  cv::Mat coordinates = set.Wpca.t() * offset;
  // Pythagoras instead of a reconstruction: with orthonormal columns in Wpca, a squared offset of
  // 25 and squared coordinates of 9 leave 16, a residual of 4. Rounding can push the difference
  // just below 0 for a face inside the span, and the max keeps the root from becoming NaN.
  return std::sqrt(std::max(0.0, offset.dot(offset) - coordinates.dot(coordinates)));
}

OwnAndOther nearestOwnAndOther(const cv::Mat& rows, const std::vector<int>& classOf, int person,
                               const cv::Mat& query) {
  OwnAndOther nearest;
  // Row and column queries both become one row. It needs at least rows.cols floats, as the loop
  // below reads that many without a check.
  cv::Mat q = query.reshape(1, 1);
  if (!q.isContinuous()) q = q.clone();
  const float* x = q.ptr<float>(0);
  for (int m = 0; m < rows.rows; m++) {
    const float* row = rows.ptr<float>(m);
    double sum = 0;
    for (int k = 0; k < rows.cols; k++) sum += double(row[k] - x[k]) * (row[k] - x[k]);
    // Each row can lower just one of the two minima: for person 1, rows of classes 0, 1, 1 at
    // distances 5, 3, 4 give own 3 and other 5.
    double& slot = classOf[static_cast<size_t>(m)] == person ? nearest.own : nearest.other;
    slot = std::min(slot, std::sqrt(sum));
  }
  return nearest;
}

std::vector<double> winnerDecisions(const SVMOneVsOneClassifier& svm, int g, const cv::Mat& queryRow) {
  const int n = svm.trainingSet->nClasses;
  std::vector<double> decisions;
  for (int k = 0; k < n - 1; k++) {
    // Machines lie in blocks of n - 1 per person: with n = 4, person 2 owns models 6 to 8.
    const cv::ml::SVM& model = *svm.svmModels[static_cast<size_t>(g * (n - 1) + k)];
    decisions.push_back(model.isTrained() ? -model.predict(queryRow, cv::noArray(), cv::ml::StatModel::RAW_OUTPUT)
                                          : -1.0);
  }
  return decisions;
}

int votedPerson(const std::vector<int>& classesVotes, const std::vector<std::string>& labels,
                const std::string& name) {
  auto named = std::find(labels.begin(), labels.end(), name);
  if (named != labels.end()) return static_cast<int>(named - labels.begin());
  // max_element takes the first of equal counts: votes 3, 5, 5 give index 1.
  return static_cast<int>(std::max_element(classesVotes.begin(), classesVotes.end()) - classesVotes.begin());
}

void fisherScores(const RejectionReferences& references, const cv::Mat& query, int person,
                  StrangerScores& scores) {
  OwnAndOther fisher = nearestOwnAndOther(references.fisherRows, references.fisherClassOf, person, query.t());
  scores.fisherVoted = fisher.own;
  // Own 2 over other 4 gives 0.5. With no other person's rows, other stays infinite and a finite
  // own distance gives 0.
  scores.fisherRatio = fisher.own / fisher.other;
}

StrangerScores scoresForPerson(const TrainedRecognizer& recognizer, const RejectionReferences& references,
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
  // Held-out rounds without machines leave svmClassifier null, and the three vote scores then keep
  // their 0.
  if (recognizer.svmClassifier) {
    int runnerUp = 0;
    for (size_t i = 0; i < classesVotes.size(); i++) {
      if (static_cast<int>(i) != person) runnerUp = std::max(runnerUp, classesVotes[i]);
    }
    // 5 votes against a runner-up's 3 give -2; a person who is not the winner can get a positive
    // score, as 3 against 5 gives 2.
    scores.voteMargin = -(classesVotes[static_cast<size_t>(person)] - runnerUp);
    std::vector<double> decisions = winnerDecisions(*recognizer.svmClassifier, person, query.t());
    // Decisions 0.5, -0.2 and 1 give 0.2: one lost machine is enough to make the score positive.
    // The list must not be empty, so the vote needs at least two people.
    scores.decision = -*std::min_element(decisions.begin(), decisions.end());
    double sum = 0;
    for (double v : decisions) sum += v;
    scores.decisionMean = -sum / static_cast<double>(decisions.size());
  }
  return scores;
}

JudgedFace judgeSample(const TrainedRecognizer& recognizer, const RejectionReferences& references,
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

FaceVerdict judgedVerdict(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                          const cv::Mat& sample, const cv::Mat& query, FaceVerdict verdict,
                          const RejectionSetting& setting, const std::vector<int>* classesVotes) {
  // Set before the early returns, so a verdict that gets no score still carries the threshold in
  // force.
  if (!setting.off) verdict.threshold = setting.threshold;
  if (verdict.person < 0 || references.fisherRows.empty()) return verdict;
  StrangerScores scores;
  if (setting.rule == RejectionRule::fisherVoted || setting.rule == RejectionRule::fisherRatio) {
    fisherScores(references, query, verdict.person, scores);
  } else {
    // judgeSample's scores, against the person of the full vote (the bounded one names the same).
    const std::vector<int> counted = classesVotes ? *classesVotes : recognizer.svmClassifier->countVotes(query.t());
    int person = votedPerson(counted, recognizer.svmClassifier->labels, verdict.name);
    scores = scoresForPerson(recognizer, references, sample, query, person, counted);
  }
  verdict.score = scores.of(setting.rule);
  if (verdict.name == "none") return verdict;
  return withRejection(verdict, setting, scores);
}

FaceVerdict verdictWithRejection(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                                 const cv::Mat& sample, const RejectionSetting& setting, VoteSearch search) {
  cv::Mat query = projectFace(*recognizer.trainingSet, sample);
  return judgedVerdict(recognizer, references, sample, query, verdictOfProjection(recognizer, query, search), setting,
                       nullptr);
}

std::string parseRejectArgument(const std::string& value, RejectArgument& argument,
                                RejectionRule rule) {
  argument = RejectArgument();
  argument.setting.rule = rule;
  if (value == "off") return "";
  if (value == "auto") {
    // The threshold is still infinite here, so the setting rejects nothing until a calibrated one
    // replaces it.
    argument.automatic = true;
    argument.setting.off = false;
    return "";
  }
  char* end = nullptr;
  double t = std::strtod(value.c_str(), &end);
  // strtod stops at the first character it cannot use, so "0.5x" leaves end short of the
  // terminator. Empty text would otherwise read as 0, and isfinite refuses "inf" and "nan", which
  // strtod accepts.
  if (value.empty() || *end != '\0' || !std::isfinite(t) || t < 0) {
    return "Error: --reject expects auto, off or a non-negative threshold, found \"" + value + "\"";
  }
  argument.setting.off = false;
  argument.setting.threshold = t;
  return "";
}

void computeQuietSetAverage(ImageSet& set) {
  cv::Mat acc = cv::Mat::zeros(set.imageClasses[0].samples[0].rows, 1, CV_32F);
  for (ImageClass& imageClass : set.imageClasses) {
    imageClass.computeClassAverage();
    acc += imageClass.classMean;
  }
  // A mean of class means: a person with 2 faces weighs as much as one with 20.
  set.setMean = acc / static_cast<float>(set.nClasses);
}

std::vector<HeldOutFace> heldOutFaces(const ImageSet& set, bool withMachines) {
  std::vector<HeldOutFace> faces;
  int rounds = 0;
  // Round r takes out face r of each person with more than r faces and at least two, so the
  // largest class sets the number of rounds.
  for (const ImageClass& imageClass : set.imageClasses) rounds = std::max(rounds, imageClass.numSamples);
  for (int r = 0; r < rounds; r++) {
    std::vector<cv::Mat> heldOut;
    std::vector<int> heldOutPerson;
    for (size_t i = 0; i < set.imageClasses.size(); i++) {
      const ImageClass& c = set.imageClasses[i];
      // heldOutPerson[h] has to name the person of heldOut[h], so this test and its order must
      // match how withoutSample picks faces. A person with a single face is passed over, since
      // nothing would remain to score against. With 1, 2 and 3 faces, rounds 0 and 1 hold out
      // persons 1 and 2, and round 2 only person 2.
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
      // The person is the true one, not the voted one, so a misnamed face adds the large score it
      // would need to be kept.
      face.scores = scoresForPerson(fold, references, heldOut[h], query, person, classesVotes);
      // Strict, so a face equally near to another person does not count as named right.
      face.nearestRight = face.scores.fisherRatio < 1;
      face.voteRight = withMachines && winningClassOf(classesVotes, fold.svmClassifier->labels) ==
                                           set.imageClasses[static_cast<size_t>(person)].className;
      faces.push_back(face);
    }
  }
  return faces;
}

double calibratedThreshold(const std::vector<HeldOutFace>& heldOut, RejectionRule rule, double keep,
                           CalibrationFaces which) {
  std::vector<double> values;
  for (const HeldOutFace& face : heldOut) {
    bool counted = which == CalibrationFaces::all || (which == CalibrationFaces::nearestRight && face.nearestRight) ||
                   (which == CalibrationFaces::voteRight && face.voteRight);
    if (counted) values.push_back(face.scores.of(rule));
  }
  if (values.empty()) return std::numeric_limits<double>::infinity();
  // By nearest rank the threshold is itself one of the held-out scores, and since rejects compares
  // with a strict >, a face scoring exactly that is kept.
  return nearestRankPercentile(values, keep);
}

RejectionSetting calibrateRejection(const ImageSet& set, RejectionRule rule,
                                    double keep) {
  RejectionSetting setting;
  setting.off = false;
  setting.rule = rule;
  setting.threshold = calibratedThreshold(heldOutFaces(set, ruleNeedsMachines(rule)), rule, keep);
  return setting;
}
