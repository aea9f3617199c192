/*
 * Turns a folder of photos, or a harvest's ready-made crops, into labelled training faces. Reading
 * starts by telling the two apart: a harvest goes through its manifest, while other folders are
 * walked person by person, each photo being bounded, decoded, framed with a margin, searched and
 * cut. Both ways fill the same PhotoFolder, with per-person counts beside the faces. Functions
 * that return a string give "" for success and a reason otherwise; a reason about a single image
 * becomes a note and a skip, whereas an unreadable folder or a refused label ends the whole
 * reading.
 */
#include "recognizer/faces/photo_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/csv_field.hpp"
#include "common/image_header.hpp"
#include "common/last_resort.hpp"
#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/faces/embedding_faces.hpp"

namespace fs = std::filesystem;

namespace {

// The entries of `dir` of one kind (directories, or regular files), hidden ones
// passed over, sorted by their bytes.
std::vector<std::string> entriesOf(const std::string& dir, bool directories, std::error_code& failed) {
  std::vector<std::string> names;
  // An error while opening or stepping ends the loop with the names gathered so far, so a caller
  // must look at `failed` before trusting the list to be complete.
  for (fs::directory_iterator it(dir, failed), end; !failed && it != end; it.increment(failed)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code statFailed;
    bool isDir = it->is_directory(statFailed);
    // Whatever is not a directory counts as a file here, a pipe or a dangling link included;
    // readBoundedImage later gives the reason such an entry is skipped.
    if (directories ? isDir : !isDir) names.push_back(name);
  }
  // A directory is listed in no particular order, so the sort is what makes the order of people
  // and photos repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Every regular file below `dir`, as paths relative to it, hidden entries and
// what is under them passed over, sorted by their bytes.
std::vector<std::string> filesBelow(const std::string& dir, std::error_code& failed) {
  std::vector<std::string> names;
  for (const std::string& file : entriesOf(dir, false, failed)) names.push_back(file);
  if (failed) return names;
  for (const std::string& inner : entriesOf(dir, true, failed)) {
    std::error_code linkFailed;
    if (fs::is_symlink(dir + "/" + inner, linkFailed)) continue;  // a link could lead back up, round and round
    for (const std::string& file : filesBelow(dir + "/" + inner, failed)) names.push_back(inner + "/" + file);
    if (failed) return names;
  }
  // Sorted again over the whole relative paths, since this folder's own files were added first:
  // "b.jpg" followed by "a/1.jpg" becomes "a/1.jpg", "b.jpg".
  std::sort(names.begin(), names.end());
  return names;
}

// Index of the face with the greatest area, the earliest one on a tie. An empty list also gives 0,
// so callers must rule that out before they use the index.
size_t largestFace(const std::vector<cv::Rect>& faces) {
  size_t largest = 0;
  for (size_t i = 1; i < faces.size(); i++) {
    if (faces[i].area() > faces[largest].area()) largest = i;
  }
  return largest;
}

}  // namespace

// The checks run from cheap to costly: file type, size in the header, JPEG end, and only then the
// decoding. Each failure returns at once, so pixel memory is taken only for a file that passed
// them all.
std::string readBoundedImage(const std::string& path, const ImageBound& bound, cv::Mat& image) {
  ReadingNow reading(path);
  // Opened without waiting, so that a pipe put in a photo's place never blocks the reading.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  struct stat info {};
  // Asked of the open descriptor rather than the path, so the answer is about the very file that
  // was opened; a failed fstat counts as not regular.
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  if (!regular) return "not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("cannot be read: ") + std::strerror(errno);
  // A size no header states would have to be decoded to be learnt; every format
  // OpenCV reads states one.
  std::optional<cv::Size> size = image_header::headerSize(in);
  if (!size) return "not an image OpenCV reads";
  // Widened before multiplying, because two int sides can overflow: 65535 x 65535 is 4294836225,
  // beyond a 32-bit int. A count equal to the bound is still accepted.
  if (std::int64_t(size->width) * size->height > bound.pixels) {
    return "the " + bound.what + " is " + std::to_string(size->width) + " x " + std::to_string(size->height) +
           " pixels, more than " + bound.most + "; not decoded";
  }
  // Tested apart from the decoding, because a JPEG decoder may fill in the missing part of a
  // picture and report success, and the filler would then be trained on.
  if (image_header::jpegCutShort(in)) return "a JPEG cut short (its data ends before its end marker)";
  try {
    image = cv::imread(path, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    // An exception is brought to the same state as a failed imread, an empty image, so that the
    // one test below covers both.
    image.release();
  }
  return image.empty() ? "not an image OpenCV reads" : "";
}

// Reads under the training photo bound and hands the pixels on; a reading failure comes back
// unchanged, before the detector is run.
std::string cutPhotoFace(const std::string& path, FaceDetector& detector, FaceCut cut, FaceResize resize,
                         cv::Mat& face, std::FILE* notes, const LandmarkAligner* aligner, FaceAlign align,
                         cv::Mat* embeddingFace, bool largestFace) {
  cv::Mat read;
  std::string why = readBoundedImage(path, kTrainingPhotoBound, read);
  if (!why.empty()) return why;
  return cutFaceOfPhoto(read, path, detector, cut, resize, face, notes, aligner, align, embeddingFace, largestFace);
}

// Searches the framed photo, settles on one face, then cuts it up to twice: the network's square
// if asked for, and the training face. Rectangles stay in the framed photo's coordinates
// throughout, which is why every cut takes `photo` and not `read`.
std::string cutFaceOfPhoto(const cv::Mat& read, const std::string& path, FaceDetector& detector, FaceCut cut,
                           FaceResize resize, cv::Mat& face, std::FILE* notes, const LandmarkAligner* aligner,
                           FaceAlign align, cv::Mat* embeddingFace, bool takeLargest) {
  cv::Mat photo = photoWithMargin(read);
  std::vector<cv::Rect> faces = detector.detect(photo);
  if (faces.empty()) return "no face found";
  size_t largest = largestFace(faces);
  if (faces.size() > 1 && !takeLargest) {
    // Where the largest face is, in the photo's own pixels (it was searched on a margin).
    const int margin = (photo.cols - read.cols) / 2;
    // Half the width the frame added is the margin, which is taken off again for the message. A
    // 400 x 300 photo is framed to 800 x 700, so the margin is (800 - 400) / 2 = 200 and a face at
    // x 260 is reported at 60.
    const cv::Rect r = faces[largest];
    return std::to_string(faces.size()) + " faces found (--largest-face takes the largest, " +
           std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x - margin) + "," +
           std::to_string(r.y - margin) + ")";
  }
  if (faces.size() > 1) {
    std::fprintf(notes, "%s: %zu faces found, the largest is used\n", printableText(path).c_str(), faces.size());
  }
  // An aligner given with FaceAlign::none is left unused, for the network's square as well as for
  // the training face.
  const LandmarkAligner* levelling = align != FaceAlign::none ? aligner : nullptr;
  if (embeddingFace) *embeddingFace = cutEmbeddingFaces(photo, {faces[largest]}, levelling)[0];  // before the circles
  if (levelling) {
    // An aligned face returns here, so `cut` and `resize` have no effect on it.
    face = aligner->alignedFaces(photo, {faces[largest]}, align)[0];
    return "";
  }
  // All the rectangles go in and `largest` picks from the result, so this relies on cutFaces
  // giving its crops in the order of the rectangles.
  face = cutFaces(photo, faces, cut, resize)[largest];
  return "";
}

namespace {

// One CSV line split into its fields (RFC 4180 quoting: "a, b" and "" inside
// quotes), each with its formula guard taken off (common/csv_field.hpp).
std::vector<std::string> csvFields(const std::string& line) {
  // Starting with one field means a line without commas still gives one. The line a,"b, ""c"""
  // gives two fields: a, and b, "c" with its comma and inner quotes kept.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    // A doubled quote has to be tried before a single one; otherwise the pair would close and
    // reopen the quoting and the character itself would be lost.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      i++;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  for (std::string& field : fields) field = csvFieldRead(field);
  return fields;
}

// Finds the person or appends a new one, so people stand in the order they are first named. The
// reference holds only until another person is appended, which may move the vector.
PersonPhotos& personNamed(PhotoFolder& folder, const std::string& label) {
  for (PersonPhotos& person : folder.people) {
    if (person.label == label) return person;
  }
  folder.people.push_back(PersonPhotos());
  folder.people.back().label = label;
  return folder.people.back();
}

// A harvest crop as a training face: 40 x 40 as it is; a larger square one
// (tessaly --cut-size) brought down as a video face is ("" when it fits).
std::string harvestFace(cv::Mat& crop, FaceResize resize) {
  // The crop is replaced only when it needs shrinking; one that is already 40 x 40 keeps its exact
  // pixels.
  if (crop.size() == cv::Size(kCropSize, kCropSize)) return "";
  if (crop.cols != crop.rows || crop.cols < kCropSize) return "not a square crop of 40x40 or more";
  cv::Mat face;
  cv::resize(crop, face, cv::Size(kCropSize, kCropSize), 0, 0, interpolationOf(resize));
  crop = face;
  return "";
}

// A harvest: its crops are faces cut already (without a circle), so they are
// taken as they are, each under the name its manifest row gives. Every row is
// read, and its label checked, before any crop.
std::string readHarvestManifest(const std::string& dir, PhotoFolder& folder, std::FILE* notes, FaceResize resize,
                                const PhotoChoices& choices) {
  const std::string manifest = dir + "/" + kHarvestManifest;
  std::ifstream in(manifest, std::ios::binary);
  if (!in) return "Error: cannot read " + printableText(manifest);
  struct Row {
    std::string path, label;
  };
  // Rows are gathered first and crops read in a second loop, so a bad row near the end of the
  // manifest is reported before any crop has been decoded.
  std::vector<Row> rows;
  // The columns of a manifest without a header: file first, name second.
  size_t fileColumn = 0, nameColumn = 1;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    lineNumber++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> fields = csvFields(line);
    const std::string where = "Error: " + printableText(manifest) + ":" + std::to_string(lineNumber) + ": ";
    // Only the first line can be a header, and it is known by a field that is exactly "file"; the
    // columns may then stand in any order.
    if (lineNumber == 1 && std::find(fields.begin(), fields.end(), "file") != fields.end()) {
      fileColumn = static_cast<size_t>(std::find(fields.begin(), fields.end(), "file") - fields.begin());
      auto name = std::find(fields.begin(), fields.end(), "name");
      if (name == fields.end()) return where + "no \"name\" column";
      nameColumn = static_cast<size_t>(name - fields.begin());
      continue;
    }
    // Both columns must exist in the row. With the header "name,score,file" the file is column 2
    // and the name column 0, so a row of two fields is refused since 2 <= 2.
    if (fields.size() <= std::max(fileColumn, nameColumn) || fields[nameColumn].empty()) {
      return where + "expected a file and a name";
    }
    const std::string refused = choices.labelCheck ? choices.labelCheck(fields[nameColumn]) : "";
    if (!refused.empty()) return where + "label \"" + printableText(labelShown(fields[nameColumn])) + "\" " + refused;
    // Only the last part of the file entry is kept, so "old/a.png" is looked for as a.png beside
    // the manifest.
    rows.push_back({dir + "/" + fs::path(fields[fileColumn]).filename().string(), fields[nameColumn]});
  }
  for (const Row& row : rows) {
    PersonPhotos& person = personNamed(folder, row.label);
    person.images++;
    cv::Mat crop;
    std::string why = readBoundedImage(row.path, kHarvestCropBound, crop);
    if (why.empty()) why = harvestFace(crop, resize);
    if (!why.empty()) {
      person.skipped++;
      std::fprintf(notes, "%s: %s, skipped\n", printableText(row.path).c_str(), why.c_str());
      continue;
    }
    person.used++;
    // harvestFace has already brought the crop to 40 x 40, so the network's square is made from
    // that small crop, not from a larger original.
    folder.faces.push_back({row.label, row.path, crop, choices.networkSquares ? cutEmbeddingFaceOfCrop(crop) : cv::Mat()});
  }
  // Faces person after person, as a folder of photos gives them.
  std::stable_sort(folder.faces.begin(), folder.faces.end(), [&folder](const PhotoFace& a, const PhotoFace& b) {
    // Comparing addresses compares positions in `people`. Every label was added in the loop above,
    // so personNamed appends nothing during the sort and the addresses hold still. Rows Ann, Bob,
    // Ann come out Ann, Ann, Bob, each person's crops in manifest order.
    return &personNamed(folder, a.label) < &personNamed(folder, b.label);
  });
  return "";
}

}  // namespace

