/*
 * Makes the descriptor route usable by the recognizer: training, saving, loading, naming crops,
 * pooling a track's faces and evaluation. lbpHogRouteEntry hands out train, readSection and
 * evaluate; the first two end in lbpHogRouteOf, which wraps a DescriptorRoute in an LbpHogRoute.
 * useSettings has to succeed before faces are named or a track pool is made, because it sets the
 * lighting and the threshold in force. Each named face can carry its distances to all people as
 * evidence, which DistancePool sums and judges by the same nearest-over-second rule as a single
 * face.
 */
#include "recognizer/routes/lbp_hog/lbp_hog_route.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/model_fields/storage_fields.hpp"
#include "recognizer/routes/lbp_hog/descriptor_route.hpp"
#include "recognizer/routes/lbp_hog/face_descriptor.hpp"
#include "recognizer/routes/lbp_hog/relit_faces.hpp"

// The cast is unchecked, so the evidence must be a DistanceEvidence, as LbpHogRoute::name makes. A
// face without distances is not counted, or it would pull every mean down. The first counted face
// sets how many people the sums cover.
void DistancePool::add(const FaceEvidence& evidence) {
  const auto& face = static_cast<const DistanceEvidence&>(evidence);
  if (face.distances.empty()) return;
  if (sums_.empty()) sums_.assign(face.distances.size(), 0);
  for (size_t p = 0; p < sums_.size() && p < face.distances.size(); p++) sums_[p] += face.distances[p];
  faces_++;
}

// Averages each person's distance over the faces, then decides once. Faces at {2, 4} and {4, 4}
// give sums {6, 8}, means {3, 4} and a score of 0.75. Without a counted face, or when the sums do
// not match the labels in number, the answer is a default PooledName.
PooledName DistancePool::decide() const {
  PooledName pooled;
  if (faces_ == 0 || sums_.size() != labels_.size()) return pooled;
  std::vector<double> means;
  for (double sum : sums_) means.push_back(sum / static_cast<double>(faces_));
  DescriptorAnswer answer = nearestOfDistances(labels_, means, threshold_);
  pooled.name = answer.name;
  // The score is filled in only while a stranger rule is on.
  if (threshold_ >= 0) pooled.score = answer.score;
  return pooled;
}

void storeDescriptorRejection(RecognizerSettings& settings, double threshold) {
  // Written as a negation so that NaN, which fails every comparison, counts as off together with
  // the -1 of an uncalibrated route.
  const bool off = !(threshold >= 0) || !std::isfinite(threshold);
  settings.rejectionRule = off ? "off" : kDescriptorRejection;
  settings.rejectionThreshold = off ? 0 : threshold;
}

namespace {

const cv::Size kDescribedFace(kDescriptorSide, kDescriptorSide);

// Declared ahead because the namer refers to the route and the route creates the namer; nameFaces
// is therefore defined after both classes.
class LbpHogRoute;

// Names crops through the route it refers to and does not own, so the route must outlive it.
// Lighting and threshold are read from the route at each call.
class LbpHogNamer : public FaceNamer {
 public:
  LbpHogNamer(const LbpHogRoute& route, bool evidence) : route_(route), evidence_(evidence) {}
  std::vector<NamedFace> nameFaces(const std::vector<cv::Mat>& crops) override;

 private:
  const LbpHogRoute& route_;
  bool evidence_;
};

// Two thresholds live here: state_.threshold is the calibrated one, saved with the model and
// offered to --reject auto, while threshold_ is the one that naming applies. Only useSettings
// changes a route after construction, and namers read what it changes, so it should not run while
// faces are being named.
class LbpHogRoute : public NamingRoute {
 public:
  LbpHogRoute(const DescriptorRoute& state, cv::Size faceSize)
      : NamingRoute(lbpHogRouteEntry()), state_(state), faceSize_(faceSize) {}

  const std::vector<std::string>& people() const override { return state_.labels; }
  const DescriptorRoute& state() const { return state_; }

