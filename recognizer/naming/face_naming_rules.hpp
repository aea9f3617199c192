// How a trained recognizer names a crop beyond the designed vote: the lighting
// its faces were cleaned with, and the rule that answers a stranger "none".
// Both travel in the recognizer's settings (so a saved model keeps them); the
// rules are the typed form of those settings, read once per run.
//
// Ensures: with lighting "none" and rejection "off" (the settings' defaults)
// nameFaceWith gives nameFace's verdict for every crop (name, votes, nearest
// distance, vote and runner-up), with the default rule's score added; the
// bounded vote gives the same verdict as the full one.
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/naming/descriptor_route.hpp"
#include "recognizer/naming/embedding_route.hpp"
#include "recognizer/naming/face_naming.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/naming/stranger_rejection.hpp"
#include "recognizer/training/face_cut.hpp"
#include "recognizer/training/trained_recognizer.hpp"

struct FaceNamingRules {
  Lighting lighting = Lighting::none;
  RejectionSetting rejection;        // off unless the settings name a rule
  RejectionReferences references;    // what the rejection rule measures against
  VoteSearch vote = VoteSearch::full;  // bounded: the same verdict from fewer machines
  FaceCut cut = FaceCut::marked;      // how the video's faces are cut
  Features features = Features::pixels;  // lbp-hog: the descriptor route names every face
  double descriptorThreshold = -1;       // lbp-hog: its stranger threshold; < 0: none
  FaceResize resize = FaceResize::cubic;  // how the video's faces are brought to 40 x 40
  FaceAlign align = FaceAlign::none;      // landmarks: every video face aligned by its eyes
  std::shared_ptr<const LandmarkAligner> aligner;  // with an alignment: the one that cuts every face
  // embedding: the installed weights (checked against the model's), from which
  // every frame worker builds its own network, and the stranger threshold (< 0: none).
  std::shared_ptr<const EmbeddingWeights> embeddingWeights;
  double embeddingThreshold = -1;
};

// The stored name of the descriptor route's stranger rule (nearest person's
// distance over the second's).
constexpr const char* kDescriptorRejection = "nearest-ratio";

// The settings' rejection of a descriptor route: off (a negative threshold), or
// its rule at `threshold`.
void storeDescriptorRejection(RecognizerSettings& settings, double threshold);

// The settings' rejection as they are stored: "off", or a rule and its threshold.
void storeRejection(RecognizerSettings& settings, const RejectionSetting& rejection);

// Reads the recognizer's settings; "" or an error line (a setting no version of
// lorvex writes, or a rule a saved model cannot measure). An alignment takes the
// recognizer's aligner, or loads the landmark model when it has none (a model
// read from a file), so a model aligns every face it names as it was trained.
std::string faceNamingRules(const TrainedRecognizer& recognizer, FaceNamingRules& rules);

// The embedding route's verdict for a face's embedding (1 x 128): the nearest
// person mean, "none" beyond the rules' threshold; the runner-up is the
// second-nearest person, the score the distance.
FaceVerdict nameEmbeddedFace(const TrainedRecognizer& recognizer, const FaceNamingRules& rules,
                             const cv::Mat& embedding);

// `crop`: a face crop as the detector cuts it (8-bit BGR); any other is "none".
// With the embedding features every crop is "none": those faces are cut from
// the frame and named by nameEmbeddedFace (video/embedded_search.hpp).
FaceVerdict nameFaceWith(const TrainedRecognizer& recognizer, const FaceNamingRules& rules,
                                const cv::Mat& crop);
