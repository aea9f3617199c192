// The one file that speaks to dlib; built without it, the aligner holds nothing
// and loadLandmarkAligner says how to get it.
#include "common/alignment/face_alignment.hpp"

#include <exception>

#include <opencv2/imgproc.hpp>

#ifdef LORVEX_HAVE_DLIB
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#endif

#ifdef LORVEX_HAVE_DLIB
struct LandmarkAligner::Predictor {
  dlib::shape_predictor model;
};
bool landmarksBuilt() { return true; }
#else
// An empty definition still completes the type, which the unique_ptr member needs for its
// destructor.
struct LandmarkAligner::Predictor {};
bool landmarksBuilt() { return false; }
#endif

// Both are defaulted here, not in the header, because destroying predictor_ needs the complete
// Predictor.
LandmarkAligner::LandmarkAligner() = default;
LandmarkAligner::~LandmarkAligner() = default;

std::string LandmarkAligner::load(const std::string& path) {
#ifdef LORVEX_HAVE_DLIB
  // Filled and checked as a local, so a failed load leaves any earlier predictor_ in place.
  auto predictor = std::make_unique<Predictor>();
  try {
    dlib::deserialize(path) >> predictor->model;
  } catch (const std::exception&) {
    return "Error: unable to load the landmark model " + path;
  }
  if (predictor->model.num_parts() != 68) return "Error: " + path + " is not a 68-point landmark model";
  predictor_ = std::move(predictor);
  return "";
#else
  return "Error: unable to load the landmark model " + path + " (this build has no dlib)";
#endif
}

std::vector<cv::Point2f> LandmarkAligner::landmarks(const cv::Mat& grey, const cv::Rect& box) const {
  std::vector<cv::Point2f> points;
#ifdef LORVEX_HAVE_DLIB
  // An empty result means no predictor or a picture that is not 8-bit one-channel; eyeCentres
  // turns it into zero centres.
  if (!predictor_ || grey.type() != CV_8UC1) return points;
  dlib::cv_image<unsigned char> image(grey);
  // dlib rectangles include their right and bottom edges, hence the - 1: x 10 with width 50 spans
  // 10 to 59.
  dlib::full_object_detection shape = predictor_->model(
      image, dlib::rectangle(box.x, box.y, box.x + box.width - 1, box.y + box.height - 1));
  for (unsigned long i = 0; i < shape.num_parts(); i++) {
    points.emplace_back(static_cast<float>(shape.part(i).x()), static_cast<float>(shape.part(i).y()));
  }
#else
  (void)grey;
  (void)box;
#endif
  return points;
}

std::vector<cv::Mat> LandmarkAligner::alignedFaces(const cv::Mat& picture, const std::vector<cv::Rect>& boxes,
                                                   FaceAlign align, int side) const {
  cv::Mat grey = picture;
  if (picture.channels() != 1) {
    // The conversion allocates new pixels for `grey`, as the channel count differs, so `picture`
    // keeps its colours for the warp. It runs once for all boxes.
    cv::cvtColor(picture, grey, picture.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  }
  std::vector<cv::Mat> faces;
  // Pushes one face per box, in box order, even when no landmarks came back, so results can be
  // matched to boxes by index.
  for (const cv::Rect& box : boxes) faces.push_back(warpAlignedFace(picture, eyeCentres(landmarks(grey, box)), align, side));
  return faces;
}