  // auto is the threshold calibrated when the route was trained (kept in its
  // section); off and T as given; without --reject, off after training and the
  // model's own when loaded.
  std::string chooseStrangerRule(const RejectRequest& request, RecognizerSettings& settings,
                                 std::FILE* notes) const override {
    if (!request.trained && !request.given) return "";
    if (request.automatic && state_.threshold < 0) {
      std::fprintf(notes, "stranger rule %s: no person has two training faces to hold out, so --reject auto finds no "
                          "threshold and refuses nothing; give --reject T (a ratio of 0 to 1)\n", kDescriptorRejection);
    } else if (request.automatic) {
      std::fprintf(notes, "stranger rule %s: auto threshold %.4g (keeps 95 %% of the held-out training faces; the "
                          "score is the nearest person mean's distance over the second's: a ratio of 0 to 1)\n",
                   kDescriptorRejection, state_.threshold);
    }
    // Auto with a calibrated 0.92 stores the rule with 0.92; auto with no threshold found passes
    // -1, which is stored as "off" and 0.
    storeDescriptorRejection(settings, request.automatic ? state_.threshold : request.off ? -1 : request.threshold);
    return "";
  }

  std::string useSettings(const RecognizerSettings& settings) override {
    parseLighting(settings.lighting, lighting_);
    // readSection only makes the matrices agree with one another, so a model of another descriptor
    // width is first turned away here, before a projection could meet a row it cannot multiply.
    if (state_.mean.cols != kDescriptorLength || faceSize_ != kDescribedFace) {
      return "the descriptor route is not one of 40 x 40 faces' lbp-hog descriptors";
    }
    // Reset first, so that settings with the rule "off" do not leave the threshold of an earlier
    // call in force.
    threshold_ = -1;
    if (settings.rejectionRule == kDescriptorRejection) {
      if (!(settings.rejectionThreshold >= 0)) return "the rejection threshold is not a number of at least 0";
      threshold_ = settings.rejectionThreshold;
    } else if (settings.rejectionRule != "off") {
      return "the rejection rule \"" + settings.rejectionRule + "\" is not one of the lbp-hog features";
    }
    return "";
  }

  std::unique_ptr<FaceNamer> namer(const NamerSettings& settings) const override {
    return std::make_unique<LbpHogNamer>(*this, settings.evidence);
  }

  // Hands over the threshold in force, not the calibrated one, so a track is judged by the same
  // rule as a single face.
  std::unique_ptr<TrackPool> trackPool() const override {
    return std::make_unique<DistancePool>(state_.labels, threshold_);
  }

  // The keys must stay those that readSection looks up. The labels are left out of the section: on
  // loading they come from the model's own list of people, whose order must match the rows of
  // personMeans.
  void write(cv::FileStorage& fs) const override {
    fs << "descriptorRoute" << "{" << "threshold" << state_.threshold << "mean" << state_.mean << "projection"
       << state_.projection << "personMeans" << state_.personMeans << "}";
  }

  // The nearest person mean answers; the vote's fields say the same person,
  // the runner-up is the second nearest.
  NamedFace name(const cv::Mat& crop, bool withEvidence) const {
    NamedFace named;
    // A crop that is turned down still gets a NamedFace, with default fields and no evidence.
    if (!isFaceCrop(crop, faceSize_.area())) return named;
    // The crop is lit as the settings say before it is described, since the person means were
    // learned from lit faces.
    std::vector<double> distances = personMeanDistances(state_, sampleDescriptor(litFaceSample(crop, lighting_)));
    DescriptorAnswer answer = nearestOfDistances(state_.labels, distances, threshold_);
    FaceVerdict& verdict = named.verdict;
    verdict.name = answer.name;
    verdict.person = answer.person;
    // A stranger's name is "none", yet person and voted still tell who was nearest.
    verdict.voted = state_.labels[static_cast<size_t>(answer.person)];
    if (answer.runnerUp >= 0) verdict.runnerUp = state_.labels[static_cast<size_t>(answer.runnerUp)];
    verdict.nearestDistance = answer.nearest;
    verdict.score = answer.score;
    if (threshold_ >= 0) verdict.threshold = threshold_;
    if (withEvidence) {
      auto evidence = std::make_shared<DistanceEvidence>();
      // Moved only now, after nearestOfDistances has finished reading the distances.
      evidence->distances = std::move(distances);
      named.evidence = evidence;
    }
    return named;
  }

