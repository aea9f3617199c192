/*
 * Turns photo folders and gallery strangers into one list of people and has the loaded model's
 * route build a new route from it. Photos end up as images in `squares`, a stranger's stored looks
 * as rows of `described`, and every name passes checkName before its person joins the list. Errors
 * travel as strings, "" meaning success, and the first one ends the work. The caller's recognizer
 * is assigned only as the last step, once the new route exists.
 */
#include "recognizer/training/enrolment.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "common/detectors/detectors.hpp"
#include "common/printable_text.hpp"
#include "recognizer/core/training_list.hpp"
#include "recognizer/faces/photo_folder.hpp"
#include "recognizer/model_fields/stored_text.hpp"
#include "recognizer/routes/routes.hpp"
#include "recognizer/strangers/gallery.hpp"

namespace fs = std::filesystem;

namespace {

// A name the model can keep and the outputs can show: no control bytes, not
// too long for the model file, and no stranger's id.
std::string checkName(const std::string& option, const std::string& name) {
  // `refused` holds the reason, and each later test runs only while it is empty, so the first
  // reason found is the one reported.
  std::string refused = labelWithoutControlBytes()(name);
  // The stored form is measured, not the name as typed, since that is what has to fit the model
  // file.
  if (refused.empty() && storedText(name).size() > kLongestStoredText) refused = "is too long to save";
  // Refuses the prefix followed by digits alone: "stranger-12" is refused, "stranger-12b" passes.
  // The size test is needed because the digit search also finds nothing in a bare "stranger-",
  // which passes.
  if (refused.empty() && name.rfind("stranger-", 0) == 0 &&
      name.find_first_not_of("0123456789", 9) == std::string::npos && name.size() > 9) {
    refused = "is how the outputs show a stranger's id";
  }
  if (refused.empty() && name == "none") refused = "is the answer for nobody";
  return refused.empty() ? "" : "Error: " + option + ": the name \"" + printableText(name) + "\" " + refused;
}

// The regular files of `dir` that are not hidden, in byte order of their names.
std::string photosIn(const std::string& dir, std::vector<std::string>& photos) {
  std::error_code failed;
  fs::directory_iterator it(dir, failed), end;
  if (failed) return "Error: --add-person: " + printableText(dir) + ": cannot read the folder: " + failed.message();
  for (; it != end; it.increment(failed)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.' && it->is_regular_file(failed)) photos.push_back(dir + "/" + name);
  }
  // A failed increment turns the iterator into the end one, so the loop stops as if it were done;
  // without this second check a partly read folder would pass as a whole one.
  if (failed) return "Error: --add-person: " + printableText(dir) + ": cannot read the folder: " + failed.message();
  // Directory iteration has no fixed order; sorting makes the order of a person's squares
  // repeatable. All paths share the prefix `dir`, so this sorts by file name.
  std::sort(photos.begin(), photos.end());
  return "";
}

// `detector` is borrowed: the caller keeps it alive for as long as photos are cut.
struct PhotoCutting {
  FaceDetector* detector;
  FaceCutting cutting;
  bool largestFace;
};

// One person's photos into the network's squares; the photos without a face
// are said on standard error and skipped.
std::string squaresOfPhotos(const std::string& name, const std::vector<std::string>& photos, const PhotoCutting& cut,
                            Enrolment& person) {
  person.name = name;
  for (const std::string& photo : photos) {
    cv::Mat face, square;
    // An empty `why` means the face was cut. Only `square` is kept. Both images are declared
    // inside the loop because copying a cv::Mat shares its pixels: one reused across photos could
    // overwrite squares already pushed.
    std::string why = cutPhotoFace(photo, *cut.detector, FaceCut::clean, cut.cutting.resize, face, stderr,
                                   cut.cutting.aligner.get(), cut.cutting.align, &square, cut.largestFace);
    if (!why.empty()) {
      std::fprintf(stderr, "%s: %s, skipped\n", printableText(photo).c_str(), why.c_str());
      continue;
    }
    person.squares.push_back(square);
  }
  if (person.squares.empty()) {
    return "Error: --add-person: no face found in any photo of " + printableText(name) + " (" +
           std::to_string(photos.size()) + " files)";
  }
  return "";
}

// Reads one --add-person value. NAME=DIR is tried first, split at the first '=', and holds only if
// the part after it is a photo folder. Otherwise the whole text is taken as a folder of person
// folders, so a path such as "sets/a=b" still works when "b" is no folder. People are appended to
// `people`, which may already hold those of earlier values.
std::string peopleToAdd(const std::string& added, const PhotoCutting& cut, std::vector<Enrolment>& people) {
  const std::string::size_type equals = added.find('=');
  if (equals != std::string::npos && isPhotoFolder(added.substr(equals + 1))) {
    const std::string name = added.substr(0, equals), dir = added.substr(equals + 1);
    std::string error = checkName("--add-person", name);
    std::vector<std::string> photos;
    if (error.empty()) error = photosIn(dir, photos);
    Enrolment person;
    if (error.empty()) error = squaresOfPhotos(name, photos, cut, person);
    if (error.empty()) people.push_back(person);
    return error;
  }
  if (!isPhotoFolder(added)) {
    return "Error: --add-person: " + printableText(added) + " is no folder (give NAME=DIR, a folder of NAME's "
           "photos, or DIR, a folder of person folders)";
  }
  PhotoFolder folder;
  const PhotoChoices choices{cut.largestFace, false, true, true, {}};  // the network squares are what it adds
  std::string error = readPhotoFolder(added, *cut.detector, FaceCut::clean, folder, stderr, cut.cutting.resize,
                                      cut.cutting.aligner.get(), cut.cutting.align, choices);
  if (!error.empty()) return error;
  for (const PersonPhotos& photos : folder.people) {
    std::fprintf(stderr, "%s\n", personPhotosLine(photos).c_str());
    // An unusable label stops the whole folder, unlike a photo without a face in the NAME=DIR
    // form, which is only skipped.
    error = checkName("--add-person", photos.label);
    if (!error.empty()) return error;
    Enrolment person;
    person.name = photos.label;
    // The folder's faces come in one list for all people, so each person picks out theirs by
    // label, in list order.
    for (const PhotoFace& face : folder.faces) {
      if (face.label == photos.label) person.squares.push_back(face.embeddingFace);
    }
    if (person.squares.empty()) {
      return "Error: --add-person: no face found in any photo of " + printableText(photos.label);
    }
    people.push_back(person);
  }
  return "";
}

// Each named stranger's tracked faces, from the folder's gallery, which must
// hold the looks of this model's route and weights, cut as it cuts.
std::string strangersToName(const TrainingRequest& request, const TrainedRecognizer& recognizer,
                            std::vector<Enrolment>& people) {
  // `galleryDir` must not be empty, as back() reads its last character. "out" and "out/" both give
  // "out/gallery.jsonl".
  const std::string path = request.galleryDir + (request.galleryDir.back() == '/' ? "" : "/") + kGalleryFile;
  std::unique_ptr<Gallery> gallery;
  std::string error = Gallery::read(path, gallery);
  if (!error.empty()) return error;
  const GalleryHeader& header = gallery->header();
  // Embeddings compare only when the same network made them from faces cut alike, so route name,
  // weights and alignment must all match before any stranger's looks are taken.
  if (header.looks != recognizer.route->entry().name || header.weightsSha256 != recognizer.route->looksMadeBy() ||
      header.align != recognizer.settings.align) {
    return "Error: --name-stranger: " + printableText(path) + " holds the looks of " +
           (header.looks.empty() ? std::string("no route") : "--features " + header.looks) + " (--align " +
           header.align + "), not of this model's faces; name the strangers of a folder this model's route filled";
  }
  for (const auto& [stranger, name] : request.nameStrangers) {
    error = checkName("--name-stranger", name);
    if (!error.empty()) return error;
    Enrolment person;
    person.name = name;
    for (const GalleryAppearance& a : gallery->strangerAppearances(stranger)) {
      // Pushing a cv::Mat appends its rows. An appearance with 30 samples adds 30 rows; one
      // without samples adds its mean look as a single row, so the two together give 31.
      person.described.push_back(a.samples.empty() ? a.look : a.samples);
    }
    if (person.described.empty()) {
      return "Error: --name-stranger: stranger " + std::to_string(stranger) + " is in no appearance of " +
             printableText(path) + " (its strangers are 1 to " + std::to_string(gallery->highestStranger()) + ")";
    }
    std::fprintf(stderr, "--name-stranger: stranger %d is %s: %d faces of %zu appearances\n", stranger,
                 printableText(name).c_str(), person.described.rows, gallery->strangerAppearances(stranger).size());
    people.push_back(person);
  }
  return "";
}

}  // namespace

