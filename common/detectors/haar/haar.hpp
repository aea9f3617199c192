// The Haar cascade, the face detector of the design: the picture in grey,
// brought to the size searched (bilinear unless told otherwise), its histogram
// equalised, then searched with OpenCV's cascade at a scale step of 1.1, two
// neighbours, from faces of 30 pixels up. Its search parameters are written
// here once: both programs' designed detectors search with haarSearch, and the
// tool layer through the FaceDetector it registers (haarDetector).
//
// The cascade file is looked up as cascade_lookup.hpp says; every worker loads
// its own copy, as one cascade searched by two threads at once gives wrong
// faces in OpenCV 4.6 (its feature evaluator holds the image being searched).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "common/detectors/haar/cascade_levels.hpp"
#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/face_detector.hpp"

constexpr double kHaarScaleFactor = 1.1;
constexpr int kHaarMinNeighbors = 2;
constexpr int kHaarMinFace = 30;
constexpr const char* kHaarCascadeName = "haarcascade_frontalface_alt.xml";

// The bytes of the searched image that the search holds per pixel, counted as
// OpenCV's whole pyramid in one call (about 25, with the image and its copies:
// 29), though searched a level a call it holds about 5: the estimate errs on
// the safe side.
constexpr long long kHaarBytesPerSearchedPixel = 29;

// The designed search of an equalised grey image: detectMultiScale's faces
// (scale step 1.1, 2 neighbours, from minFace x minFace up), a pyramid level a
// call (cascade_levels.hpp). An empty cascade finds nothing.
std::vector<cv::Rect> haarSearch(cv::CascadeClassifier& cascade, const cv::Mat& gray, int minFace = kHaarMinFace);

// The image the cascade searches: `picture` in grey, resized to `size` with
// `interpolation` (the designed INTER_LINEAR leaves a picture of that size as
// it is), equalised.
cv::Mat haarSearchImage(const cv::Mat& picture, cv::Size size, int interpolation = cv::INTER_LINEAR);

// The cascade as a FaceDetector: one it owns, or one it borrows (the designed
// functions take a loaded cascade; it outlives the detector).
class HaarDetector : public FaceDetector {
 public:
  explicit HaarDetector(std::unique_ptr<cv::CascadeClassifier> cascade)
      : owned_(std::move(cascade)), cascade_(owned_.get()) {}
  explicit HaarDetector(cv::CascadeClassifier& cascade) : cascade_(&cascade) {}
  cv::Mat searchImage(const cv::Mat& picture, const SearchSize& search) const override {
    return haarSearchImage(picture, search.size, search.interpolation);
  }
  std::vector<cv::Rect> detectIn(const cv::Mat& image, int minFace) override {
    return haarSearch(*cascade_, image, minFace > 0 ? minFace : kHaarMinFace);
  }
  int smallestFace() const override { return kHaarMinFace; }
  cv::CascadeClassifier& cascade() { return *cascade_; }

 private:
  std::unique_ptr<cv::CascadeClassifier> owned_;
  cv::CascadeClassifier* cascade_;
};

// The registry's entry: "haar", its default file kHaarCascadeName. Its maker
// throws std::runtime_error naming the file when a worker's copy does not load.
const DetectorEntry& haarDetector();

// The same cascade searched twice: the designed search of the equalised image,
// then of the image equalised tile by tile (CLAHE, clip limit 2, 8 x 8 tiles),
// whose faces are added where the first search found none (addNewFaces). A
// global equalisation turns the noise and blocks of a busy, compressed
// background into clutter the cascade stops on; a local one does not.
constexpr double kClaheClipLimit = 2.0;
constexpr int kClaheTiles = 8;

class HaarClaheDetector : public FaceDetector {
 public:
  explicit HaarClaheDetector(std::unique_ptr<cv::CascadeClassifier> cascade) : cascade_(std::move(cascade)) {}
  // The picture in grey at search.size, not yet equalised.
  cv::Mat searchImage(const cv::Mat& picture, const SearchSize& search) const override;
  std::vector<cv::Rect> detectIn(const cv::Mat& gray, int minFace) override;
  int smallestFace() const override { return kHaarMinFace; }

 private:
  std::unique_ptr<cv::CascadeClassifier> cascade_;
};

// "haar-clahe", reading the cascade as "haar" does (--cascade).
const DetectorEntry& haarClaheDetector();