 private:
  DescriptorRoute state_;
  cv::Size faceSize_;
  Lighting lighting_ = Lighting::none;
  double threshold_ = -1;
};

// Gives one answer per crop in the order of the crops, so callers can match them by index.
std::vector<NamedFace> LbpHogNamer::nameFaces(const std::vector<cv::Mat>& crops) {
  std::vector<NamedFace> named;
  for (const cv::Mat& crop : crops) named.push_back(route_.name(crop, evidence_));
  return named;
}

std::string checkRouteShape(const std::string& name, const cv::Mat& m, int rows, int cols) {
  if (m.rows == rows && m.cols == cols) return "";
  return "descriptorRoute." + name + " is " + sizeText(m.rows, m.cols) + ", expected " + sizeText(rows, cols);
}

// Its people are the model's.
std::string readSection(const RouteSection& section, std::shared_ptr<NamingRoute>& read) {
  // Each later step runs only while error is empty, so the first problem is the one reported, and
  // `read` is assigned only when every check has passed.
  const cv::FileNode node = section.root["descriptorRoute"];
  if (node.isNone()) return "settings.features is lbp-hog, but descriptorRoute is missing";
  if (!node.isMap()) return "descriptorRoute is not a map";
  DescriptorRoute route;
  route.labels = section.people;
  std::string error = readNumber(node["threshold"], "descriptorRoute.threshold", route.threshold);
  // Training gives a ratio of 0 or more, or -1 where no face could be held out:
  // another negative would make --reject auto refuse nothing, saying the wrong thing.
  if (error.empty() && route.threshold < 0 && route.threshold != -1) {
    error = "descriptorRoute.threshold is " + numberText(route.threshold) + ", below 0: a model holds a ratio of 0 "
            "or more, or -1 where no threshold was found";
  }
  if (error.empty()) error = readMatrix(node["mean"], "descriptorRoute.mean", route.mean);
  if (error.empty()) error = readMatrix(node["projection"], "descriptorRoute.projection", route.projection);
  if (error.empty()) error = readMatrix(node["personMeans"], "descriptorRoute.personMeans", route.personMeans);
  // d comes from the projection itself, so the checks below compare the matrices with each other
  // and with the number of people. For 10 people and a projection of 2051 rows they want 2051 x 9,
  // a mean of 1 x 2051 and person means of 10 x 9.
  const int n = static_cast<int>(section.people.size()), d = route.projection.rows;
  if (error.empty() && d == 0) error = "descriptorRoute.projection is empty";
  if (error.empty()) error = checkRouteShape("projection", route.projection, d, n - 1);
  if (error.empty()) error = checkRouteShape("mean", route.mean, 1, d);
  if (error.empty()) error = checkRouteShape("personMeans", route.personMeans, n, n - 1);
  if (error.empty()) read = lbpHogRouteOf(route, section.recognizer.faceSize);
  return error;
}

// The descriptors of the lit training faces, or of the relit copies of the
// faces before lighting (then lit as the rest).
DescriptorRoute trainState(const ImageSet& trained, const ImageSet* unlit, cv::Size faceSize, Lighting lighting,
                           int* relitCopies = nullptr) {
  // A non-null `unlit` is what asks for relit copies.
  const ImageSet relit = unlit ? relitTrainingSet(*unlit, faceSize, lighting) : ImageSet("none");
  // Counts what relighting added: 700 relit samples against 100 trained faces report 600. Without
  // `unlit` the caller's number stays untouched.
  if (unlit && relitCopies) *relitCopies = relit.nSamples - trained.nSamples;
  // The flag has to go with the set: it makes describeFaces record which rows are copies, and
  // calibration needs that to hold a photo out together with them.
  return trainCalibratedDescriptorRoute(describeFaces(unlit ? relit : trained, unlit != nullptr));
}

// Returns an error text, or "" once recognizer.route is set; on an error the recognizer keeps the
// route it had.
std::string train(RouteTraining& training) {
  TrainedRecognizer& recognizer = training.recognizer;
  if (recognizer.faceSize != kDescribedFace) return "Error: --features lbp-hog needs 40x40 faces";
  const ImageSet& set = *recognizer.trainingSet;
  if (set.nClasses < 2) return "Error: --features lbp-hog needs at least 2 people, found " + std::to_string(set.nClasses);
  // Its projection whitens the scatter within each person, which one face a person leaves empty.
  if (set.nSamples <= set.nClasses) {
    // Five people with five faces stop here; a sixth face means that someone has two.
    return "Error: --features lbp-hog needs 2 faces or more of someone, found one face a person (give more, or "
           "--features embedding, which names from one face a person)";
  }
  DescriptorRoute state =
      trainState(*recognizer.trainingSet, training.unlit, recognizer.faceSize, training.lighting);
  recognizer.route = lbpHogRouteOf(state, recognizer.faceSize);
  return "";
}

// Its nearest person mean, then with its stranger rule at the threshold from
// the training faces alone; the curve of its score.
std::string evaluate(const RouteEvalInput& input, RouteEvalOutput& output) {
  // Shared, because the functions stored in `output` are called after this one returns and each
  // must keep the route alive.
  auto route = std::make_shared<DescriptorRoute>(
      trainState(*input.trained.trainingSet, input.unlit, input.trained.faceSize, input.lighting, &output.relitCopies));
  output.threshold = route->threshold;
  auto named = [route](bool reject) {
    return [route, reject](const EvalFace& face) {
      return nameByDescriptor(*route, sampleDescriptor(face.sample), reject).name;
    };
  };
  output.rows.push_back({"lbp-hog nearest mean", -1, named(false)});
  // When calibration found no threshold this is -1, and the row gives the same names as the one
  // above.
  output.rows.push_back({"lbp-hog nearest mean, reject auto", route->threshold, named(true)});
  // Rejection is off here, so every face reports its nearest person with its score, and a cut at
  // any threshold can be applied to them afterwards.
  output.curves.push_back({"lbp-hog nearest mean", route->threshold, [route](const EvalFace& face) {
                             const DescriptorAnswer answer = nameByDescriptor(*route, sampleDescriptor(face.sample), false);
                             return std::make_pair(answer.name, answer.score);
                           }});
  return "";
}

}  // namespace

