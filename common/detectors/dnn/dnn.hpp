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
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/detectors/dnn/tiny_face_net.hpp"
#include "common/face_detector.hpp"

constexpr double kDnnInputScale = 1.0;
constexpr double kDnnMinScore = 0.1;
constexpr double kDnnSide = 0.906;
constexpr double kDnnShiftX = 0.028;
constexpr double kDnnShiftY = -0.117;
constexpr int kDnnMinFace = 30;
// A box another detector found is taken for a face (--detector union) when the
// network's faceScore of it reaches this.
constexpr double kDnnCheckScore = 0.03;

// The Haar-like box of a network box.
cv::Rect haarBoxOf(const cv::Rect2d& box);

// The search's settings, the constants above unless a tool measures others.
struct DnnSettings {
  double inputScale = kDnnInputScale;
  double minScore = kDnnMinScore;
};

class DnnDetector : public FaceDetector {
 public:
  explicit DnnDetector(const NetworkWeights& weights) : net_(weights) {}
  DnnSettings settings;
  // The picture in BGR at search.size.
  cv::Mat searchImage(const cv::Mat& picture, const SearchSize& search) const override;
  // The mapped boxes of faces from minFace up (0: kDnnMinFace), cut to the image, highest score first.
  std::vector<cv::Rect> detectIn(const cv::Mat& image, int minFace) override;
  int smallestFace() const override { return kDnnMinFace; }
  // How face-like the network finds the square around `box`: the best score of
  // a box it finds near the middle of that square brought to 128 x 128.
  double faceScore(const cv::Mat& image, const cv::Rect& box);
  // The network's own boxes above `minScore`, in the image's pixels.
  std::vector<ScoredBox> networkBoxes(const cv::Mat& image, double minScore, double inputScale);

 private:
  TinyFaceNet net_;
};

// The weights, found and read once: null with `error` set when they cannot be.
std::shared_ptr<const NetworkWeights> loadDnnWeights(std::string& error);

// The registry's entry: "dnn", reading no file named by an option. Its prepare
// reads the weights once; each maker builds a net of its own over them.
const DetectorEntry& dnnDetector();
