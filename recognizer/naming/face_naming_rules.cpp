/*
 * Converts between stored settings and typed naming rules, and names faces by those rules.
 * faceNamingRules must succeed before nameFaceWith or nameEmbeddedFace is called, because it
 * checks that the route they dereference is present and fits. It validates the common settings
 * first, then branches on the features: the descriptor and embedding routes have their own
 * thresholds, while pixels use the vote with its rejection references. An error comes back as text
 * and an empty string means success.
 */
#include "recognizer/naming/face_naming_rules.hpp"

#include "recognizer/naming/face_descriptor.hpp"

void storeRejection(RecognizerSettings& settings, const RejectionSetting& rejection) {
  // A NaN or infinite threshold is stored as "off" with 0, so the rule's name and its number
  // always agree.
  bool off = rejection.off || !std::isfinite(rejection.threshold);
  settings.rejectionRule = off ? "off" : rejectionRuleName(rejection.rule);
  settings.rejectionThreshold = off ? 0 : rejection.threshold;
}

void storeDescriptorRejection(RecognizerSettings& settings, double threshold) {
  // The negated comparison is also true for NaN, which a plain threshold < 0 would let through;
  // infinity needs the second test.
  const bool off = !(threshold >= 0) || !std::isfinite(threshold);
  settings.rejectionRule = off ? "off" : kDescriptorRejection;
  settings.rejectionThreshold = off ? 0 : threshold;
}

namespace {

// A descriptor route the descriptor can be projected by, and its stranger rule.
std::string descriptorRules(const TrainedRecognizer& recognizer, FaceNamingRules& rules) {
  const RecognizerSettings& settings = recognizer.settings;
  if (!recognizer.descriptorRoute) return "the features are lbp-hog, but the model holds no descriptor route";
  // Both sizes matter: the crop must reshape to 40 x 40 for the descriptor, and the descriptor
  // must be as long as the route's mean to be projected.
  if (recognizer.descriptorRoute->mean.cols != kDescriptorLength ||
      recognizer.faceSize != cv::Size(kDescriptorSide, kDescriptorSide)) {
    return "the descriptor route is not one of 40 x 40 faces' lbp-hog descriptors";
  }
  // With "off" the threshold keeps its default of -1, which the naming code reads as no rule. A
  // rule belonging to other features is an error rather than being ignored, since its threshold
  // would measure something else.
  if (settings.rejectionRule == kDescriptorRejection) {
    if (!(settings.rejectionThreshold >= 0)) return "the rejection threshold is not a number of at least 0";
    rules.descriptorThreshold = settings.rejectionThreshold;
  } else if (settings.rejectionRule != "off") {
    return "the rejection rule \"" + settings.rejectionRule + "\" is not one of the lbp-hog features";
  }
  return "";
}

// An embedding route of 128-number rows for the model's people, the installed
// weights that made them, and its stranger rule.
std::string embeddingRules(const TrainedRecognizer& recognizer, FaceNamingRules& rules) {
  const RecognizerSettings& settings = recognizer.settings;
  const EmbeddingRoute* route = recognizer.embeddingRoute.get();
  if (!route) return "the features are embedding, but the model holds no embedding route";
  if (route->personMeans.cols != kEmbeddingSize || route->personMeans.rows < 2) {
    return "the embedding route does not hold 128-number person means";
  }
  if (settings.rejectionRule == kEmbeddingRejection) {
    if (!(settings.rejectionThreshold >= 0)) return "the rejection threshold is not a number of at least 0";
    rules.embeddingThreshold = settings.rejectionThreshold;
  } else if (settings.rejectionRule != "off") {
    return "the rejection rule \"" + settings.rejectionRule + "\" is not one of the embedding features";
  }
  std::string sha;
  // Loading comes last, after the checks that need no weights; its error text, or "" on success,
  // is this function's result. The hash written to sha is not used further.
  return loadEmbeddingWeights(route->weightsSha256, rules.embeddingWeights, sha);
}

}  // namespace