std::shared_ptr<NamingRoute> lbpHogRouteOf(const DescriptorRoute& state, cv::Size faceSize) {
  return std::make_shared<LbpHogRoute>(state, faceSize);
}

// Null when the recognizer has no route or one of another kind. The pointer leads into the route,
// so it is valid only as long as that route lives.
const DescriptorRoute* descriptorStateOf(const TrainedRecognizer& recognizer) {
  const auto* route = dynamic_cast<const LbpHogRoute*>(recognizer.route.get());
  return route ? &route->state() : nullptr;
}

// Built on the first call and kept for the rest of the run, so the reference stays valid; every
// LbpHogRoute passes this same entry to its base.
const RouteEntry& lbpHogRouteEntry() {
  static const RouteEntry entry = [] {
    RouteEntry lbpHog;
    lbpHog.name = "lbp-hog";
    lbpHog.honours.lighting = true;
    lbpHog.honours.augmentLight = true;
    lbpHog.standsAlone = true;
    lbpHog.train = train;
    lbpHog.read = readSection;
    lbpHog.faceSizeError = [](cv::Size faceSize) {
      if (faceSize == kDescribedFace) return std::string();
      return "--features lbp-hog needs 40x40 faces, found " + std::to_string(faceSize.width) + "x" +
             std::to_string(faceSize.height);
    };
    lbpHog.evaluate = evaluate;
    return lbpHog;
  }();
  return entry;
}
