// The network face detector ("dnn"): the face-api package's tiny face detector
// (tiny_face_net.hpp) on the picture as it is searched, brought to
// kDnnInputScale of it and padded to whole cells, its boxes above
// kDnnMinScore taken back to the picture's pixels and mapped onto the box the
// Haar cascade draws around the same face, so that the 40 x 40 cut, the marker
// circle and the embedding's square cut from it keep the calibration they have
// on the cascade's boxes. The mapping was fitted on faces both found
// (tools/eval/fit_detector_boxes.cpp): the Haar box is a square of side
// kDnnSide times the mean of the network box's sides, centred kDnnShiftX and
// kDnnShiftY of that mean right of and below the network box's centre.
//
// The weights (tiny_face_detector_model.bin and its manifest) are found as the
// embedding's are; scripts/setup.sh fetches both.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "common/detectors/dnn/tiny_face_net.hpp"
#include "common/face_detector.hpp"

constexpr double kDnnInputScale = 1.0;
constexpr double kDnnMinScore = 0.5;
constexpr double kDnnSide = 1.0;
constexpr double kDnnShiftX = 0.0;
constexpr double kDnnShiftY = 0.0;
constexpr int kDnnMinFace = 30;

// The Haar-like box of a network box.
cv::Rect haarBoxOf(const cv::Rect2d& box);

class DnnDetector : public FaceDetector {
 public:
  explicit DnnDetector(const NetworkWeights& weights) : net_(weights) {}
  // The picture in BGR at search.size.
  cv::Mat searchImage(const cv::Mat& picture, const SearchSize& search) const override;
  // The mapped boxes of faces from minFace up (0: kDnnMinFace), cut to the image, highest score first.
  std::vector<cv::Rect> detectIn(const cv::Mat& image, int minFace) override;
  int smallestFace() const override { return kDnnMinFace; }
  // The network's own boxes above `minScore`, in the image's pixels.
  std::vector<ScoredBox> networkBoxes(const cv::Mat& image, double minScore, double inputScale = kDnnInputScale);

 private:
  TinyFaceNet net_;
};

// The registry's entry: "dnn", reading no file named by an option. Its prepare
// reads the weights once; each maker builds a net of its own over them.
const DetectorEntry& dnnDetector();
