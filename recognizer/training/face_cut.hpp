// How a face is cut from the picture it was found in. `marked` is the designed
// cut: the face's marker circle (and any earlier face's circle reaching into
// it) is drawn first, so the crop carries it. `clean` cuts every face from the
// picture as it was, before any circle is drawn; the circles are drawn after,
// so the marked picture is the same either way. Training faces and the faces
// to be named should be cut alike: a model keeps its cut (RecognizerSettings).
//
// Ensures: the crops are 40 x 40, own their pixels and come in the detector's
// order, exactly as findMarkAndCrop cuts them but for the circles.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/alignment/face_alignment.hpp"
#include "recognizer/core/face_detect.hpp"

enum class FaceCut { marked, clean };

inline const char* faceCutName(FaceCut cut) { return cut == FaceCut::clean ? "clean" : "marked"; }

inline bool parseFaceCut(const std::string& text, FaceCut& cut) {
  if (text != "marked" && text != "clean") return false;
  cut = text == "clean" ? FaceCut::clean : FaceCut::marked;
  return true;
}

// How a face is brought down to 40 x 40: `cubic` as designed, or `area`, which
// averages the pixels each crop pixel covers (a detected face is mostly far
// larger than 40 x 40, and bicubic sampling of it aliases). A model keeps it.
enum class FaceResize { cubic, area };

inline const char* faceResizeName(FaceResize resize) { return resize == FaceResize::area ? "area" : "cubic"; }

inline bool parseFaceResize(const std::string& text, FaceResize& resize) {
  if (text != "cubic" && text != "area") return false;
  resize = text == "area" ? FaceResize::area : FaceResize::cubic;
  return true;
}

inline int interpolationOf(FaceResize resize) { return resize == FaceResize::area ? cv::INTER_AREA : cv::INTER_CUBIC; }

// The faces cut from `img` as it is, resized as markAndCrop resizes them.
inline std::vector<cv::Mat> cropFaces(const cv::Mat& img, const std::vector<cv::Rect>& faces,
                                      FaceResize resize = FaceResize::cubic) {
  std::vector<cv::Mat> crops;
  for (const cv::Rect& r : faces) {
    cv::Mat resized;
    cv::resize(img(r), resized, cv::Size(kCropSize, kCropSize), 0, 0, interpolationOf(resize));
    crops.push_back(resized);
  }
  return crops;
}

// The faces of `img` cut the way `cut` says; the circles are in `img` afterwards
// either way.
inline std::vector<cv::Mat> cutFaces(cv::Mat& img, const std::vector<cv::Rect>& faces, FaceCut cut,
                                     FaceResize resize = FaceResize::cubic) {
  if (cut == FaceCut::marked) return markAndCrop(img, faces, interpolationOf(resize));
  std::vector<cv::Mat> crops = cropFaces(img, faces, resize);
  markAndCrop(img, faces);
  return crops;
}

// The faces of `img` aligned by their eyes (`align` not none), cut from the
// picture as it was: the circles are drawn into `img` afterwards.
inline std::vector<cv::Mat> cutAlignedFaces(cv::Mat& img, const std::vector<cv::Rect>& faces,
                                            const LandmarkAligner& aligner, FaceAlign align) {
  std::vector<cv::Mat> crops = aligner.alignedFaces(img, faces, align);
  markAndCrop(img, faces);
  return crops;
}

// findMarkAndCrop with the faces cut the way `cut` says.
inline FrameDetections findAndCut(cv::Mat& img, cv::CascadeClassifier& cascade, FaceCut cut) {
  if (cut == FaceCut::marked) return findMarkAndCrop(img, cascade);
  FrameDetections found;
  if (!toSearchableFrame(img)) return found;
  found.faces = findFaces(img, cascade);
  found.detections = cutFaces(img, found.faces, cut);
  return found;
}
