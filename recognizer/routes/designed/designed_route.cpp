/*
 * Names face crops with the designed parts of a trained recognizer and offers that route to the
 * registry as "pixels". The registry entry wraps a recognizer in a route, after training or after
 * a model is read. chooseStrangerRule turns the --reject request into stored settings, and
 * useSettings turns settings into the lighting, references and rejection that each later call
 * reads. So useSettings has to run before a namer or a track pool is asked for. A namer only
 * passes its crops on to the route, one at a time.
 */
#include "recognizer/routes/designed/designed_route.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/core/projected_face.hpp"
#include "recognizer/routes/designed/face_naming.hpp"
#include "recognizer/routes/designed/track_naming.hpp"

// A threshold that is not finite counts as off, so a calibration that found none is stored as
// "off" with threshold 0, and neither infinity nor NaN reaches the settings.
void storeRejection(RecognizerSettings& settings, const RejectionSetting& rejection) {
  bool off = rejection.off || !std::isfinite(rejection.threshold);
  settings.rejectionRule = off ? "off" : rejectionRuleName(rejection.rule);
  settings.rejectionThreshold = off ? 0 : rejection.threshold;
}

namespace {

class DesignedRoute;

class DesignedNamer : public FaceNamer {
 public:
  DesignedNamer(const DesignedRoute& route, const NamerSettings& settings) : route_(route), settings_(settings) {}
  std::vector<NamedFace> nameFaces(const std::vector<cv::Mat>& crops) override;

 private:
  // A plain reference, not a share of ownership: the route must outlive each namer it hands out.
  const DesignedRoute& route_;
  NamerSettings settings_;
};

// The auto threshold with what it measures, and when it cannot work, why and
// what to give instead.
void sayAutoThreshold(const RejectionSetting& rejection, std::FILE* notes) {
  const char* rule = rejectionRuleName(rejection.rule);
  if (!std::isfinite(rejection.threshold)) {
    std::fprintf(notes, "stranger rule %s: no person has two training faces to hold out, so --reject auto finds no "
                        "threshold and refuses nothing; give --reject T\n", rule);
    return;
  }
  std::fprintf(notes, "stranger rule %s: auto threshold %.4g (keeps %.0f %% of the held-out training faces; the score "
                      "is %s)\n", rule, rejection.threshold, kAutoKeep * 100, rejectionRuleUnits(rejection.rule));
  // Only a note: the threshold is kept and stored as it was calibrated.
  if (isRatioRule(rejection.rule) && rejection.threshold >= 1) {
    std::fprintf(notes, "stranger rule %s: a threshold of 1 or more refuses hardly a face the vote names, so hardly "
                        "any stranger: these training faces do not tell strangers apart; give --reject T below 1, or "
                        "train from a folder of photos with --features embedding\n", rule);
  }
}

class DesignedRoute : public NamingRoute {
 public:
  // Takes over the four designed parts one by one. Copying the whole recognizer would also copy
  // the route it holds.
  DesignedRoute(const RouteEntry& entry, const TrainedRecognizer& recognizer) : NamingRoute(entry) {
    parts_.trainingSet = recognizer.trainingSet;
    parts_.svmClassifier = recognizer.svmClassifier;
    parts_.nnClassifier = recognizer.nnClassifier;
    parts_.faceSize = recognizer.faceSize;
  }

  const std::vector<std::string>& people() const override { return parts_.svmClassifier->labels; }

  // Training: --reject auto calibrates on the training faces, T and off are as
  // given. A loaded model keeps its own rule unless --reject replaces it: off,
  // or the model's rule (the default one when it has none) at T; auto keeps the
  // threshold the model was calibrated with, which only training can find.
  std::string chooseStrangerRule(const RejectRequest& request, RecognizerSettings& settings,
                                 std::FILE* notes) const override {
    RejectionSetting rejection;
    rejection.off = request.off;
    rejection.threshold = request.threshold;
    if (request.trained) {
      if (request.automatic) {
        // Calibrates the default rule. The result replaces off and threshold as well, and
        // storeRejection below turns a threshold that is not finite into "off".
        rejection = calibrateRejection(*parts_.trainingSet, rejection.rule);
        sayAutoThreshold(rejection, notes);
      }
      storeRejection(settings, rejection);
      return "";
    }
    // Without --reject the settings stay as the model brought them.
    if (!request.given) return "";
    if (request.automatic) {
      if (settings.rejectionRule != "off") return "";
      return "Error: " + request.model + " was saved without a calibrated stranger rule; --reject auto needs a "
             "model trained with it, or give a threshold";
    }
    // The result is not looked at: with "off" stored, this counts on rejection.rule staying at its
    // default. When the request is off, storeRejection ignores the rule.
    parseRejectionRule(settings.rejectionRule, rejection.rule);
    storeRejection(settings, rejection);
    return "";
  }

