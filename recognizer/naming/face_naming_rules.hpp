// How a trained recognizer names a crop beyond the designed vote: the lighting
// its faces were cleaned with, and the rule that answers a stranger "none".
// Both travel in the recognizer's settings (so a saved model keeps them); the
// rules are the typed form of those settings, read once per run.
//
// Ensures: with lighting "none" and rejection "off" (the settings' defaults)
// nameFaceWith gives exactly nameFace's verdict for every crop.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include <opencv2/core.hpp>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/naming/face_naming.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/naming/stranger_rejection.hpp"
#include "recognizer/training/face_cut.hpp"
#include "recognizer/training/trained_recognizer.hpp"

struct FaceNamingRules {
  Lighting lighting = Lighting::none;
  RejectionSetting rejection;        // off unless the settings name a rule
  RejectionReferences references;    // what the rejection rule measures against
  FaceCut cut = FaceCut::marked;      // how the video's faces are cut
};

// The settings' rejection as they are stored: "off", or a rule and its threshold.
inline void storeRejection(RecognizerSettings& settings, const RejectionSetting& rejection) {
  bool off = rejection.off || !std::isfinite(rejection.threshold);
  settings.rejectionRule = off ? "off" : rejectionRuleName(rejection.rule);
  settings.rejectionThreshold = off ? 0 : rejection.threshold;
}

// Reads the recognizer's settings; "" or an error line (a setting no version of
// lorvex writes, or a rule a saved model cannot measure).
inline std::string faceNamingRules(const TrainedRecognizer& recognizer, FaceNamingRules& rules) {
  const RecognizerSettings& settings = recognizer.settings;
  rules = FaceNamingRules();
  if (!parseLighting(settings.lighting, rules.lighting)) {
    return "the lighting \"" + settings.lighting + "\" is none of none, clahe, tan-triggs";
  }
  if (!parseFaceCut(settings.cut, rules.cut)) return "the cut \"" + settings.cut + "\" is neither marked nor clean";
  if (settings.rejectionRule == "off") return "";
  if (!parseRejectionRule(settings.rejectionRule, rules.rejection.rule)) {
    return "the rejection rule \"" + settings.rejectionRule + "\" is not one lorvex knows";
  }
  if (!(settings.rejectionThreshold >= 0)) return "the rejection threshold is not a number of at least 0";
  rules.rejection.off = false;
  rules.rejection.threshold = settings.rejectionThreshold;
  rules.references = rejectionReferences(recognizer);
  return "";
}

// `crop`: a face crop as the detector cuts it (8-bit BGR); any other is "none".
inline FaceVerdict nameFaceWith(const TrainedRecognizer& recognizer, const FaceNamingRules& rules,
                                const cv::Mat& crop) {
  if (!isFaceCrop(crop, recognizer.trainingSet->setMean.rows)) return FaceVerdict();
  return verdictWithRejection(recognizer, rules.references, litFaceSample(crop, rules.lighting), rules.rejection);
}
