// A trained recognizer as the tool layer hands it around: the designed route's
// training set (carrying the projection, setMean and Wopt) and the two
// classifiers built over it, the size of the faces it was trained on, the
// settings of the options that change how it names a face, and the naming
// route that names them (naming_route.hpp). Trained by the training room, or
// loaded from a saved model (model_file.hpp). The designed parts are shared, so
// that the designed route holds them as long as anyone names with them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "common/alignment/face_alignment.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/core/svm_classifier.hpp"

class NamingRoute;

// Options that travel with a model, so that a loaded model names faces as the
// saved one did. Every setting is listed once in forEachSetting, which the model
// file walks to write and to read them: a new setting is a field here and a line
// there (a std::string or a double); a file saved before it existed loads with
// the field's default.
struct RecognizerSettings {
  std::string lighting = "none";      // lighting method applied to each face
  std::string rejectionRule = "off";  // how a stranger is answered "none"
  double rejectionThreshold = 0;      // the rejection rule's threshold
  std::string cut = "marked";         // how each video face is cut (face_cut.hpp)
  std::string features = "pixels";    // the naming route, by its --features name (routes.hpp)
  std::string resize = "cubic";       // how each video face is brought to 40 x 40 (face_cut.hpp)
  std::string align = "none";         // none, or the eye alignment of every face (face_alignment.hpp)
  std::string augmentLight = "off";   // on: trained on relit copies of its faces too (relit_faces.hpp)
  std::string designedRoute = "trained";  // untrained: too few faces for the projection and the machines;
                                          // only with a route that names alone
  std::string detector = "haar";      // the face detector that cut the training faces (detectors.hpp)
  double trackRejectionThreshold = -1;  // a pooled track's own threshold (--reject auto); < 0: the faces'
};

// Calls visit(key, field) for every setting; `Settings` may be const. The
// settings of forEachNoteSetting come after them.
template <typename Settings, typename Visit>
void forEachSetting(Settings& settings, Visit visit) {
  visit("lighting", settings.lighting);
  visit("rejectionRule", settings.rejectionRule);
  visit("rejectionThreshold", settings.rejectionThreshold);
  visit("cut", settings.cut);
  visit("features", settings.features);
  visit("resize", settings.resize);
  visit("align", settings.align);
  visit("augmentLight", settings.augmentLight);
  visit("designedRoute", settings.designedRoute);
}

// Settings written only when they differ from their default, so that the
// models of the designed run stay as they were: visit(key, field, default).
template <typename Settings, typename Visit>
void forEachNoteSetting(Settings& settings, Visit visit) {
  visit("detector", settings.detector, RecognizerSettings().detector);
  visit("trackRejectionThreshold", settings.trackRejectionThreshold, RecognizerSettings().trackRejectionThreshold);
}

// The settings a model keeps that training options set: with --model, the
// option is a usage error, as the model keeps its own ("a model keeps the
// WORDS it was trained with").
struct KeptSetting {
  const char* option;  // "--lighting"
  const char* words;   // "lighting"
};
inline const std::vector<KeptSetting>& settingsKeptByAModel() {
  static const std::vector<KeptSetting> kept = {
      {"--lighting", "lighting"}, {"--cut", "cut"}, {"--features", "features"},
      {"--resize", "resize"},     {"--align", "alignment"}, {"--detector", "detector"},
  };
  return kept;
}

// With settings.designedRoute untrained, svmClassifier and nnClassifier are
// null, and so is trainingSet in a loaded model (a trained one keeps its faces).
struct TrainedRecognizer {
  std::shared_ptr<ImageSet> trainingSet;
  std::shared_ptr<SVMOneVsOneClassifier> svmClassifier;
  std::shared_ptr<NNClassifier> nnClassifier;
  cv::Size faceSize{kCropSize, kCropSize};  // of the training faces: width x height is the pixel count d
  RecognizerSettings settings;
  std::shared_ptr<NamingRoute> route;              // names the faces; null until trained or loaded
  std::shared_ptr<const LandmarkAligner> aligner;  // loaded by training with --align, else null
};

// Both classifiers trained over `trainingSet`, whose set average and Wopt are
// computed already; prints what the training prints ("error" per failed machine).
TrainedRecognizer trainRecognizer(std::unique_ptr<ImageSet> trainingSet, double threshold);

// The people the recognizer names, in class order (its route's; the vote's
// labels before a route is set).
const std::vector<std::string>& namedPeople(const TrainedRecognizer& recognizer);
