// A trained recognizer as the tool layer hands it around: the training set that
// carries the projection (setMean, Wopt) and the two classifiers built over it,
// the size of the faces it was trained on, and the settings of the options that
// change how it names a face. Trained from a list, or loaded from a saved model
// (model_file.hpp); either way the classifiers point into `trainingSet`, so the
// three live and die together.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

#include "common/alignment/face_alignment.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/training/descriptor_model.hpp"
#include "recognizer/training/embedding_model.hpp"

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
  std::string features = "pixels";    // pixels: the designed route; lbp-hog: the descriptor route's;
                                      // embedding: the embedding route's
  std::string resize = "cubic";       // how each video face is brought to 40 x 40 (face_cut.hpp)
  std::string align = "none";         // none, or the eye alignment of every face (face_alignment.hpp)
  std::string augmentLight = "off";   // on: trained on relit copies of its faces too (relit_faces.hpp)
  std::string designedRoute = "trained";  // untrained: too few faces for the projection and the machines;
                                          // only with features embedding, which then names alone
};

// Calls visit(key, field) for every setting; `Settings` may be const.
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

// With settings.designedRoute untrained, svmClassifier and nnClassifier are
// null, and so is trainingSet in a loaded model (a trained one keeps its faces).
struct TrainedRecognizer {
  std::unique_ptr<ImageSet> trainingSet;
  std::unique_ptr<SVMOneVsOneClassifier> svmClassifier;
  std::unique_ptr<NNClassifier> nnClassifier;
  cv::Size faceSize{kCropSize, kCropSize};  // of the training faces: width x height is the pixel count d
  RecognizerSettings settings;
  std::shared_ptr<const DescriptorRoute> descriptorRoute;  // with features lbp-hog, else null
  std::shared_ptr<const LandmarkAligner> aligner;  // loaded by training with --align, else null
  std::shared_ptr<const EmbeddingRoute> embeddingRoute;    // with features embedding, else null
};

// Both classifiers trained over `trainingSet`, whose set average and Wopt are
// computed already; prints what the training prints ("error" per failed machine).
TrainedRecognizer trainRecognizer(std::unique_ptr<ImageSet> trainingSet, double threshold);