std::string enrolPeople(const TrainingRequest& request, TrainedRecognizer& recognizer) {
  if (!recognizer.route) return "Error: --add-person: the model holds no route to add people to";
  FaceCutting cutting;
  std::string error = prepareToName(recognizer, cutting);
  if (!error.empty()) return "Error: " + printableText(request.model) + ": " + error;
  std::vector<Enrolment> people;
  if (!request.addPeople.empty()) {
    // The detector is the one in the model's settings, so new photos are searched as the model's
    // own were. The request's detector file is used only when it belongs to that same detector;
    // otherwise an empty file name is passed.
    const DetectorEntry* entry = findFaceDetector(recognizer.settings.detector);
    const std::string file = entry == request.detector ? request.detectorFile : "";
    PreparedDetector prepared = entry->prepare(file);
    if (!prepared.make) return "Error: unable to load " + entry->fileWords + " " + prepared.file;
    std::unique_ptr<FaceDetector> detector = prepared.make();
    const PhotoCutting cut{detector.get(), cutting, request.largestFace};
    for (const std::string& added : request.addPeople) {
      error = peopleToAdd(added, cut, people);
      if (!error.empty()) return error;
    }
  }
  // `error` is still "" here, so without strangers to name the check below passes.
  if (!request.nameStrangers.empty()) error = strangersToName(request, recognizer, people);
  if (!error.empty()) return error;
  // The people are handed over in one call, photos first and then strangers. A null result means
  // the route did not take them, with the reason in `error`.
  std::shared_ptr<NamingRoute> enrolled = recognizer.route->enrolled(people, error);
  if (!enrolled) return "Error: --add-person: " + error;
  // These are the names before the change, so the lines must be printed before `recognizer` is
  // replaced. A new person given twice is reported as "added" both times.
  const std::vector<std::string>& before = namedPeople(recognizer);
  for (const Enrolment& person : people) {
    const bool known = std::find(before.begin(), before.end(), person.name) != before.end();
    // A person from photos fills only `squares` and a stranger fills only `described`, so the sum
    // is the count of whichever was used.
    std::fprintf(stderr, "%s %s: %d faces added\n", known ? "extended" : "added", printableText(person.name).c_str(),
                 static_cast<int>(person.squares.size()) + person.described.rows);
  }
  if (recognizer.settings.designedRoute != "untrained") {
    std::fprintf(stderr, "the new model names by the %s route alone: the designed route's projection and machines, "
                         "trained on the other people only, are left out of it\n",
                 recognizer.route->entry().name.c_str());
  }
  // Built from a fresh object rather than by editing the old one: whatever is not copied here,
  // such as the designed route's parts, stays at its default and so drops out. The settings are
  // copied first and `designedRoute` overwritten after, as the other order would undo the change.
  TrainedRecognizer updated;
  updated.faceSize = recognizer.faceSize;
  updated.settings = recognizer.settings;
  updated.settings.designedRoute = "untrained";
  updated.route = enrolled;
  updated.aligner = cutting.aligner;
  recognizer = std::move(updated);
  return "";
}
