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

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/face_detector.hpp"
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

// How a run cuts every face it names: the cut, the resize and the alignment
// (with the aligner that finds the eyes), as a model's settings keep them.
struct FaceCutting {
  FaceCut cut = FaceCut::marked;
  FaceResize resize = FaceResize::cubic;
  FaceAlign align = FaceAlign::none;
  std::shared_ptr<const LandmarkAligner> aligner;  // with an alignment
};

// The faces of `img` cut as `cutting` says, the circles in `img` afterwards.
inline std::vector<cv::Mat> cutFrameFaces(cv::Mat& img, const std::vector<cv::Rect>& faces,
                                          const FaceCutting& cutting) {
  if (cutting.aligner) return cutAlignedFaces(img, faces, *cutting.aligner, cutting.align);
  return cutFaces(img, faces, cutting.cut, cutting.resize);
}

// findMarkAndCrop with the faces found by `detector` and cut the way `cut` says.
inline FrameDetections findAndCut(cv::Mat& img, FaceDetector& detector, FaceCut cut) {
  FrameDetections found;
  if (!toSearchableFrame(img)) return found;
  found.faces = detector.detect(img);
  found.detections = cutFaces(img, found.faces, cut);
  return found;
}
