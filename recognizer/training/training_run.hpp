// The run's training, as lorvex's phases go: the lists opened (or a folder of
// photos found), the training faces read once (the 40 x 40 crops, and the
// network's squares when the route asks for them), the designed set average,
// projection and pairwise machines unless the route stands alone (lbp-hog and
// embedding, unless --also-designed) or names alone on a set too small for
// them, the route's own training, its stranger rule from --reject;
// or a saved model loaded, --reject applied to it and people added to it
// (enrolment.hpp); then the model saved when asked. What the designed stages print goes to standard output as
// designed; with any option, what a user can act on goes to standard error.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/face_detector.hpp"
#include "common/progress.hpp"
#include "recognizer/faces/face_cut.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/naming/naming_route.hpp"
#include "recognizer/naming/reject_request.hpp"
#include "recognizer/naming/trained_recognizer.hpp"

// What the training takes from the command line; the defaults are the design.
struct TrainingRequest {
  std::string trainingList;  // "label path" per line, or a folder of photos
  std::string testList;      // must open before training; "" when none is needed
  std::string model;         // a saved model, loaded instead of training
  std::string saveModel;     // where to save the model; "" for nowhere
  bool force = false;        // replace what is under saveModel, and a folder of faces under saveCrops
  const RouteEntry* route = nullptr;  // the route to train (null: the designed one)
  bool routeGiven = false;            // --features was given; else a folder of photos picks the route
  bool alsoDesigned = false;          // a route that stands alone trains over the designed route too
  RouteHonours asked;                 // the shared options given, which the route must use
  Lighting lighting = Lighting::none;
  RejectRequest reject;
  bool augmentLight = false;
  bool smallCopies = false;  // --small-copies
  FaceCut cut = FaceCut::marked;
  bool cutGiven = false;  // else clean for a folder of photos, marked for a list
  FaceResize resize = FaceResize::cubic;
  FaceAlign align = FaceAlign::none;
  std::string saveCrops;        // where to write the faces cut from the photos
  bool largestFace = false;     // a photo of several faces trains its largest (else it is skipped)
  bool recursive = false;       // the folders in a person's folder hold that person's photos too
  bool allowUntrained = false;  // train although some people have too few faces
  int threads = 1;
  bool optionsGiven = false;    // any argument: checks and explanations beyond the design
  const DetectorEntry* detector = nullptr;  // what finds the faces of photos (null: the designed one)
  std::string detectorFile;                 // its file ("" for its own)
  std::string weightsFolder;  // where the face network's weights are looked for too ("" none)
  // People added to a loaded model without the others' faces: NAME=DIR (a
  // folder of one person's photos) or DIR (a folder of person folders).
  std::vector<std::string> addPeople;
  // Strangers of a result folder's gallery named: their tracked faces train them.
  std::vector<std::pair<int, std::string>> nameStrangers;
  std::string galleryDir;  // the folder holding that gallery
};

// A saved model, or one trained as above; then saved when asked. "" or the
// error line (with any option, on standard error; else as designed).
std::string trainedRecognizer(const TrainingRequest& request, ProgressReport& progress, TrainedRecognizer& recognizer);
