/*
 * Names faces by comparing their pixels with one mean row per person. Training or reading a model
 * section builds the Means and hands them to a PixelMeanRoute, whose stranger threshold stays off
 * until useSettings sets it. The route then gives out namers, which call back into its name
 * method, and track pools, which sum the distances carried as evidence. Single faces and whole
 * tracks end in the same nearestOf, so one threshold rule serves both. Namers and pools refer to
 * the route's own data, so the route must outlive them.
 */
#include "tests/extensions/pixel_mean_route/pixel_mean_route.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/model_fields/storage_fields.hpp"

namespace {

constexpr const char* kRule = "pixel-distance";

// Row p of rows belongs to people[p]; the distances, sums and verdict indices in this code rely on
// that shared order.
struct Means {
  std::vector<std::string> people;
  cv::Mat rows;  // one person's mean a row, CV_32F, pixels in [0, 1]
  double autoThreshold = -1;
};

std::vector<double> distancesTo(const Means& means, const cv::Mat& sample) {
  // Flattens the sample to one row of one channel, the shape of a mean row, so a 40 x 40 face
  // becomes 1 x 1600 and cv::norm can compare the two.
  cv::Mat face = unitFloat(sample).reshape(1, 1);
  std::vector<double> distances;
  for (int p = 0; p < means.rows.rows; p++) distances.push_back(cv::norm(face, means.rows.row(p)));
  return distances;
}

// The nearest person of `distances`, "none" beyond `threshold` (< 0: never).
FaceVerdict nearestOf(const Means& means, const std::vector<double>& distances, double threshold) {
  FaceVerdict verdict;
  std::vector<size_t> order(distances.size());
  for (size_t p = 0; p < order.size(); p++) order[p] = p;
  // Sorts indices rather than distances, so the people stay matched. Being stable, it gives a tie
  // to the person listed first: distances 5, 3, 3 give the order 1, 2, 0. At least one person is
  // needed, as order[0] is read unconditionally.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return distances[a] < distances[b]; });
  verdict.person = static_cast<int>(order[0]);
  verdict.voted = means.people[order[0]];
  if (order.size() > 1) verdict.runnerUp = means.people[order[1]];
  verdict.nearestDistance = distances[order[0]];
  verdict.score = distances[order[0]];
  // A distance equal to the threshold still gets the name. Only name turns to "none"; voted and
  // person keep the nearest person either way.
  verdict.name = threshold >= 0 && distances[order[0]] > threshold ? "none" : verdict.voted;
  if (threshold >= 0) verdict.threshold = threshold;
  return verdict;
}

struct DistanceToMeans : FaceEvidence {
  std::vector<double> distances;
};

// Keeps one running sum per person instead of the faces. The threshold is copied when the pool is
// made, so a later useSettings on the route does not reach it.
class MeanDistancePool : public TrackPool {
 public:
  MeanDistancePool(const Means& means, double threshold) : means_(means), threshold_(threshold) {}
  void add(const FaceEvidence& evidence) override {
    // The cast is unchecked: the evidence must come from this route's name method, called with
    // evidence on.
    const auto& face = static_cast<const DistanceToMeans&>(evidence);
    if (sums_.empty()) sums_.assign(face.distances.size(), 0);
    for (size_t p = 0; p < sums_.size(); p++) sums_[p] += face.distances[p];
    faces_++;
  }
  PooledName decide() const override {
    PooledName pooled;
    // A track with no faces gets the default PooledName, which also avoids dividing by zero below.
    if (faces_ == 0) return pooled;
    std::vector<double> mean;
    // Sums of 6 and 10 over 2 faces become 3 and 5, on the same scale as a single face's
    // distances, so the same threshold applies.
    for (double sum : sums_) mean.push_back(sum / faces_);
    FaceVerdict verdict = nearestOf(means_, mean, threshold_);
    pooled.name = verdict.name;
    pooled.score = verdict.score;
    return pooled;
  }

 private:
  const Means& means_;
  double threshold_;
  std::vector<double> sums_;
  int faces_ = 0;
};

class PixelMeanRoute;

class PixelMeanNamer : public FaceNamer {
 public:
  PixelMeanNamer(const PixelMeanRoute& route, bool evidence) : route_(route), evidence_(evidence) {}
  std::vector<NamedFace> nameFaces(const std::vector<cv::Mat>& crops) override;

 private:
  const PixelMeanRoute& route_;
  bool evidence_;
};

class PixelMeanRoute : public NamingRoute {
 public:
  PixelMeanRoute(Means means, cv::Size faceSize)
      : NamingRoute(pixelMeanRouteEntry()), means_(std::move(means)), faceSize_(faceSize) {}

  const std::vector<std::string>& people() const override { return means_.people; }

