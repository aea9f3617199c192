// Training from a folder of a user's photos: one subfolder per person, its name
// the person's label byte for byte, holding photos of any size in the formats
// OpenCV reads. Each photo is searched with the video's detector, on a black
// margin (photoWithMargin), and its face cut as a video face is cut
// (face_cut.hpp), so training faces and named faces look alike.
//
// Ensures: people in byte order of their folder names, each person's photos in
// byte order of their file names; hidden files (a leading ".") and anything
// below a person's folder are passed over. A photo without a face is skipped
// with a line, and so is one that is not read (readBoundedImage says why: too
// many pixels by its header, a JPEG cut short, no permission, ...); of several
// faces the largest is used, with a line; the lines go to `notes`. Every face
// is 40 x 40 BGR, and, when asked (PhotoChoices::networkSquares), also cut for
// the embedding network from the photo at full resolution (embedding_cut.hpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/face_detector.hpp"
#include "common/image_header.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/training_list.hpp"
#include "recognizer/faces/face_cut.hpp"

struct PersonPhotos {
  std::string label;
  int images = 0;   // files tried
  int used = 0;     // faces taken for training
  int skipped = 0;  // files that gave no face (or could not be read)
};

struct PhotoFace {
  std::string label;
  std::string source;  // the photo it was cut from
  cv::Mat face;        // 40 x 40 BGR
  cv::Mat embeddingFace;  // 150 x 150 RGB for the embedding: cut from the photo (a harvest's crop brought up);
                          // empty unless PhotoChoices::networkSquares
};

struct PhotoFolder {
  std::vector<PersonPhotos> people;
  std::vector<PhotoFace> faces;  // person after person, in the order above
};

// The photo on a black margin of half its longer side (at most kPhotoMarginMax
// pixels), where it is searched and cut: a face that fills a tight portrait is
// found only with room around it, as a video frame gives it room.
constexpr int kPhotoMarginMax = 320;
cv::Mat photoWithMargin(const cv::Mat& photo);

// The face of a photo as the embedding network takes it: its largest face, as
// a photo of the folder is searched, cut at full resolution (embedding_cut.hpp);
// false (and `face` empty) when none is found. With `aligner`, the square is
// levelled by the eyes (embedding_faces.hpp).
bool embeddingFaceOfPhoto(const cv::Mat& photo, FaceDetector& detector, cv::Mat& face,
                          const LandmarkAligner* aligner = nullptr);

// A harvest folder (tessaly --manifest) holds its crops and this manifest: a
// CSV row per crop, "file,name,..." (a header row naming the columns is
// followed). Its crops are faces already and are taken as they are, clean;
// square crops larger than 40 x 40 (tessaly --cut-size) are brought to 40 x 40
// by the --resize interpolation. People in the order the manifest first names them.
constexpr const char* kHarvestManifest = "manifest.csv";
bool isHarvestFolder(const std::string& dir);

// Whether `path` is a directory (links followed).
bool isPhotoFolder(const std::string& path);

// How a folder of photos is read beyond the cut: a photo of several faces
// trains its largest (a group photo in a person's folder may make another face
// the person, so lorvex with options skips it unless --largest-face); folders
// inside a person's folder are passed over or, `recursive`, read as that
// person's photos (in byte order of their paths); with `sayPassedOver`, what is
// passed over (such folders, files beside the person folders) gets a line.
// `networkSquares`: each face's 150 x 150 square for the face network is cut
// and kept too (a route that takes them asks: 67 kB a face). `labelCheck`,
// when given, is asked about every person's label (a folder's name, a
// manifest row's name) before any photo is read; a label it refuses is the
// error line, naming the folder or the manifest's line.
struct PhotoChoices {
  bool largestFace = true;
  bool recursive = false;
  bool sayPassedOver = false;
  bool networkSquares = false;
  TrainingLabelCheck labelCheck;
};

// "" with `folder` filled, or an error line naming `dir`.
// `aligner` given: each photo's face aligned by its eyes as `align` says (the
// cut is then clean), a harvest folder's crops still taken as they are.
std::string readPhotoFolder(const std::string& dir, FaceDetector& detector, FaceCut cut, PhotoFolder& folder,
                            std::FILE* notes, FaceResize resize = FaceResize::cubic,
                            const LandmarkAligner* aligner = nullptr, FaceAlign align = FaceAlign::none,
                            const PhotoChoices& choices = PhotoChoices());

// How many pixels an image read for training may have, by its header, and the
// words that say so. A photo of the folder may be as large as a 108 MP camera
// writes; decoding it, on its margin, and its search take about 9 bytes a
// pixel (1.1 GB at the bound), while OpenCV alone would decode up to 2^30
// pixels (a 10 KB WebP may declare 16383 x 16383). A harvest's crop is at
// most as large as tessaly writes them.
struct ImageBound {
  std::int64_t pixels;
  std::string what, most;
};
inline const ImageBound kTrainingPhotoBound{120000000, "photo", "the 120000000 a training photo may have"};
inline const ImageBound kStillPhotoBound{120000000, "photo", "the 120000000 a photo may have"};  // --images
inline const ImageBound kHarvestCropBound{std::int64_t(kLargestCropSide) * kLargestCropSide, "crop",
                                          "the largest tessaly writes, 4096 x 4096"};

// The image at `path` in 8-bit BGR: "" with `image` set, or why it is not
// read: "not a regular file", "cannot be read: REASON" (the system's words),
// more pixels than `bound` by its header, a header that states no size ("not
// an image OpenCV reads"), a JPEG cut short, or what OpenCV cannot decode.
// Nothing over the bound is decoded; a pipe in the image's place is never
// waited on.
std::string readBoundedImage(const std::string& path, const ImageBound& bound, cv::Mat& image);

// One photo's largest face, cut as readPhotoFolder cuts it: "" with `face` set,
// or why there is none. A line goes to `notes` when the photo holds several;
// without `largestFace` such a photo gives no face, and the reason says which
// face --largest-face would take.
std::string cutPhotoFace(const std::string& path, FaceDetector& detector, FaceCut cut, FaceResize resize,
                         cv::Mat& face, std::FILE* notes, const LandmarkAligner* aligner = nullptr,
                         FaceAlign align = FaceAlign::none, cv::Mat* embeddingFace = nullptr, bool largestFace = true);

// cutPhotoFace of a photo read already (8-bit BGR) from `path`.
std::string cutFaceOfPhoto(const cv::Mat& photo, const std::string& path, FaceDetector& detector, FaceCut cut,
                           FaceResize resize, cv::Mat& face, std::FILE* notes, const LandmarkAligner* aligner = nullptr,
                           FaceAlign align = FaceAlign::none, cv::Mat* embeddingFace = nullptr,
                           bool largestFace = true);

// "LABEL: N images read, M faces used, K skipped".
std::string personPhotosLine(const PersonPhotos& person);

// Every face into `set` (the people in folder order); people without a face
// stay out of it.
void addPhotoFaces(const PhotoFolder& folder, ImageSet& set);

