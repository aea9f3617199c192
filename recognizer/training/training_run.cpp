#include "recognizer/training/training_run.hpp"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/detectors/detectors.hpp"
#include "common/printable_text.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/training_list.hpp"
#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/faces/crop_folder.hpp"
#include "recognizer/faces/kept_list_images.hpp"
#include "recognizer/faces/photo_folder.hpp"
#include "recognizer/model_fields/stored_text.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "recognizer/routes/designed/designed_training.hpp"
#include "recognizer/routes/designed/faces_needed.hpp"
#include "recognizer/routes/routes.hpp"
#include "recognizer/training/enrolment.hpp"

namespace {

const RouteEntry& routeOf(const TrainingRequest& request) {
  return request.route ? *request.route : designedNamingRoute();
}

// The route trains without the designed projection and machines: it stands
// alone, and --also-designed did not ask for them.
bool standsAlone(const TrainingRequest& request) { return routeOf(request).standsAlone && !request.alsoDesigned; }

const DetectorEntry& detectorOf(const TrainingRequest& request) {
  return request.detector ? *request.detector : designedDetector();
}

// A list image larger than a face is most likely a photo: the error says what takes photos.
TrainingImageCheck withPhotoFolderHint(TrainingImageCheck check) {
  return [check](const cv::Mat& image) {
    std::string refused = check(image);
    if (refused.empty() || (image.cols <= kCropSize && image.rows <= kCropSize)) return refused;
    return refused + "; for photos of any size give --training a folder, one folder per person";
  };
}

// Why lorvex names no person `label`, or "": control bytes (lorvex prints its
// labels) and "none" (the answer for a face of no known person, which such a
// person could never be told from).
std::string refusedPersonLabel(const std::string& label) {
  std::string refused = labelWithoutControlBytes()(label);
  if (refused.empty() && label == "none") {
    refused = "is the answer for a face of no known person, which no person may be named (tessaly writes a tag "
              "\"None\" as none)";
  }
  return refused;
}

// With any option, labels (of a list, a person's folder or a harvest's
// manifest) are refused on their line before training as refusedPersonLabel
// says, and, when the model is to be saved, a label too long for the model
// file. The designed run keeps its designed list reading.
TrainingLabelCheck lorvexLabelCheck(const TrainingRequest& request) {
  if (!request.optionsGiven) return {};
  bool saved = !request.saveModel.empty();
  return [saved](const std::string& label) {
    std::string refused = refusedPersonLabel(label);
    if (!refused.empty() || !saved) return refused;
    std::size_t stored = storedText(label).size();
    if (stored <= kLongestStoredText) return std::string();
    return "is too long to save: " + std::to_string(label.size()) + " bytes, " + std::to_string(stored) +
           " in the model file (a byte outside printable ASCII and UTF-8 letters takes 3), at most " +
           std::to_string(kLongestStoredText);
  };
}

// Opening the lists, then reading the training list: "" with the set filled,
// or the error line. `squares`: the network's squares of the list's crops too.
// A route that may name alone leaves the set's limits to readAnyTrainingSet.
std::string readTrainingSet(const TrainingRequest& request, ImageSet& trainingSet, NetworkSquares* squares) {
  std::ifstream labeledFacesFile(request.trainingList);
  std::ifstream labeledTestFile;
  if (!request.testList.empty()) labeledTestFile.open(request.testList);
  if (!labeledFacesFile.is_open()) return "Error: unable to open " + request.trainingList + " ";
  if (!request.testList.empty() && !labeledTestFile.is_open()) return "Error: unable to open " + request.testList + " ";
  TrainingImageCheck check = exactImageSize(cv::Size(kCropSize, kCropSize), "the size of the crops lorvex names");
  if (request.optionsGiven) check = withPhotoFolderHint(check);
  TrainingLabelCheck labelCheck = lorvexLabelCheck(request);
  KeptListImages kept;
  if (squares) keepListImages(kept, check, labelCheck);
  std::string error = readTrainingList(labeledFacesFile, request.trainingList, trainingSet, check, nullptr, labelCheck);
  if (squares) {
    squares->fromCrops = true;
    squares->labels = kept.labels;
    for (const cv::Mat& crop : kept.images) squares->squares.push_back(cutEmbeddingFaceOfCrop(crop));
  }
  if (error.empty() && !routeOf(request).namesAlone && !standsAlone(request)) error = checkSetLimits(trainingSet);
  return error;
}

// A folder of photos (or a harvest folder): every person's faces found and cut,
// each person's counts on standard error, the faces saved when asked. The set's
// limits are checked with the faces per person (checkFacesPerPerson).
std::string readPhotoSet(const TrainingRequest& request, FaceCut cut, const LandmarkAligner* aligner,
                         ImageSet& trainingSet, std::vector<PersonFaces>& people, NetworkSquares* squares) {
  const DetectorEntry& entry = detectorOf(request);
  PreparedDetector prepared = entry.prepare(request.detectorFile);
  if (!prepared.make) return "Error: " + loadFailure(entry, prepared);
  std::unique_ptr<FaceDetector> detector = prepared.make();
  PhotoFolder folder;
  const PhotoChoices choices{request.largestFace, request.recursive, true, squares != nullptr,
                             lorvexLabelCheck(request)};
  std::string error = readPhotoFolder(request.trainingList, *detector, cut, folder, stderr, request.resize, aligner,
                                      request.align, choices);
  if (!error.empty()) return error;
  for (const PersonPhotos& person : folder.people) {
    std::fprintf(stderr, "%s\n", personPhotosLine(person).c_str());
    people.push_back({person.label, person.used});
  }
  if (!request.saveCrops.empty()) error = saveFaceCrops(request.saveCrops, folder, request.force);
  if (!error.empty()) return error;
  addPhotoFaces(folder, trainingSet);
  for (const PhotoFace& face : squares ? folder.faces : std::vector<PhotoFace>()) {
    squares->labels.push_back(face.label);
    squares->squares.push_back(face.embeddingFace);
  }
  if (trainingSet.nSamples == 0) return "Error: " + request.trainingList + ": no face found in any photo";
  return "";
}

// With any option: each person with too few faces on a line of standard error,
// and the run stops unless --allow-untrained; then the set's own limits.
std::string checkFacesPerPerson(const TrainingRequest& request, const std::vector<PersonFaces>& people,
                                const ImageSet& trainingSet) {
  std::vector<std::string> tooFew = tooFewFacesLines(people);
  for (const std::string& line : tooFew) std::fprintf(stderr, "%s\n", line.c_str());
  std::string error = checkSetLimits(trainingSet);
  // One face a person (one harvest of group photos gives that) can never train:
  // say what to give, as --allow-untrained cannot help there.
  if (!error.empty() && trainingSet.nClasses >= 2 && trainingSet.nSamples < 2 * trainingSet.nClasses - 1) {
    error += "; give each person 2 faces or more (10 or more to train every pairwise machine), or --features "
             "embedding, which names from one face a person";
  }
  if (error.empty() && !tooFew.empty() && !request.allowUntrained) {
    error = "Error: " + std::to_string(tooFew.size()) + (tooFew.size() == 1 ? " person has" : " people have") +
            " too few faces to train every pairwise machine (give more, --allow-untrained, or --features embedding, "
            "which names from one face a person)";
  }
  return error;
}

// Why the designed route cannot train on the set of `people` (one person, fewer
// than 2c - 1 faces, or a person with one face, whose machines cannot train),
// "" when it can or when the set holds nobody.
std::string designedRouteUnfit(const ImageSet& trainingSet, const std::vector<PersonFaces>& people) {
  const int c = trainingSet.nClasses, n = trainingSet.nSamples;
  if (c == 1) return "it needs at least 2 people, found 1";
  if (c < 2) return "";
  if (n < 2 * c - 1) {
    return "it needs at least 2c - 1 = " + std::to_string(2 * c - 1) + " faces for " + std::to_string(c) +
           " people, found " + std::to_string(n);
  }
  int alone = 0;
  std::string first;
  for (const PersonFaces& person : people) {
    if (person.faces >= 2) continue;
    if (alone++ == 0) first = person.label;
  }
  if (alone == 0) return "";
  return (alone == 1 ? printableText(first) + " has" : std::to_string(alone) + " people have") +
         " one face, and the pairwise machines need 2 or more of each person";
}

// The training set of a list (the designed reading) or of a folder of photos,
// checked; `cut` is how its faces were, and the video's faces will be, cut. A
// route that names alone may find the set too small for the designed route
// (`designedUnfit` says why), and then trains alone.
std::string readAnyTrainingSet(const TrainingRequest& request, ImageSet& trainingSet, FaceCut& cut,
                               const LandmarkAligner* aligner, NetworkSquares* squares, std::string& designedUnfit) {
  const bool photos = isPhotoFolder(request.trainingList);
  for (const auto& [asked, option] : {std::make_pair(!request.saveCrops.empty(), "--save-crops"),
                                      std::make_pair(request.largestFace, "--largest-face"),
                                      std::make_pair(request.recursive, "--recursive")}) {
    if (asked && !photos) {
      return std::string("Error: ") + option + " needs --training with a folder of photos, found " +
             request.trainingList;
    }
  }
  cut = request.cutGiven ? request.cut : photos ? FaceCut::clean : FaceCut::marked;
  std::vector<PersonFaces> people;
  std::string error = photos ? readPhotoSet(request, cut, aligner, trainingSet, people, squares)
                             : readTrainingSet(request, trainingSet, squares);
  if (!error.empty() || !request.optionsGiven || standsAlone(request)) return error;
  if (!photos) people = peopleOf(trainingSet);
  if (routeOf(request).namesAlone) designedUnfit = designedRouteUnfit(trainingSet, people);
  if (!designedUnfit.empty()) return "";
  return checkFacesPerPerson(request, people, trainingSet);
}

// --align landmarks: the aligner, loaded once for the training photos and the
// video; the faces must come from photos, where the eyes can be found.
std::string alignerForTraining(const TrainingRequest& request, std::shared_ptr<const LandmarkAligner>& aligner) {
  if (request.align == FaceAlign::none) return "";
  if (!isPhotoFolder(request.trainingList)) {
    return "Error: --align " + std::string(faceAlignName(request.align)) + " aligns faces cut from photos: give " +
           "--training a folder of photos, one folder per person (" + request.trainingList + " is a list of crops)";
  }
  return loadLandmarkAligner(aligner);
}

// How the faces were cut and found, into the settings a model keeps.
void keepCutting(const TrainingRequest& request, FaceCut cut, std::shared_ptr<const LandmarkAligner> aligner,
                 TrainedRecognizer& recognizer) {
  recognizer.settings.lighting = lightingName(request.lighting);
  recognizer.settings.cut = faceCutName(cut);
  recognizer.settings.resize = faceResizeName(request.resize);
  recognizer.settings.align = faceAlignName(request.align);
  recognizer.settings.detector = detectorOf(request).name;
  recognizer.aligner = std::move(aligner);
}

// The route over the trained recognizer, then its stranger rule.
std::string trainRoute(const TrainingRequest& request, TrainedRecognizer& recognizer, const ImageSet* unlit,
                       const NetworkSquares* squares) {
  const RouteEntry& route = routeOf(request);
  RouteTraining training{recognizer, unlit, squares, request.lighting, stderr, request.threads, request.smallCopies};
  std::string error = route.train(training);
  if (!error.empty()) return error;
  recognizer.settings.features = route.name;
  RejectRequest reject = request.reject;
  reject.trained = true;
  return recognizer.route->chooseStrangerRule(reject, recognizer.settings, stderr);
}

// A route that stands alone, or a set too small for the designed route with a
// route that names alone (`why` says why, on standard error): that route
// trained alone over the lit faces; the model keeps the faces (for the report)
// but no projection or machines, and the designed set average is not printed.
std::string trainRouteAlone(const TrainingRequest& request, std::unique_ptr<ImageSet> trainingSet, FaceCut cut,
                            std::shared_ptr<const LandmarkAligner> aligner, const NetworkSquares* squares,
                            const std::string& why, TrainedRecognizer& recognizer) {
  const std::string& name = routeOf(request).name;
  if (!why.empty()) {
    std::fprintf(stderr, "--features %s: the designed route is left untrained (%s); the %s route names alone\n",
                 name.c_str(), why.c_str(), name.c_str());
  }
  std::unique_ptr<ImageSet> unlit;
  if (request.augmentLight) unlit = std::make_unique<ImageSet>(*trainingSet);
  applyLighting(*trainingSet, cv::Size(kCropSize, kCropSize), request.lighting);
  recognizer = TrainedRecognizer();
  recognizer.trainingSet = std::move(trainingSet);
  keepCutting(request, cut, std::move(aligner), recognizer);
  recognizer.settings.designedRoute = "untrained";
  if (request.augmentLight) recognizer.settings.augmentLight = "on";
  return trainRoute(request, recognizer, unlit.get(), squares);
}

// The set average (of the cleaned faces), then training; with any option, why
// each "error" line. The lighting, the cut and the stranger rule go into the
// settings.
std::string trainFromFaces(const TrainingRequest& request, ProgressReport& progress, TrainedRecognizer& recognizer) {
  auto trainingSet = std::make_unique<ImageSet>("training");
  FaceCut cut = FaceCut::marked;
  std::shared_ptr<const LandmarkAligner> aligner;
  NetworkSquares squares;
  const bool wantsSquares = routeOf(request).networkSquares;
  std::string designedUnfit;
  std::string error = alignerForTraining(request, aligner);
  if (error.empty()) {
    error = readAnyTrainingSet(request, *trainingSet, cut, aligner.get(), wantsSquares ? &squares : nullptr,
                               designedUnfit);
  }
  if (!error.empty()) return error;
  if (!designedUnfit.empty() || standsAlone(request)) {
    return trainRouteAlone(request, std::move(trainingSet), cut, aligner, wantsSquares ? &squares : nullptr,
                           designedUnfit, recognizer);
  }
  std::unique_ptr<ImageSet> unlit;
  if (request.augmentLight) unlit = std::make_unique<ImageSet>(*trainingSet);
  applyLighting(*trainingSet, cv::Size(kCropSize, kCropSize), request.lighting);
  trainingSet->computeSetAverage();
  recognizer = trainRecognizer(std::move(trainingSet), progress, kDesignedNNThreshold, request.threads);
  if (request.optionsGiven) explainTrainingFailures(stderr, *recognizer.svmClassifier);
  keepCutting(request, cut, aligner, recognizer);
  if (request.augmentLight) recognizer.settings.augmentLight = "on";
  return trainRoute(request, recognizer, unlit.get(), wantsSquares ? &squares : nullptr);
}

// The shared options `asked` gives that `route` does not use, as "--a or --b";
// "" when it uses every one.
std::string unhonoured(const RouteEntry& route, const RouteHonours& asked) {
  std::string options;
  for (const auto& [given, used, option] : {std::make_tuple(asked.lighting, route.honours.lighting, "--lighting"),
                                            std::make_tuple(asked.fastVote, route.honours.fastVote, "--fast-vote"),
                                            std::make_tuple(asked.augmentLight, route.honours.augmentLight,
                                                            "--augment-light")}) {
    if (given && !used) options += (options.empty() ? "" : " or ") + std::string(option);
  }
  return options;
}

// With any option, a folder of photos and no --features: the route that names
// photos best where it can run here, with its calibrated stranger rule unless
// --reject is given; else the designed route, and one line says why and how to
// get the better one.
TrainingRequest withRouteForPhotos(const TrainingRequest& given) {
  TrainingRequest request = given;
  if (given.routeGiven || !given.optionsGiven || !isPhotoFolder(given.trainingList)) return request;
  for (const RouteEntry* route : namingRoutes()) {
    if (!route->forPhotos) continue;
    const std::string unused = unhonoured(*route, given.asked);
    if (!unused.empty()) {
      std::fprintf(stderr,
                   "lorvex: a folder of photos trains --features pixels here, as %s asks for it; without it it would "
                   "train --features %s, which names photos better\n",
                   unused.c_str(), route->name.c_str());
      return request;
    }
    const std::string why = route->unavailable ? route->unavailable() : "";
    if (!why.empty()) {
      std::fprintf(stderr, "lorvex: a folder of photos trains --features pixels here: --features %s, which names "
                           "photos better, cannot run: %s\n", route->name.c_str(), why.c_str());
      return request;
    }
    request.route = route;
    if (!request.reject.given) {
      request.reject.given = true;
      request.reject.automatic = true;
      request.reject.off = false;
    }
    return request;
  }
  return request;
}

// A model file is outside input as a list is (the format keeps any text):
// its people are held to what training accepts of a label.
std::string checkLoadedPeople(const TrainingRequest& request, const TrainedRecognizer& recognizer) {
  for (const std::string& label : namedPeople(recognizer)) {
    const std::string refused = refusedPersonLabel(label);
    if (!refused.empty()) {
      return "Error: " + printableText(request.model) + ": label \"" + printableText(labelShown(label)) + "\" " +
             refused;
    }
  }
  return "";
}

// --reject given with --model replaces the model's own rule, as its route says.
std::string rejectionOfLoadedModel(const TrainingRequest& request, TrainedRecognizer& recognizer) {
  if (!request.reject.given || !recognizer.route) return "";
  RejectRequest reject = request.reject;
  reject.trained = false;
  reject.model = request.model;
  return recognizer.route->chooseStrangerRule(reject, recognizer.settings, stderr);
}

}  // namespace

std::string trainedRecognizer(const TrainingRequest& given, ProgressReport& progress, TrainedRecognizer& recognizer) {
  const TrainingRequest request = given.model.empty() ? withRouteForPhotos(given) : given;
  std::string error = request.model.empty() ? trainFromFaces(request, progress, recognizer)
                                            : loadModel(request.model, recognizer, request.threads);
  if (error.empty() && !request.model.empty()) error = checkLoadedPeople(request, recognizer);
  if (error.empty() && !request.model.empty()) error = rejectionOfLoadedModel(request, recognizer);
  if (error.empty() && (!request.addPeople.empty() || !request.nameStrangers.empty())) {
    error = enrolPeople(request, recognizer);
  }
  if (error.empty() && !request.saveModel.empty()) {
    error = saveModel(request.saveModel, recognizer, request.threads, request.force);
  }
  return error;
}
