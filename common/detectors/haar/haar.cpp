/*
 * Makes grey search images and runs the Haar cascade over them, once for "haar" and twice for
 * "haar-clahe". Both entries share one preparation: the file is found and loaded once as a check,
 * and the maker then loads a fresh cascade for each detector. The plain search image is already
 * equalised, while the other stays grey, because its detectIn equalises the same pixels in two
 * ways.
 */
#include "common/detectors/haar/haar.hpp"

#include <functional>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

std::vector<cv::Rect> haarSearch(cv::CascadeClassifier& cascade, const cv::Mat& gray, int minFace) {
  if (cascade.empty()) return {};  // detectMultiScale asserts on an empty cascade
  return searchByLevels(cascade, gray, kHaarScaleFactor, kHaarMinNeighbors, cv::Size(minFace, minFace));
}

namespace {

cv::Mat grayAtSize(const cv::Mat& picture, cv::Size size, int interpolation) {
  cv::Mat gray;
  cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
  cv::Mat smallImg(size.height, size.width, CV_8UC1);
  cv::resize(gray, smallImg, smallImg.size(), 0, 0, interpolation);
  return smallImg;
}

// Finds the cascade file, checks it loads, and makes detectors over a copy a worker.
PreparedDetector prepareCascade(const std::string& file,
                                std::function<std::unique_ptr<FaceDetector>(std::unique_ptr<cv::CascadeClassifier>)> wrap) {
  PreparedDetector prepared;
  prepared.file = cascadePath(file.empty() ? kHaarCascadeName : file);
  cv::CascadeClassifier check;
  // On failure `make` stays unset, and `file` still names the path that was tried.
  if (!loadCascade(check, prepared.file)) return prepared;
  prepared.make = [path = prepared.file, wrap]() -> std::unique_ptr<FaceDetector> {
    auto cascade = std::make_unique<cv::CascadeClassifier>();
    // The earlier check does not cover this load, since the file can change or vanish in between.
    if (!loadCascade(*cascade, path)) throw std::runtime_error("unable to load face cascade " + path);
    return wrap(std::move(cascade));
  };
  return prepared;
}

}  // namespace

cv::Mat haarSearchImage(const cv::Mat& picture, cv::Size size, int interpolation) {
  cv::Mat smallImg = grayAtSize(picture, size, interpolation);
  // Done after the resize, so the histogram is that of the pixels searched.
  cv::equalizeHist(smallImg, smallImg);
  return smallImg;
}

cv::Mat HaarClaheDetector::searchImage(const cv::Mat& picture, const SearchSize& search) const {
  return grayAtSize(picture, search.size, search.interpolation);
}

std::vector<cv::Rect> HaarClaheDetector::detectIn(const cv::Mat& gray, int minFace) {
  // Zero or a negative size means the default of 30 pixels.
  const int smallest = minFace > 0 ? minFace : kHaarMinFace;
  cv::Mat equalised, local;
  cv::equalizeHist(gray, equalised);
  std::vector<cv::Rect> faces = haarSearch(*cascade_, equalised, smallest);
  // Starts from the grey image, not from `equalised`, so the second search sees local contrast
  // that the global step has not altered.
  cv::createCLAHE(kClaheClipLimit, cv::Size(kClaheTiles, kClaheTiles))->apply(gray, local);
  // The globally equalised search's faces come first; this one only adds to them.
  addNewFaces(faces, haarSearch(*cascade_, local, smallest));
  return faces;
}

const DetectorEntry& haarDetector() {
  static const DetectorEntry entry = [] {
    DetectorEntry haar;
    haar.name = "haar";
    haar.defaultFile = kHaarCascadeName;
    haar.fileWords = "face cascade";
    haar.fileOption = "--cascade";
    haar.bytesPerSearchedPixel = kHaarBytesPerSearchedPixel;
    haar.prepare = [](const std::string& file) {
      return prepareCascade(file, [](std::unique_ptr<cv::CascadeClassifier> cascade) -> std::unique_ptr<FaceDetector> {
        return std::make_unique<HaarDetector>(std::move(cascade));
      });
    };
    return haar;
  }();
  return entry;
}

const DetectorEntry& haarClaheDetector() {
  static const DetectorEntry entry = [] {
    // Starts as a copy, so the default file, its wording and the --cascade option follow "haar";
    // only what differs is set below.
    DetectorEntry clahe = haarDetector();
    clahe.name = "haar-clahe";
    clahe.bytesPerSearchedPixel = kHaarBytesPerSearchedPixel + 2;  // the two equalised copies
    clahe.prepare = [](const std::string& file) {
      return prepareCascade(file, [](std::unique_ptr<cv::CascadeClassifier> cascade) -> std::unique_ptr<FaceDetector> {
        return std::make_unique<HaarClaheDetector>(std::move(cascade));
      });
    };
    return clahe;
  }();
  return entry;
}
