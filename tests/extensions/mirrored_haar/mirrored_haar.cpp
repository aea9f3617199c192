/*
 * Wraps the cascade detector so that it searches a flipped picture and reports boxes in the
 * unflipped one. The flip happens in searchImage and is undone in detectIn, so detectIn must be
 * given the image that searchImage returned.
 */
#include "tests/extensions/mirrored_haar/mirrored_haar.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "common/detectors/haar/haar.hpp"

namespace {

class MirroredHaar : public FaceDetector {
 public:
  explicit MirroredHaar(std::unique_ptr<FaceDetector> haar) : haar_(std::move(haar)) {}
  cv::Mat searchImage(const cv::Mat& picture, const SearchSize& search) const override {
    cv::Mat mirrored;
    cv::flip(picture, mirrored, 1);
    return haar_->searchImage(mirrored, search);
  }
  std::vector<cv::Rect> detectIn(const cv::Mat& image, int minFace) override {
    std::vector<cv::Rect> faces = haar_->detectIn(image, minFace);
    // A mirrored box's right edge becomes its left edge: in an image 100 wide, x 10 and width 30
    // give x 60.
    for (cv::Rect& face : faces) face.x = image.cols - face.x - face.width;
    return faces;
  }
  int smallestFace() const override { return haar_->smallestFace(); }

 private:
  std::unique_ptr<FaceDetector> haar_;
};

}  // namespace

const DetectorEntry& mirroredHaarDetector() {
  static const DetectorEntry entry = [] {
    DetectorEntry mirrored = haarDetector();
    mirrored.name = "mirrored-haar";
    mirrored.prepare = [](const std::string& file) {
      PreparedDetector prepared = haarDetector().prepare(file);
      // Without a maker there is nothing to wrap, so the result passes through unchanged.
      if (!prepared.make) return prepared;
      prepared.make = [haar = prepared.make]() -> std::unique_ptr<FaceDetector> {
        return std::make_unique<MirroredHaar>(haar());
      };
      return prepared;
    };
    return mirrored;
  }();
  return entry;
}
