#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "recognizer/routes/designed/stranger_rejection.hpp"
#include "testing/named_choices.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"
#include "testing/trained_face_sets.hpp"

namespace {

using Crop = std::pair<std::string, cv::Mat>;  // label, 40 x 40 BGR

cv::Mat orlCrop(int person, int image) {
  cv::Mat face = cv::imread(kSharedDataDir + "/att_faces/s" + std::to_string(person) + "/" + std::to_string(image) +
                            ".pgm");
  cv::resize(face, face, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
  return face;
}

// ORL people s1.. with imagesOf[p] images each (images 1..), trained as lorvex
// trains; `crops` are the training faces as crops.
struct Trained {
  TrainedRecognizer recognizer;
  std::vector<Crop> crops;
};

Trained trainOrl(const std::string& dirName, const std::vector<int>& imagesOf) {
  std::string dir = makeScratchDir(dirName);
  Trained trained;
  trained.recognizer.trainingSet = std::make_unique<ImageSet>("training");
  for (size_t p = 0; p < imagesOf.size(); p++) {
    for (int i = 1; i <= imagesOf[p]; i++) {
      std::string label = "s" + std::to_string(p + 1), path = dir + "/" + label + "_" + std::to_string(i) + ".png";
      cv::Mat crop = orlCrop(static_cast<int>(p) + 1, i);
      cv::imwrite(path, crop);
      trained.recognizer.trainingSet->addInstance(label, path);
      trained.crops.emplace_back(label, crop);
    }
  }
  ImageSet* set = trained.recognizer.trainingSet.get();
  computeProjection(*set);
  testing::internal::CaptureStdout();
  trained.recognizer.svmClassifier = std::make_unique<SVMOneVsOneClassifier>(set);
  trained.recognizer.nnClassifier = std::make_unique<NNClassifier>(set, 100.0);
  testing::internal::GetCapturedStdout();
  return trained;
}

// People the recognizer never saw: s31.. images 1-2.
std::vector<Crop> strangerCrops() {
  std::vector<Crop> crops;
  for (int person = 31; person <= 34; person++) {
    for (int image = 1; image <= 2; image++) crops.emplace_back("s" + std::to_string(person), orlCrop(person, image));
  }
  return crops;
}

// Half one person's first face, half another's: as near to the one as to the other.
cv::Mat blendOf(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat blend;
  cv::addWeighted(a, 0.5, b, 0.5, 0, blend);
  return blend;
}

cv::Mat inverted(const cv::Mat& crop) { return cv::Scalar::all(255) - crop; }

double scoreOf(const Trained& t, const RejectionReferences& refs, const cv::Mat& crop, RejectionRule rule) {
  return judgeSample(t.recognizer, refs, faceSample(crop)).scores.of(rule);
}

}  // namespace

TEST(StrangerRejection, ParsesOffAutoAndThresholds) {
  struct Case {
    const char* value;
    bool ok, off, automatic;
    double threshold;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : std::vector<Case>{{"off", true, true, false, inf},
                                         {"auto", true, false, true, inf},
                                         {"0.8", true, false, false, 0.8},
                                         {"0", true, false, false, 0.0},
                                         {"2e0", true, false, false, 2.0},
                                         {"-0.5", false, true, false, inf},
                                         {"", false, true, false, inf},
                                         {"0.8x", false, true, false, inf},
                                         {"inf", false, true, false, inf},
                                         {"nan", false, true, false, inf},
                                         {"Auto", false, true, false, inf}}) {
    SCOPED_TRACE(c.value);
    RejectArgument argument;
    std::string error = parseRejectArgument(c.value, argument);
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(std::string("\"") + c.value + "\""), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(argument.setting.off, c.off);
    EXPECT_EQ(argument.automatic, c.automatic);
    EXPECT_EQ(argument.setting.threshold, c.threshold);
    EXPECT_EQ(argument.setting.rule, kDefaultRejectionRule);
  }
}

TEST(StrangerRejection, RuleNamesParseBack) {
  expectNamesParseBack(allRejectionRules(), rejectionRuleName, parseRejectionRule,
                       {"", "off", "auto", "Fisher-ratio", "fisher_ratio"}, RejectionRule::voteMargin);
}

// A score exactly at the threshold keeps its name; "off" never rejects; a
// higher threshold never rejects a face a lower one keeps.
TEST(StrangerRejection, ThresholdIsStrictAndMonotone) {
  StrangerScores scores;
  scores.fisherRatio = 0.7;
  RejectionSetting setting;
  setting.off = false;
  setting.threshold = 0.7;
  EXPECT_FALSE(rejects(setting, scores));
  setting.threshold = std::nextafter(0.7, 0.0);
  EXPECT_TRUE(rejects(setting, scores));
  EXPECT_EQ(withRejection(FaceVerdict{"s3", 4, 1.0}, setting, scores).name, "none");
  setting.off = true;
  scores.fisherRatio = 1e9;
  EXPECT_FALSE(rejects(setting, scores));
  EXPECT_EQ(withRejection(FaceVerdict{"s3", 4, 1.0}, setting, scores).name, "s3");

  std::vector<HeldOutFace> faces(50);
  for (size_t i = 0; i < faces.size(); i++) faces[i].scores.fisherRatio = std::fmod(0.37 * static_cast<double>(i), 1.3);
  setting.off = false;
  int previous = static_cast<int>(faces.size()) + 1;
  for (double t = 0.0; t <= 1.4; t += 0.05) {
    setting.threshold = t;
    int rejected = 0;
    for (const HeldOutFace& f : faces) rejected += rejects(setting, f.scores);
    EXPECT_LE(rejected, previous) << "threshold " << t;
    previous = rejected;
  }
  EXPECT_EQ(previous, 0);
  double last = -1;
  for (double keep : {0.5, 0.8, 0.9, 0.95, 1.0}) {
    double t = calibratedThreshold(faces, RejectionRule::fisherRatio, keep);
    EXPECT_GE(t, last) << "keep " << keep;
    last = t;
  }
}

// A threshold is the quantile of the chosen held-out faces only; none chosen
// means nothing to reject by.
TEST(StrangerRejection, CalibrationCountsOnlyTheChosenFaces) {
  auto face = [](double ratio, bool nearestRight, bool voteRight) {
    HeldOutFace f;
    f.scores.fisherRatio = ratio;
    f.nearestRight = nearestRight;
    f.voteRight = voteRight;
    return f;
  };
  std::vector<HeldOutFace> faces = {face(0.2, true, true), face(0.4, true, false), face(0.6, true, true),
                                    face(0.9, false, true), face(1.5, false, false)};
  struct Case {
    CalibrationFaces which;
    double keep, threshold;
  };
  for (const Case& c : std::vector<Case>{{CalibrationFaces::all, 1.0, 1.5},
                                         {CalibrationFaces::all, 0.6, 0.6},
                                         {CalibrationFaces::nearestRight, 1.0, 0.6},
                                         {CalibrationFaces::nearestRight, 0.5, 0.4},
                                         {CalibrationFaces::voteRight, 1.0, 0.9},
                                         {CalibrationFaces::voteRight, 0.34, 0.6}}) {
    EXPECT_EQ(calibratedThreshold(faces, RejectionRule::fisherRatio, c.keep, c.which), c.threshold)
        << static_cast<int>(c.which) << " keep " << c.keep;
  }
  std::vector<HeldOutFace> wrongOnly = {face(0.9, false, false)};
  EXPECT_TRUE(std::isinf(calibratedThreshold(wrongOnly, RejectionRule::fisherRatio, 0.95, CalibrationFaces::voteRight)));
}

// The verdict is nameFace's, whatever the scores say, for known faces and strangers.
TEST(StrangerRejection, JudgedVerdictIsNameFaces) {
  SKIP_WITHOUT_SHARED_DATA();
  Trained t = trainOrl("RejectionVerdict", std::vector<int>(6, 4));
  RejectionReferences refs = rejectionReferences(t.recognizer);
  std::vector<Crop> faces = strangerCrops();
  for (int p = 1; p <= 6; p++) faces.emplace_back("s" + std::to_string(p), orlCrop(p, 7));
  for (const Crop& face : faces) {
    SCOPED_TRACE(face.first);
    FaceVerdict expected = nameFace(t.recognizer, face.second);
    FaceVerdict judged = judgeSample(t.recognizer, refs, faceSample(face.second)).verdict;
    EXPECT_EQ(judged.name, expected.name);
    EXPECT_EQ(judged.votes, expected.votes);
    EXPECT_EQ(judged.nearestDistance, expected.nearestDistance);
  }
  // The lean path of the frame loop answers what the full judgement answers,
  // for every rule, at a threshold that splits these faces and when off.
  for (RejectionRule rule : allRejectionRules()) {
    std::vector<double> values;
    for (const Crop& face : faces) values.push_back(scoreOf(t, refs, face.second, rule));
    RejectionSetting setting;
    setting.rule = rule;
    setting.off = false;
    setting.threshold = nearestRankPercentile(values, 0.5);
    for (bool off : {false, true}) {
      setting.off = off;
      for (const Crop& face : faces) {
        JudgedFace judged = judgeSample(t.recognizer, refs, faceSample(face.second));
        EXPECT_EQ(verdictWithRejection(t.recognizer, refs, faceSample(face.second), setting).name,
                  withRejection(judged.verdict, setting, judged.scores).name)
            << rejectionRuleName(rule) << " " << face.first << (off ? " off" : "");
      }
    }
  }
  // As a saved model holds it (no samples, no Wpca; the nearest-neighbour rows
  // stand for the training faces): the Fisher scores are the same, the PCA ones 0.
  RejectionReferences projectedAnew = rejectionReferences(*t.recognizer.trainingSet);
  EXPECT_EQ(cv::norm(projectedAnew.fisherRows, refs.fisherRows, cv::NORM_INF), 0);
  EXPECT_EQ(projectedAnew.fisherClassOf, refs.fisherClassOf);
  std::vector<StrangerScores> full;
  for (const Crop& face : faces) full.push_back(judgeSample(t.recognizer, refs, faceSample(face.second)).scores);
  t.recognizer.trainingSet->Wpca.release();
  for (ImageClass& c : t.recognizer.trainingSet->imageClasses) c.samples.clear();
  RejectionReferences loaded = rejectionReferences(t.recognizer);
  EXPECT_TRUE(loaded.pcaRows.empty());
  for (size_t i = 0; i < faces.size(); i++) {
    StrangerScores lean = judgeSample(t.recognizer, loaded, faceSample(faces[i].second)).scores;
    EXPECT_EQ(lean.fisherRatio, full[i].fisherRatio) << faces[i].first;
    EXPECT_EQ(lean.fisherVoted, full[i].fisherVoted) << faces[i].first;
    EXPECT_EQ(lean.pcaResidual, 0);
    EXPECT_EQ(lean.pcaRatio, 0);
    EXPECT_GT(full[i].pcaResidual, 0);
  }
}

// auto sees only the training set: each round holds one face per person out
// (here people of 1, 3, 5, 2 and 4 faces, sizes in no order: 14 held-out faces
// over 5 rounds, none of the one-face person's), scores it against a projection trained without it and
// against its own person there (its distance to the nearest remaining face of
// that person, worked out in the test), and leaves the set as it was. The
// threshold keeps 95 % of the held-out faces and no more.
TEST(StrangerRejection, CalibrationHoldsTrainingFacesOutAndLeavesTheSetAlone) {
  SKIP_WITHOUT_SHARED_DATA();
  Trained t = trainOrl("RejectionHeldOut", {1, 3, 5, 2, 4});
  const ImageSet& set = *t.recognizer.trainingSet;
  ImageSet before = set;
  for (ImageClass& c : before.imageClasses) {
    for (cv::Mat& s : c.samples) s = s.clone();
  }
  cv::Mat setMean = set.setMean.clone(), Wopt = set.Wopt.clone(), Wpca = set.Wpca.clone();

  // Round r: face r of every person who has more than r faces and at least
  // two, each against the rest of its own person's faces in the round's
  // projection.
  std::vector<double> ownDistances;
  for (int r = 0; r < 5; r++) {
    ImageSet fold("fold");  // a set of its own: the trained one's matrices stay untouched
    fold.imageClasses = set.imageClasses;
    fold.nClasses = set.nClasses;
    std::vector<std::pair<size_t, cv::Mat>> heldOut;
    for (size_t c = 0; c < fold.imageClasses.size(); c++) {
      ImageClass& imageClass = fold.imageClasses[c];
      imageClass.classMean = cv::Mat();
      if (imageClass.numSamples > r && imageClass.numSamples >= 2) {
        heldOut.emplace_back(c, imageClass.samples[static_cast<size_t>(r)]);
        imageClass.samples.erase(imageClass.samples.begin() + r);
        imageClass.numSamples--;
      }
      fold.nSamples += imageClass.numSamples;
    }
    computeProjection(fold);
    for (const auto& [person, face] : heldOut) {
      cv::Mat query = projectFace(fold, face);
      double own = std::numeric_limits<double>::infinity();
      for (const cv::Mat& other : fold.imageClasses[person].samples) {
        own = std::min(own, cv::norm(query, projectFace(fold, other)));
      }
      ownDistances.push_back(own);
    }
  }
  std::vector<HeldOutFace> heldOut = heldOutFaces(set, false);
  ASSERT_EQ(heldOut.size(), 14u);
  ASSERT_EQ(ownDistances.size(), 14u);
  int nearestRight = 0;
  for (size_t i = 0; i < heldOut.size(); i++) {
    const HeldOutFace& face = heldOut[i];
    SCOPED_TRACE("held-out face " + std::to_string(i));
    EXPECT_NEAR(face.scores.fisherVoted, ownDistances[i], 1e-5 * (1 + ownDistances[i]));
    EXPECT_GT(face.scores.fisherVoted, 1e-6);
    EXPECT_GT(face.scores.pcaVoted, 1e-6);
    EXPECT_GT(face.scores.fisherRatio, 0);
    EXPECT_EQ(face.nearestRight, face.scores.fisherRatio < 1);
    EXPECT_FALSE(face.voteRight);  // no machines, no vote
    nearestRight += face.nearestRight;
  }
  EXPECT_GT(nearestRight, 7);
  RejectionSetting automatic = calibrateRejection(set);
  EXPECT_FALSE(automatic.off);
  EXPECT_EQ(automatic.rule, kDefaultRejectionRule);
  int kept = 0, below = 0;
  for (const HeldOutFace& face : heldOut) {
    kept += face.scores.fisherRatio <= automatic.threshold;
    below += face.scores.fisherRatio < automatic.threshold;
  }
  EXPECT_GE(kept, 0.95 * 14);  // the documented 95th percentile
  EXPECT_LT(below, 0.95 * 14);

  EXPECT_EQ(cv::norm(set.setMean, setMean, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(set.Wopt, Wopt, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(set.Wpca, Wpca, cv::NORM_INF), 0);
  for (size_t c = 0; c < set.imageClasses.size(); c++) {
    ASSERT_EQ(set.imageClasses[c].samples.size(), before.imageClasses[c].samples.size());
    for (size_t s = 0; s < set.imageClasses[c].samples.size(); s++) {
      EXPECT_EQ(cv::norm(set.imageClasses[c].samples[s], before.imageClasses[c].samples[s], cv::NORM_INF), 0);
    }
  }
}

// Too small to hold a face out and still train (3 people of 1, 1 and 3 faces):
// no round, so auto rejects nothing rather than everything.
TEST(StrangerRejection, NoRoundMeansNothingRejected) {
  SKIP_WITHOUT_SHARED_DATA();
  Trained t = trainOrl("RejectionNoRound", {1, 1, 3});
  EXPECT_TRUE(heldOutFaces(*t.recognizer.trainingSet, false).empty());
  RejectionSetting automatic = calibrateRejection(*t.recognizer.trainingSet);
  EXPECT_TRUE(std::isinf(automatic.threshold));
  StrangerScores huge;
  huge.fisherRatio = 1e300;
  EXPECT_FALSE(rejects(automatic, huge));
}

// At auto, every training face keeps its name under each distance rule (it is
// at distance 0 from itself), and a face far from everyone is rejected: for the
// ratios a blend of two people (as near one as the other), for the distances a
// negative of a training face.
TEST(StrangerRejection, AutoKeepsTrainingFacesAndRejectsFarOnes) {
  SKIP_WITHOUT_SHARED_DATA();
  Trained t = trainOrl("RejectionFar", std::vector<int>(8, 5));
  const ImageSet& set = *t.recognizer.trainingSet;
  RejectionReferences refs = rejectionReferences(t.recognizer);
  cv::Mat blend = blendOf(t.crops[0].second, t.crops[5].second);  // s1 and s2
  cv::Mat negative = inverted(t.crops[10].second);
  struct Case {
    RejectionRule rule;
    cv::Mat far;
  };
  for (const Case& c : std::vector<Case>{{RejectionRule::fisherRatio, blend},
                                         {RejectionRule::pcaRatio, blend},
                                         {RejectionRule::fisherVoted, negative},
                                         {RejectionRule::pcaVoted, negative},
                                         {RejectionRule::pcaResidual, negative}}) {
    SCOPED_TRACE(rejectionRuleName(c.rule));
    RejectionSetting automatic = calibrateRejection(set, c.rule);
    ASSERT_TRUE(std::isfinite(automatic.threshold));
    for (const Crop& crop : t.crops) {
      JudgedFace judged = judgeSample(t.recognizer, refs, faceSample(crop.second));
      EXPECT_FALSE(rejects(automatic, judged.scores)) << crop.first << " scores " << judged.scores.of(c.rule);
    }
    EXPECT_GT(scoreOf(t, refs, c.far, c.rule), automatic.threshold);
  }
}

// Decision values are signed for the winner: its machines stand on the
// training faces' side of their margins (minus their mean below 0), and the
// vote-based rules calibrate with the machines retrained.
TEST(StrangerRejection, DecisionValuesFavourTheNamedPerson) {
  SKIP_WITHOUT_SHARED_DATA();
  Trained t = trainOrl("RejectionDecision", std::vector<int>(6, 5));
  RejectionReferences refs = rejectionReferences(t.recognizer);
  int favoured = 0, named = 0;
  for (const Crop& crop : t.crops) {
    JudgedFace judged = judgeSample(t.recognizer, refs, faceSample(crop.second));
    if (judged.verdict.name != crop.first) continue;
    named++;
    favoured += judged.scores.decisionMean < 0;
  }
  ASSERT_GT(named, 20);
  EXPECT_GE(favoured, named * 9 / 10);
  testing::internal::CaptureStdout();
  std::vector<HeldOutFace> heldOut = heldOutFaces(*t.recognizer.trainingSet, true);
  testing::internal::GetCapturedStdout();
  int decided = 0, voteRight = 0;
  for (const HeldOutFace& face : heldOut) {
    decided += face.scores.decisionMean != 0;
    voteRight += face.voteRight;
  }
  EXPECT_EQ(decided, static_cast<int>(heldOut.size()));
  EXPECT_GT(voteRight, static_cast<int>(heldOut.size()) / 2);
}
