/*
 * Turns a picture and two eye centres into an upright square face crop, and loads the landmark
 * predictor. The crop's eye targets are scaled to the requested side, a warp scale is chosen from
 * them, and one similarity transform drives the warp, which is then averaged down to the crop.
 * Landmarks become eye centres by averaging six points for each eye.
 */
#include "common/alignment/face_alignment.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <opencv2/imgproc.hpp>

#include "common/data_files.hpp"

const char* faceAlignName(FaceAlign align) {
  return align == FaceAlign::landmarks ? "landmarks" : align == FaceAlign::tight ? "landmarks-tight" : "none";
}

// Compares with faceAlignName's own strings, so both directions share one spelling; `align` is
// left untouched when nothing matches.
bool parseFaceAlign(const std::string& text, FaceAlign& align) {
  for (FaceAlign each : {FaceAlign::none, FaceAlign::landmarks, FaceAlign::tight}) {
    if (text == faceAlignName(each)) {
      align = each;
      return true;
    }
  }
  return false;
}

EyeCentres eyeTargets(FaceAlign align) {
  EyeCentres targets{kLeftEyeTarget, kRightEyeTarget};
  if (align != FaceAlign::tight) return targets;
  const cv::Point2d centre(kAlignedSide / 2.0, kAlignedSide / 2.0);
  // Spreading the targets about the centre enlarges the face: the left eye's x goes from 12.61 to
  // 20 - 7.39 * 1.25 = 10.7625.
  targets.left = centre + (targets.left - centre) * kTightFraming;
  targets.right = centre + (targets.right - centre) * kTightFraming;
  return targets;
}

cv::Mat eyeTransform(const EyeCentres& eyes, const EyeCentres& targets, double scale) {
  const cv::Point2d from = eyes.right - eyes.left;
  const cv::Point2d to = (targets.right - targets.left) * scale;
  const double fromLength = std::hypot(from.x, from.y);
  // Coinciding eyes have no length to divide by, so the picture then keeps its own scale.
  const double factor = fromLength > 0 ? std::hypot(to.x, to.y) / fromLength : 1.0;
  const double angle = std::atan2(to.y, to.x) - std::atan2(from.y, from.x);
  const double a = factor * std::cos(angle), b = factor * std::sin(angle);
  // A crop pixel is the mean of a scale x scale block of the warped picture, its
  // centre that block's centre.
  const cv::Point2d anchor = targets.left * scale + cv::Point2d(1, 1) * ((scale - 1) / 2);
  // The shift makes the left eye land exactly on `anchor`; the right eye follows because rotation
  // and length already match. At scale 4 a target x of 12.61 is anchored at 50.44 + 1.5 = 51.94.
  cv::Mat transform = (cv::Mat_<double>(2, 3) << a, -b, anchor.x - (a * eyes.left.x - b * eyes.left.y),  //
                       b, a, anchor.y - (b * eyes.left.x + a * eyes.left.y));
  return transform;
}

namespace {

cv::Mat asBgr(const cv::Mat& picture) {
  if (picture.channels() == 3) return picture;
  cv::Mat bgr;
  cv::cvtColor(picture, bgr, picture.channels() == 4 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
  return bgr;
}

}  // namespace

int alignedWarpScale(const EyeCentres& eyes, const EyeCentres& targets, int side) {
  if (side <= kAlignedSide) return kAlignedWarpScale;
  const cv::Point2d inPicture = eyes.right - eyes.left, inCrop = targets.right - targets.left;
  const double pixelsEach = std::hypot(inPicture.x, inPicture.y) / std::hypot(inCrop.x, inCrop.y);
  // Eyes 50 pixels apart for targets 29.56 apart give 1.69, so scale 2; coinciding eyes give 0,
  // raised to 1.
  return static_cast<int>(std::clamp(std::ceil(pixelsEach), 1.0, static_cast<double>(kAlignedWarpScale)));
}

cv::Mat warpAlignedFace(const cv::Mat& picture, const EyeCentres& eyes, FaceAlign align, int side) {
  EyeCentres targets = eyeTargets(align);
  const double toSide = static_cast<double>(side) / kAlignedSide;
  // Coordinates name pixel centres, so the half pixel is added before scaling and removed after:
  // at side 80, 12.61 becomes 13.11 * 2 - 0.5 = 25.72.
  targets.left = (targets.left + cv::Point2d(0.5, 0.5)) * toSide - cv::Point2d(0.5, 0.5);
  targets.right = (targets.right + cv::Point2d(0.5, 0.5)) * toSide - cv::Point2d(0.5, 0.5);
  const int scale = alignedWarpScale(eyes, targets, side);
  const int large = side * scale;
  cv::Mat warped, face;
  cv::warpAffine(asBgr(picture), warped, eyeTransform(eyes, targets, scale), cv::Size(large, large),
                 cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  if (scale == 1) return warped;
  // The whole-number ratio makes each crop pixel the mean of one block, which eyeTransform's
  // anchor relies on.
  cv::resize(warped, face, cv::Size(side, side), 0, 0, cv::INTER_AREA);
  return face;
}

EyeCentres eyeCentres(const std::vector<cv::Point2f>& landmarks) {
  EyeCentres eyes;
  // Index 47 is the highest read below; a shorter list leaves both eyes at (0, 0).
  if (landmarks.size() < 48) return eyes;
  for (int i = 0; i < 6; i++) {
    eyes.left += cv::Point2d(landmarks[static_cast<size_t>(36 + i)]) / 6.0;
    eyes.right += cv::Point2d(landmarks[static_cast<size_t>(42 + i)]) / 6.0;
  }
  return eyes;
}

std::vector<std::string> landmarkModelCandidates() {
#ifdef LORVEX_LANDMARK_DIR
  return dataFileCandidates(kLandmarkModelName, programDirectory(), {LORVEX_LANDMARK_DIR});
#else
  return dataFileCandidates(kLandmarkModelName, programDirectory(), {});
#endif
}

std::string loadLandmarkAligner(std::shared_ptr<const LandmarkAligner>& aligner) {
  if (!landmarksBuilt()) {
    return "Error: --align landmarks needs dlib, which this build was made without (bash scripts/setup.sh "
           "installs libdlib-dev and libdlib-data; then build again)";
  }
  for (const std::string& candidate : landmarkModelCandidates()) {
    if (!std::ifstream(candidate).good()) continue;
    auto loaded = std::make_shared<LandmarkAligner>();
    std::string error = loaded->load(candidate);
    // The first readable candidate decides: if it fails to load, later ones are not tried and
    // `aligner` keeps its old value.
    if (!error.empty()) return error;
    aligner = std::move(loaded);
    return "";
  }
  return std::string("Error: ") + kLandmarkModelName +
         " not found (bash scripts/setup.sh installs libdlib-data, which holds it)";
}
