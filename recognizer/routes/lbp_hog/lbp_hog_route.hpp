// The lbp-hog route, --features lbp-hog: a face described by its texture and
// edges (face_descriptor), projected and named by the nearest person mean
// (descriptor_route), a stranger answered "none" when its nearest person is
// hardly nearer than the second ("nearest-ratio"). A track is named once from
// its faces' mean distances to every person. It trains on the lit crops (or on
// relit copies of them, --augment-light), without the designed route's
// projection and machines unless --also-designed asks for them, and keeps its
// section, descriptorRoute, after the settings.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recognizer/naming/naming_route.hpp"
#include "recognizer/routes/lbp_hog/descriptor_model.hpp"

// The stored name of the route's stranger rule (nearest person's distance over
// the second's).
constexpr const char* kDescriptorRejection = "nearest-ratio";

// A face's evidence for its track: its distance to each person's mean, in the
// route's person order.
struct DistanceEvidence : FaceEvidence {
  std::vector<double> distances;
};

// A track named once from its faces' mean distance to each person: the
// nearest person by mean distance, "none" when that mean over the second
// nearest mean is above `threshold` (< 0: never); the score is that ratio.
class DistancePool : public TrackPool {
 public:
  DistancePool(std::vector<std::string> labels, double threshold) : labels_(std::move(labels)), threshold_(threshold) {}
  void add(const FaceEvidence& evidence) override;
  PooledName decide() const override;

 private:
  std::vector<std::string> labels_;
  double threshold_;
  std::vector<double> sums_;
  long long faces_ = 0;
};

// The registry's entry: "lbp-hog".
const RouteEntry& lbpHogRouteEntry();

// The route over a trained descriptor state, for faces of `faceSize`.
std::shared_ptr<NamingRoute> lbpHogRouteOf(const DescriptorRoute& state, cv::Size faceSize);

// The descriptor state of a recognizer named by this route, else null.
const DescriptorRoute* descriptorStateOf(const TrainedRecognizer& recognizer);

// The settings' rejection of the route: off (a negative threshold), or its
// rule at `threshold`.
void storeDescriptorRejection(RecognizerSettings& settings, double threshold);
