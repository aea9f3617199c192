// Naming faces in a test as lorvex names them: a recognizer set to name
// (prepareToName, as the program does once it is trained or loaded), its
// route's namer asked about crops or frames, and a route that names nothing for
// the stages that only follow names the faces already carry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/face_detector.hpp"
#include "recognizer/naming/naming_route.hpp"
#include "recognizer/routes/routes.hpp"
#include "recognizer/video/frame_search.hpp"

// "" with the recognizer's route ready, or the error prepareToName gives.
inline std::string readyToName(TrainedRecognizer& recognizer, FaceCutting* cutting = nullptr) {
  FaceCutting read;
  std::string error = prepareToName(recognizer, read);
  if (cutting) *cutting = read;
  return error;
}

// The route's verdict for each crop, one namer for all of them.
inline std::vector<NamedFace> namedCrops(const TrainedRecognizer& recognizer, const std::vector<cv::Mat>& crops,
                                         const NamerSettings& settings = NamerSettings()) {
  return recognizer.route->namer(settings)->nameFaces(crops);
}

inline FaceVerdict nameCrop(const TrainedRecognizer& recognizer, const cv::Mat& crop,
                            const NamerSettings& settings = NamerSettings()) {
  return namedCrops(recognizer, {crop}, settings).front().verdict;
}

// A route for stages that never ask a route (faces named by their own answers).
inline const NamingRoute& routeThatNamesNothing() {
  class Nothing : public NamingRoute {
   public:
    Nothing() : NamingRoute(designedNamingRoute()) {}
    const std::vector<std::string>& people() const override { return people_; }
    std::string chooseStrangerRule(const RejectRequest&, RecognizerSettings&, std::FILE*) const override { return ""; }
    std::string useSettings(const RecognizerSettings&) override { return ""; }
    std::unique_ptr<FaceNamer> namer(const NamerSettings&) const override { return nullptr; }
    std::unique_ptr<TrackPool> trackPool() const override { return nullptr; }
    void write(cv::FileStorage&) const override {}

   private:
    std::vector<std::string> people_;
  };
  static Nothing nothing;
  return nothing;
}
