/*
 * Turns a folder of one subfolder per person into labelled face crops, which then go into a
 * training set or onto disk. readPhotoFolder lists the people, then each one's photos, and
 * cutPhotoFace cuts a photo's largest face or says why there is none. The faces gather in a
 * PhotoFolder person by person, an order saveFaceCrops needs. An unreadable folder ends the
 * reading with an error line ("" means success), while a photo without a usable face is only noted
 * and counted.
 */
#include "recognizer/training/photo_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"

namespace fs = std::filesystem;

namespace {

// The entries of `dir` of one kind (directories, or regular files), hidden ones
// passed over, sorted by their bytes.
std::vector<std::string> entriesOf(const std::string& dir, bool directories, std::error_code& failed) {
  std::vector<std::string> names;
  // The error_code overloads end the loop on a failure instead of throwing, so the names may be a
  // partial list and the caller must test `failed` first.
  for (fs::directory_iterator it(dir, failed), end; !failed && it != end; it.increment(failed)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code statFailed;
    bool isDir = it->is_directory(statFailed);
    // An entry whose status cannot be read counts as no directory, so it is listed among the
    // photos and cutPhotoFace decides on it.
    if (directories ? isDir : !isDir) names.push_back(name);
  }
  // Directory order is unspecified; sorting gives the faces the same order on every run.
  std::sort(names.begin(), names.end());
  return names;
}

// Needs at least one face for the index to be valid. The first of equal areas wins: 900, 1600,
// 1600 gives 1.
size_t largestFace(const std::vector<cv::Rect>& faces) {
  size_t largest = 0;
  for (size_t i = 1; i < faces.size(); i++) {
    if (faces[i].area() > faces[largest].area()) largest = i;
  }
  return largest;
}

// One photo: its face, or why there is none ("" when a face was cut).
std::string cutPhotoFace(const std::string& path, cv::CascadeClassifier& cascade, FaceCut cut, cv::Mat& face,
                         std::FILE* notes) {
  std::error_code failed;
  if (!fs::is_regular_file(path, failed)) return "not a regular file";
  cv::Mat read = cv::imread(path, cv::IMREAD_COLOR);
  if (read.empty()) return "not an image OpenCV reads";
  cv::Mat photo = photoWithMargin(read);
  // The rectangles are in the framed photo's coordinates, so the cut below must come from `photo`,
  // not `read`.
  std::vector<cv::Rect> faces = findFaces(photo, cascade);
  if (faces.empty()) return "no face found";
  size_t largest = largestFace(faces);
  if (faces.size() > 1) {
    std::fprintf(notes, "%s: %zu faces found, the largest is used\n", printableText(path).c_str(), faces.size());
  }
  face = cutFaces(photo, faces, cut)[largest];
  return "";
}

}  // namespace

cv::Mat photoWithMargin(const cv::Mat& photo) {
  // Half the longer side, up to the cap: 600 x 400 gets 300 on each side, so 1200 x 1000, if the
  // cap allows it.
  const int margin = std::min(std::max(photo.cols, photo.rows) / 2, kPhotoMarginMax);
  cv::Mat framed;
  cv::copyMakeBorder(photo, framed, margin, margin, margin, margin, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return framed;
}

bool isPhotoFolder(const std::string& path) {
  std::error_code failed;
  return !path.empty() && fs::is_directory(path, failed);
}

std::string readPhotoFolder(const std::string& dir, cv::CascadeClassifier& cascade, FaceCut cut, PhotoFolder& folder,
                            std::FILE* notes) {
  const std::string where = "Error: " + printableText(dir) + ": ";
  std::error_code failed;
  std::vector<std::string> people = entriesOf(dir, true, failed);
  if (failed) return where + "cannot read the folder: " + failed.message();
  if (people.empty()) return where + "no person folders (give one folder per person, named for them, holding photos)";
  for (const std::string& label : people) {
    PersonPhotos person;
    person.label = label;
    const std::string personDir = dir + "/" + label;
    std::vector<std::string> photos = entriesOf(personDir, false, failed);
    if (failed) return "Error: " + printableText(personDir) + ": cannot read the folder: " + failed.message();
    for (const std::string& name : photos) {
      const std::string path = personDir + "/" + name;
      person.images++;
      cv::Mat face;
      std::string why = cutPhotoFace(path, cascade, cut, face, notes);
      if (!why.empty()) {
        person.skipped++;
        std::fprintf(notes, "%s: %s, skipped\n", printableText(path).c_str(), why.c_str());
        continue;
      }
      // Each photo ends as either skipped or used, so images = used + skipped.
      person.used++;
      folder.faces.push_back({label, path, face});
    }
    // Kept even with no face used, so `people` may hold a label that `faces` lacks.
    folder.people.push_back(person);
  }
  return "";
}

std::string personPhotosLine(const PersonPhotos& person) {
  return printableText(person.label) + ": " + std::to_string(person.images) +
         (person.images == 1 ? " image read, " : " images read, ") + std::to_string(person.used) +
         (person.used == 1 ? " face used, " : " faces used, ") + std::to_string(person.skipped) + " skipped";
}

void addPhotoFaces(const PhotoFolder& folder, ImageSet& set) {
  for (const PhotoFace& face : folder.faces) set.addFace(face.label, face.face);
}

std::string saveFaceCrops(const std::string& dir, const PhotoFolder& folder) {
  // mkdir also fails on a folder that exists, so crops are not mixed into an earlier one.
  if (mkdir(dir.c_str(), 0777) != 0) {
    return "Error: cannot make the folder " + printableText(dir) + " for the training faces: " + std::strerror(errno);
  }
  std::string lastLabel;
  for (const PhotoFace& face : folder.faces) {
    const std::string personDir = dir + "/" + face.label;
    // Comparing with the previous label is enough because a person's faces are adjacent; a label
    // coming back later would fail here as an existing folder.
    if (face.label != lastLabel && mkdir(personDir.c_str(), 0777) != 0) {
      return "Error: cannot make the folder " + printableText(personDir) + ": " + std::strerror(errno);
    }
    lastLabel = face.label;
    // The photo's own extension stays in the name, so a.jpg and a.png become a.jpg.png and
    // a.png.png and do not collide.
    const std::string path = personDir + "/" + fs::path(face.source).filename().string() + ".png";
    std::vector<unsigned char> png;
    if (!cv::imencode(".png", face.face, png) || !writeNewFileAtomically(path, std::string(png.begin(), png.end()))) {
      return "Error: cannot write " + printableText(path) + ": " + std::strerror(errno);
    }
  }
  return "";
}
