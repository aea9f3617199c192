/*
 * Joins the faces of a Haar detector and of a network behind one FaceDetector. The entry is built
 * once, on the first call; its prepare loads the cascade, then the weights, and hands back a maker
 * that builds one detector per call. A candidate of either pass must reach kDnnCheckScore in the
 * network's faceScore before the two lists are joined.
 */
#include "common/detectors/union_detector.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/detectors/dnn/dnn.hpp"
#include "common/detectors/haar/haar.hpp"

namespace {

class UnionDetector : public FaceDetector {
 public:
  UnionDetector(std::unique_ptr<FaceDetector> haar, const NetworkWeights& weights)
      : haar_(std::move(haar)), network_(weights) {}
  // The picture in BGR at search.size; each pass makes its own image of it.
  cv::Mat searchImage(const cv::Mat& picture, const SearchSize& search) const override {
    cv::Mat bgr = picture;
    if (picture.channels() == 4) cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
    cv::Mat copy;
    cv::resize(bgr, copy, search.size, 0, 0, search.interpolation);
    return copy;
  }
  std::vector<cv::Rect> detectIn(const cv::Mat& image, int minFace) override {
    // The Haar passes get a copy of the same size, so their rectangles fit `image` without
    // mapping.
    const SearchSize asItIs{image.size()};
    std::vector<cv::Rect> faces;
    for (const cv::Rect& face : haar_->detectIn(haar_->searchImage(image, asItIs), minFace)) {
      if (network_.faceScore(image, face) >= kDnnCheckScore) faces.push_back(face);
    }
    std::vector<cv::Rect> networkFaces;
    for (const cv::Rect& face : network_.detectIn(image, minFace)) {
      if (network_.faceScore(image, face) >= kDnnCheckScore) networkFaces.push_back(face);
    }
    // Haar faces go first and so win over a network face at the same place; network faces are not
    // compared with each other.
    addNewFaces(faces, networkFaces);
    return faces;
  }
  int smallestFace() const override { return haar_->smallestFace(); }

 private:
  std::unique_ptr<FaceDetector> haar_;     // both Haar passes
  DnnDetector network_;
};

}  // namespace

const DetectorEntry& unionDetector() {
  static const DetectorEntry entry = [] {
    // Copied so that the default file, its wording and its option stay those of the cascade.
    DetectorEntry all = haarClaheDetector();
    all.name = "union";
    all.bytesPerSearchedPixel = haarClaheDetector().bytesPerSearchedPixel + dnnDetector().bytesPerSearchedPixel + 3;
    all.prepare = [](const std::string& file) {
      PreparedDetector haar = haarClaheDetector().prepare(file);
      if (!haar.make) return haar;
      std::shared_ptr<const NetworkWeights> weights = loadDnnWeights(haar.error);
      if (!weights) {
        haar.make = nullptr;
        return haar;
      }
      haar.make = [passes = haar.make, weights]() -> std::unique_ptr<FaceDetector> {
        return std::make_unique<UnionDetector>(passes(), *weights);
      };
      return haar;
    };
    return all;
  }();
  return entry;
}
