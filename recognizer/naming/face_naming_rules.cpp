#include "recognizer/naming/face_naming_rules.hpp"

void storeRejection(RecognizerSettings& settings, const RejectionSetting& rejection) {
  bool off = rejection.off || !std::isfinite(rejection.threshold);
  settings.rejectionRule = off ? "off" : rejectionRuleName(rejection.rule);
  settings.rejectionThreshold = off ? 0 : rejection.threshold;
}

std::string faceNamingRules(const TrainedRecognizer& recognizer, FaceNamingRules& rules) {
  const RecognizerSettings& settings = recognizer.settings;
  rules = FaceNamingRules();
  if (!parseLighting(settings.lighting, rules.lighting)) {
    return "the lighting \"" + settings.lighting + "\" is none of none, clahe, tan-triggs";
  }
  if (!parseFaceCut(settings.cut, rules.cut)) return "the cut \"" + settings.cut + "\" is neither marked nor clean";
  // The references also give the score of a face when no rule is on.
  rules.references = rejectionReferences(recognizer);
  if (settings.rejectionRule == "off") return "";
  if (!parseRejectionRule(settings.rejectionRule, rules.rejection.rule)) {
    return "the rejection rule \"" + settings.rejectionRule + "\" is not one lorvex knows";
  }
  if (!(settings.rejectionThreshold >= 0)) return "the rejection threshold is not a number of at least 0";
  rules.rejection.off = false;
  rules.rejection.threshold = settings.rejectionThreshold;
  return "";
}

FaceVerdict nameFaceWith(const TrainedRecognizer& recognizer, const FaceNamingRules& rules, const cv::Mat& crop) {
  if (!isFaceCrop(crop, recognizer.trainingSet->setMean.rows)) return FaceVerdict();
  return verdictWithRejection(recognizer, rules.references, litFaceSample(crop, rules.lighting), rules.rejection,
                              rules.vote);
}