std::string faceNamingRules(const TrainedRecognizer& recognizer, FaceNamingRules& rules) {
  const RecognizerSettings& settings = recognizer.settings;
  // Starts from defaults so that nothing from an earlier model survives. This also resets vote to
  // full, so a caller wanting the bounded search sets it after this call. After an error the rules
  // may be partly filled and must not be used.
  rules = FaceNamingRules();
  if (!parseLighting(settings.lighting, rules.lighting)) {
    return "the lighting \"" + settings.lighting + "\" is none of none, clahe, tan-triggs";
  }
  if (!parseFaceCut(settings.cut, rules.cut)) return "the cut \"" + settings.cut + "\" is neither marked nor clean";
  if (!parseFaceResize(settings.resize, rules.resize)) {
    return "the resize \"" + settings.resize + "\" is neither cubic nor area";
  }
  if (!parseFaceAlign(settings.align, rules.align)) {
    return "the alignment \"" + settings.align + "\" is none of none, landmarks, landmarks-tight";
  }
  if (rules.align != FaceAlign::none) {
    rules.aligner = recognizer.aligner;
    if (!rules.aligner) {
      std::string error = loadLandmarkAligner(rules.aligner);
      // Drops the loader's first word, so "error: no file" becomes "no file". Without a space,
      // find gives npos, npos + 1 wraps to 0 and the whole text is kept.
      if (!error.empty()) return "the model aligns its faces by landmarks: " + error.substr(error.find(' ') + 1);
    }
  }
  if (!parseFeatures(settings.features, rules.features)) {
    return "the features \"" + settings.features + "\" are none of pixels, lbp-hog, embedding";
  }
  // Relit copies train the descriptor route only; a model saying so of another is not one lorvex wrote.
  if (settings.augmentLight != "off" && (settings.augmentLight != "on" || rules.features != Features::lbpHog)) {
    return "the augmentLight \"" + settings.augmentLight + "\" is neither off nor on with the lbp-hog features";
  }
  // Both routes return here, so the references and the rejection setting below are filled for
  // pixel features alone.
  if (rules.features == Features::lbpHog) return descriptorRules(recognizer, rules);
  if (rules.features == Features::embedding) return embeddingRules(recognizer, rules);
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

namespace {

// The nearest person mean answers; the vote's fields say the same person.
FaceVerdict nameByDescriptorRoute(const DescriptorRoute& route, const FaceNamingRules& rules, const cv::Mat& crop) {
  // The person index is used as a label index without a check, so voted names the nearest person
  // even when the threshold turned name into "none". No votes exist on this route: votes stays 0
  // and runnerUp stays empty.
  DescriptorAnswer answer = nameByDescriptorAt(route, sampleDescriptor(litFaceSample(crop, rules.lighting)),
                                               rules.descriptorThreshold);
  FaceVerdict verdict;
  verdict.name = answer.name;
  verdict.person = answer.person;
  verdict.voted = route.labels[static_cast<size_t>(answer.person)];
  verdict.nearestDistance = answer.nearest;
  verdict.score = answer.score;
  // Left empty when no rule is on, so a reader can tell "no rule" from a threshold of 0.
  if (rules.descriptorThreshold >= 0) verdict.threshold = rules.descriptorThreshold;
  return verdict;
}

}  // namespace

FaceVerdict nameFaceWith(const TrainedRecognizer& recognizer, const FaceNamingRules& rules, const cv::Mat& crop) {
  // The features are tested first, so with embedding features the training set is not touched at
  // all.
  if (rules.features == Features::embedding || !isFaceCrop(crop, recognizer.trainingSet->setMean.rows)) {
    return FaceVerdict();
  }
  if (rules.features == Features::lbpHog) return nameByDescriptorRoute(*recognizer.descriptorRoute, rules, crop);
  return verdictWithRejection(recognizer, rules.references, litFaceSample(crop, rules.lighting), rules.rejection,
                              rules.vote);
}

FaceVerdict nameEmbeddedFace(const TrainedRecognizer& recognizer, const FaceNamingRules& rules,
                             const cv::Mat& embedding) {
  const EmbeddingRoute& route = *recognizer.embeddingRoute;
  // As on the descriptor route, voted keeps the nearest person whatever the threshold decides; the
  // second person is optional and a negative index leaves runnerUp empty.
  EmbeddingAnswer answer = nameByEmbeddingAt(route, embedding, rules.embeddingThreshold);
  FaceVerdict verdict;
  verdict.name = answer.name;
  verdict.person = answer.person;
  verdict.voted = route.labels[static_cast<size_t>(answer.person)];
  if (answer.second >= 0) verdict.runnerUp = route.labels[static_cast<size_t>(answer.second)];
  verdict.nearestDistance = answer.nearest;
  verdict.score = answer.nearest;
  if (rules.embeddingThreshold >= 0) verdict.threshold = rules.embeddingThreshold;
  return verdict;
}
