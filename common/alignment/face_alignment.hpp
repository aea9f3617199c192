// Eye-aligned faces. A face found by the Haar detector is cut so that its eye
// centres land on fixed points of the 40 x 40 crop: the 68 landmarks of dlib's
// shape predictor are found on the grey (not equalised) picture inside the
// face's box, each eye's centre is the mean of its six points (36-41 on the
// picture's left, 42-47 on its right), and one rotation and scale puts them at
// kLeftEyeTarget and kRightEyeTarget. The picture is warped at four times the
// crop's side and brought down by pixel area, so that no pixel of it aliases;
// a crop larger than 40 x 40 (tessaly --cut-size) only as many times as the
// picture has pixels for each of the crop's, at least once (alignedWarpScale),
// so that its warp's memory follows the face (a 4096 x 4096 crop warped at four
// times took 805 MB, for a face the picture holds in a few hundred pixels).
// `tight` frames the face 1.25 times larger about the crop's centre: less
// background and hair, more face.
//
// Requires: pictures are 8-bit grey, BGR or BGRA; boxes lie inside them.
// Ensures: every aligned face is 40 x 40 BGR and owns its pixels; a loaded
// aligner is only read, so threads may share it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

enum class FaceAlign { none, landmarks, tight };

const char* faceAlignName(FaceAlign align);
bool parseFaceAlign(const std::string& text, FaceAlign& align);

constexpr int kAlignedSide = 40;
constexpr int kAlignedWarpScale = 4;  // warped at 160 x 160, then brought down
constexpr double kTightFraming = 1.25;
const cv::Point2d kLeftEyeTarget(12.61, 16.05);
const cv::Point2d kRightEyeTarget(27.39, 16.05);

struct EyeCentres {
  cv::Point2d left;   // on the picture's left
  cv::Point2d right;
};

// Where `align` puts the eyes in the 40 x 40 crop.
EyeCentres eyeTargets(FaceAlign align);

// The 2 x 3 similarity (rotation, scale, shift) that takes `eyes` of the
// picture to `targets` of a crop warped at `scale` times its side: brought
// down by pixel area, the eyes land on `targets`.
cv::Mat eyeTransform(const EyeCentres& eyes, const EyeCentres& targets, double scale);

// How many times the crop's side the face is warped at: kAlignedWarpScale for
// a crop of 40 x 40 or less; for a larger one the distance between `eyes` in
// the picture over that between `targets` in the crop (the targets at `side`),
// rounded up, within 1 to kAlignedWarpScale.
int alignedWarpScale(const EyeCentres& eyes, const EyeCentres& targets, int side);

// The face whose eyes are `eyes`, cut from `picture` as `align` frames it, at
// `side` x `side` (the 40 x 40 framing scaled to it).
cv::Mat warpAlignedFace(const cv::Mat& picture, const EyeCentres& eyes, FaceAlign align, int side = kAlignedSide);

// Each eye's centre from the 68 landmarks.
EyeCentres eyeCentres(const std::vector<cv::Point2f>& landmarks);

// Whether this build has dlib, and so the landmarks.
bool landmarksBuilt();

// The predictor's file name, and the places it is looked for, in order: the
// working directory, the data folder of an installation beside the running
// program (BIN/../share/lorvex), then where the build found it.
constexpr const char* kLandmarkModelName = "shape_predictor_68_face_landmarks.dat";
std::vector<std::string> landmarkModelCandidates();

class LandmarkAligner {
 public:
  LandmarkAligner();
  ~LandmarkAligner();
  LandmarkAligner(const LandmarkAligner&) = delete;
  LandmarkAligner& operator=(const LandmarkAligner&) = delete;

  // "" with the predictor read from `path`, or the error line.
  std::string load(const std::string& path);

  // The 68 landmarks of the face in `box` of the grey picture.
  std::vector<cv::Point2f> landmarks(const cv::Mat& grey, const cv::Rect& box) const;

  // The face of each box, aligned as `align` says (not none), `side` x `side`.
  std::vector<cv::Mat> alignedFaces(const cv::Mat& picture, const std::vector<cv::Rect>& boxes, FaceAlign align,
                                    int side = kAlignedSide) const;

 private:
  struct Predictor;
  std::unique_ptr<Predictor> predictor_;
};

// The aligner of the first readable candidate: "" with `aligner` set, or one
// error line (a build without dlib says how to get it).
std::string loadLandmarkAligner(std::shared_ptr<const LandmarkAligner>& aligner);
