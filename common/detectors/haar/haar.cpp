#include "common/detectors/haar/haar.hpp"

#include <stdexcept>

#include <opencv2/imgproc.hpp>

std::vector<cv::Rect> haarSearch(cv::CascadeClassifier& cascade, const cv::Mat& gray, int minFace) {
  if (cascade.empty()) return {};  // detectMultiScale asserts on an empty cascade
  return searchByLevels(cascade, gray, kHaarScaleFactor, kHaarMinNeighbors, cv::Size(minFace, minFace));
}

cv::Mat haarSearchImage(const cv::Mat& picture, cv::Size size, int interpolation) {
  cv::Mat gray;
  cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
  cv::Mat smallImg(size.height, size.width, CV_8UC1);
  cv::resize(gray, smallImg, smallImg.size(), 0, 0, interpolation);
  cv::equalizeHist(smallImg, smallImg);
  return smallImg;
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
      PreparedDetector prepared;
      prepared.file = cascadePath(file.empty() ? kHaarCascadeName : file);
      cv::CascadeClassifier check;
      if (!loadCascade(check, prepared.file)) return prepared;
      prepared.make = [path = prepared.file]() -> std::unique_ptr<FaceDetector> {
        auto cascade = std::make_unique<cv::CascadeClassifier>();
        if (!loadCascade(*cascade, path)) throw std::runtime_error("unable to load face cascade " + path);
        return std::make_unique<HaarDetector>(std::move(cascade));
      };
      return prepared;
    };
    return haar;
  }();
  return entry;
}