  std::string useSettings(const RecognizerSettings& settings) override {
    parseLighting(settings.lighting, lighting_);
    // The references also give the score of a face when no rule is on.
    references_ = rejectionReferences(parts_);
    // Starts afresh, so that no rule of an earlier call survives an "off" or an error return.
    rejection_ = RejectionSetting();
    if (settings.rejectionRule == "off") return "";
    if (!parseRejectionRule(settings.rejectionRule, rejection_.rule)) {
      return "the rejection rule \"" + settings.rejectionRule + "\" is not one lorvex knows";
    }
    // Written as a negation so that NaN, for which each comparison is false, is refused too.
    if (!(settings.rejectionThreshold >= 0)) return "the rejection threshold is not a number of at least 0";
    rejection_.off = false;
    rejection_.threshold = settings.rejectionThreshold;
    return "";
  }

  std::unique_ptr<FaceNamer> namer(const NamerSettings& settings) const override {
    return std::make_unique<DesignedNamer>(*this, settings);
  }

  std::unique_ptr<TrackPool> trackPool() const override {
    return std::make_unique<TrackEvidence>(people(), rejection_);
  }

  void write(cv::FileStorage&) const override {}

  // One crop: the vote (bounded when asked) and the stranger rule; with the
  // evidence, the full vote once, for both the verdict and the track.
  NamedFace name(const cv::Mat& crop, const NamerSettings& settings) const {
    NamedFace named;
    // A crop that is no face of the trained size gives a default NamedFace without evidence, so
    // the results still line up with the crops.
    if (!isFaceCrop(crop, parts_.trainingSet->setMean.rows)) return named;
    cv::Mat sample = litFaceSample(crop, lighting_);
    if (!settings.evidence) {
      named.verdict = verdictWithRejection(parts_, references_, sample, rejection_,
                                           settings.fastVote ? VoteSearch::bounded : VoteSearch::full);
      return named;
    }
    // The evidence needs the complete vote counts, so fastVote has no effect from here on. The
    // face is projected and voted on once, and both the verdict and the evidence use the same
    // counts.
    cv::Mat query = projectFace(*parts_.trainingSet, sample);
    std::vector<int> votes = parts_.svmClassifier->countVotes(query.t());
    named.verdict = judgedVerdict(parts_, references_, sample, query, verdictOfVotes(parts_, query, votes), rejection_,
                                  &votes);
    named.evidence = std::make_shared<VoteEvidence>(voteEvidence(parts_, references_, rejection_, sample, query, votes));
    return named;
  }

 private:
  TrainedRecognizer parts_;  // the designed parts only
  Lighting lighting_ = Lighting::none;
  RejectionReferences references_;
  RejectionSetting rejection_;
};

// Defined down here because it calls into DesignedRoute, which is only declared where the namer
// is. Gives one result a crop, in the order of the crops.
std::vector<NamedFace> DesignedNamer::nameFaces(const std::vector<cv::Mat>& crops) {
  std::vector<NamedFace> named;
  for (const cv::Mat& crop : crops) named.push_back(route_.name(crop, settings_));
  return named;
}

}  // namespace

std::shared_ptr<NamingRoute> designedRouteOf(const TrainedRecognizer& recognizer) {
  return std::make_shared<DesignedRoute>(designedRouteEntry(), recognizer);
}

const RouteEntry& designedRouteEntry() {
  // Built once, at the first call. The functions stored in it come back here through
  // designedRouteOf, so they may run only after the entry is complete.
  static const RouteEntry entry = [] {
    RouteEntry designed;
    designed.name = "pixels";
    designed.honours.lighting = true;
    designed.honours.fastVote = true;
    designed.train = [](RouteTraining& training) {
      training.recognizer.route = designedRouteOf(training.recognizer);
      return std::string();
    };
    designed.read = [](const RouteSection& section, std::shared_ptr<NamingRoute>& route) {
      // installDesignedSection sets the training set and both classifiers together, so the vote
      // classifier stands for all of them here.
      if (!section.recognizer.svmClassifier) return std::string("the designed route is not in the model");
      route = designedRouteOf(section.recognizer);
      return std::string();
    };
    return designed;
  }();
  return entry;
}