bool isHarvestFolder(const std::string& dir) {
  std::error_code failed;
  return fs::is_regular_file(dir + "/" + kHarvestManifest, failed);
}

cv::Mat photoWithMargin(const cv::Mat& photo) {
  // A 400 x 300 photo gets 200 pixels on each side; a 4000 x 3000 one would get 2000 but is capped
  // at 320, becoming 4640 x 3640.
  const int margin = std::min(std::max(photo.cols, photo.rows) / 2, kPhotoMarginMax);
  cv::Mat framed;
  cv::copyMakeBorder(photo, framed, margin, margin, margin, margin, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return framed;
}

bool isPhotoFolder(const std::string& path) {
  std::error_code failed;
  return !path.empty() && fs::is_directory(path, failed);
}

std::string readPhotoFolder(const std::string& dir, FaceDetector& detector, FaceCut cut, PhotoFolder& folder,
                            std::FILE* notes, FaceResize resize, const LandmarkAligner* aligner,
                            FaceAlign align, const PhotoChoices& choices) {
  // A harvest needs no search, so the detector, the cut and the alignment go unused on this path,
  // as do the choices about several faces and inner folders.
  if (isHarvestFolder(dir)) return readHarvestManifest(dir, folder, notes, resize, choices);
  const std::string where = "Error: " + printableText(dir) + ": ";
  std::error_code failed;
  std::vector<std::string> people = entriesOf(dir, true, failed);
  if (failed) return where + "cannot read the folder: " + failed.message();
  if (people.empty()) return where + "no person folders (give one folder per person, named for them, holding photos)";
  // Without a label check the loop runs over an empty list. With one, every folder name passes
  // before the first photo is opened.
  for (const std::string& label : choices.labelCheck ? people : std::vector<std::string>()) {
    const std::string refused = choices.labelCheck(label);
    if (!refused.empty()) {
      return "Error: " + printableText(dir + "/" + label) + ": label \"" + printableText(labelShown(label)) + "\" " +
             refused + " (a person's folder is named for their label)";
    }
  }
  if (choices.sayPassedOver) {
    for (const std::string& loose : entriesOf(dir, false, failed)) {
      std::fprintf(notes, "%s: a file beside the person folders, passed over (a person's photos go in a folder named "
                          "after them)\n", printableText(dir + "/" + loose).c_str());
    }
  }
  for (const std::string& label : people) {
    PersonPhotos person;
    person.label = label;
    const std::string personDir = dir + "/" + label;
    std::vector<std::string> photos = choices.recursive ? filesBelow(personDir, failed) : entriesOf(personDir, false, failed);
    if (failed) return "Error: " + printableText(personDir) + ": cannot read the folder: " + failed.message();
    // With `recursive` the inner folders are read, so there is nothing passed over to report.
    if (choices.sayPassedOver && !choices.recursive) {
      for (const std::string& inner : entriesOf(personDir, true, failed)) {
        std::fprintf(notes, "%s: a folder in %s's folder, passed over (--recursive takes its photos as %s's)\n",
                     printableText(personDir + "/" + inner).c_str(), printableText(label).c_str(),
                     printableText(label).c_str());
      }
    }
    for (const std::string& name : photos) {
      const std::string path = personDir + "/" + name;
      // Counted before the cut is tried, so that images always equals used plus skipped.
      person.images++;
      cv::Mat face, embeddingFace;
      std::string why = cutPhotoFace(path, detector, cut, resize, face, notes, aligner, align,
                                     choices.networkSquares ? &embeddingFace : nullptr, choices.largestFace);
      if (!why.empty()) {
        person.skipped++;
        std::fprintf(notes, "%s: %s, skipped\n", printableText(path).c_str(), why.c_str());
        continue;
      }
      person.used++;
      folder.faces.push_back({label, path, face, embeddingFace});
    }
    // Added even when no photo gave a face, so the person's counts can still be shown.
    folder.people.push_back(person);
  }
  return "";
}

bool embeddingFaceOfPhoto(const cv::Mat& photo, FaceDetector& detector, cv::Mat& face,
                          const LandmarkAligner* aligner) {
  cv::Mat searched = photoWithMargin(photo);
  std::vector<cv::Rect> faces = detector.detect(searched);
  // The empty case is settled first, since largestFace would give index 0 into an empty list.
  face = faces.empty() ? cv::Mat() : cutEmbeddingFaces(searched, {faces[largestFace(faces)]}, aligner)[0];
  return !faces.empty();
}

std::string personPhotosLine(const PersonPhotos& person) {
  return printableText(person.label) + ": " + std::to_string(person.images) +
         (person.images == 1 ? " image read, " : " images read, ") + std::to_string(person.used) +
         (person.used == 1 ? " face used, " : " faces used, ") + std::to_string(person.skipped) + " skipped";
}

// Hands over only the small training face; the network's square stays behind in the folder for
// whoever asked for it.
void addPhotoFaces(const PhotoFolder& folder, ImageSet& set) {
  for (const PhotoFace& face : folder.faces) set.addFace(face.label, face.face);
}