  std::string chooseStrangerRule(const RejectRequest& request, RecognizerSettings& settings,
                                 std::FILE*) const override {
    if (!request.trained && !request.given) return "";
    // Automatic wins over off, and off over a given number; -1 stands for no rejection. The choice
    // goes only into settings, and the route itself changes when useSettings reads them back.
    double threshold = request.automatic ? means_.autoThreshold : request.off ? -1 : request.threshold;
    settings.rejectionRule = threshold >= 0 ? kRule : "off";
    settings.rejectionThreshold = threshold >= 0 ? threshold : 0;
    return "";
  }

  std::string useSettings(const RecognizerSettings& settings) override {
    parseLighting(settings.lighting, lighting_);
    // Reset first, so that "off" clears a threshold set by an earlier call.
    threshold_ = -1;
    if (settings.rejectionRule == kRule) threshold_ = settings.rejectionThreshold;
    else if (settings.rejectionRule != "off") return "the rejection rule \"" + settings.rejectionRule + "\" is not pixel-mean's";
    return "";
  }

  std::unique_ptr<FaceNamer> namer(const NamerSettings& settings) const override {
    return std::make_unique<PixelMeanNamer>(*this, settings.evidence);
  }

  std::unique_ptr<TrackPool> trackPool() const override { return std::make_unique<MeanDistancePool>(means_, threshold_); }

  void write(cv::FileStorage& fs) const override {
    fs << "pixelMeanRoute" << "{" << "autoThreshold" << means_.autoThreshold << "means" << means_.rows << "}";
  }

  NamedFace name(const cv::Mat& crop, bool withEvidence) const {
    NamedFace named;
    // A crop that fails the check yields an empty NamedFace instead of being skipped, so nameFaces
    // still returns one result per crop, in order.
    if (!isFaceCrop(crop, faceSize_.area())) return named;
    auto evidence = std::make_shared<DistanceToMeans>();
    evidence->distances = distancesTo(means_, litFaceSample(crop, lighting_));
    named.verdict = nearestOf(means_, evidence->distances, threshold_);
    if (withEvidence) named.evidence = evidence;
    return named;
  }

 private:
  Means means_;
  cv::Size faceSize_;
  Lighting lighting_ = Lighting::none;
  double threshold_ = -1;
};

std::vector<NamedFace> PixelMeanNamer::nameFaces(const std::vector<cv::Mat>& crops) {
  std::vector<NamedFace> named;
  for (const cv::Mat& crop : crops) named.push_back(route_.name(crop, evidence_));
  return named;
}

// Each person's mean over the lit training faces; the auto threshold the
// farthest training face from its own mean.
std::string train(RouteTraining& training) {
  const ImageSet& set = *training.recognizer.trainingSet;
  Means means;
  for (const ImageClass& person : set.imageClasses) {
    cv::Mat sum = cv::Mat::zeros(1, training.recognizer.faceSize.area(), CV_32F);
    for (const cv::Mat& sample : person.samples) sum += unitFloat(sample).reshape(1, 1);
    means.people.push_back(person.className);
    means.rows.push_back(cv::Mat(sum / static_cast<float>(person.samples.size())));
  }
  for (size_t p = 0; p < set.imageClasses.size(); p++) {
    for (const cv::Mat& sample : set.imageClasses[p].samples) {
      // Only the distance to the sample's own person counts. Starting from -1, own distances of 2,
      // 7 and 4 leave 7, so with this threshold the farthest training face is still accepted.
      means.autoThreshold = std::max(means.autoThreshold, distancesTo(means, sample)[p]);
    }
  }
  training.recognizer.route = std::make_shared<PixelMeanRoute>(means, training.recognizer.faceSize);
  return "";
}

std::string read(const RouteSection& section, std::shared_ptr<NamingRoute>& route) {
  const cv::FileNode node = section.root["pixelMeanRoute"];
  if (!node.isMap()) return "settings.features is pixel-mean, but pixelMeanRoute is missing";
  Means means;
  means.people = section.people;
  std::string error = readNumber(node["autoThreshold"], "pixelMeanRoute.autoThreshold", means.autoThreshold);
  if (error.empty()) error = readMatrix(node["means"], "pixelMeanRoute.means", means.rows);
  const cv::Size face = section.recognizer.faceSize;
  // Three people with 40 x 40 faces need a 3 x 1600 matrix; any other shape would break the
  // pairing of rows with people or the comparison with a flattened face.
  if (error.empty() && (means.rows.rows != static_cast<int>(means.people.size()) || means.rows.cols != face.area())) {
    error = "pixelMeanRoute.means is " + sizeText(means.rows.rows, means.rows.cols) + ", expected " +
            sizeText(static_cast<long long>(means.people.size()), face.area());
  }
  // The caller's route is set only when every check has passed; on an error it is left untouched.
  if (error.empty()) route = std::make_shared<PixelMeanRoute>(means, face);
  return error;
}

}  // namespace

const RouteEntry& pixelMeanRouteEntry() {
  static const RouteEntry entry = [] {
    RouteEntry pixelMean;
    pixelMean.name = "pixel-mean";
    pixelMean.honours.lighting = true;
    pixelMean.train = train;
    pixelMean.read = read;
    return pixelMean;
  }();
  return entry;
}
