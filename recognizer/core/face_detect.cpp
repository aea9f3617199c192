#include "recognizer/core/face_detect.hpp"

#include <cstdio>

#include "common/detectors/haar/haar.hpp"

const std::vector<cv::Scalar>& faceColors() {
  static const std::vector<cv::Scalar> colors = {
      cv::Scalar(255, 0, 0, 0),   cv::Scalar(255, 128, 0, 0), cv::Scalar(255, 255, 0, 0),
      cv::Scalar(0, 255, 0, 0),   cv::Scalar(0, 128, 255, 0), cv::Scalar(0, 255, 255, 0),
      cv::Scalar(0, 0, 255, 0),   cv::Scalar(255, 0, 255, 0)};
  return colors;
}

std::vector<cv::Mat> markAndCrop(cv::Mat& img, const std::vector<cv::Rect>& faces, int interpolation) {
  const std::vector<cv::Scalar>& colors = faceColors();
  std::vector<cv::Mat> detections;
  int i = 0;
  for (const cv::Rect& r : faces) {
    FaceMarker marker = faceMarker(r);
    // The palette has eight entries, so face 8 gets the colour of face 0 again.
    cv::Scalar color = colors[i % 8];
    cv::circle(img, marker.center, marker.radius, color, 3, cv::LINE_8, 0);
    cv::Mat cropped = img(r);
    cv::Mat resized;
    cv::resize(cropped, resized, cv::Size(kCropSize, kCropSize), 0, 0, interpolation);
    detections.push_back(resized);
    i++;
  }
  return detections;
}

cv::Mat detectorImage(const cv::Mat& img) { return haarSearchImage(img, img.size()); }

std::vector<cv::Rect> detectFaces(const cv::Mat& smallImg, cv::CascadeClassifier& cascade) {
  return haarSearch(cascade, smallImg);
}

std::vector<cv::Rect> findFaces(const cv::Mat& img, cv::CascadeClassifier& cascade) {
  if (cascade.empty()) return {};
  return detectFaces(detectorImage(img), cascade);
}

bool toSearchableFrame(cv::Mat& img) {
  // A default-constructed cv::Mat reports depth CV_8U and one channel, so without the empty test
  // it would reach cvtColor, which throws on an empty image.
  if (img.empty() || img.depth() != CV_8U) return false;
  if (img.channels() == 1) {
    cv::Mat bgr;
    cv::cvtColor(img, bgr, cv::COLOR_GRAY2BGR);
    // Rebinds the caller's header, so circles drawn later land in this new image and not in the
    // gray buffer.
    img = bgr;
  }
  return img.channels() == 3 || img.channels() == 4;
}

FrameDetections findMarkAndCrop(cv::Mat& img, cv::CascadeClassifier& cascade) {
  FrameDetections found;
  if (!toSearchableFrame(img)) return found;
  // The search comes before the marking, since circles already drawn would change the pixels the
  // cascade sees.
  found.faces = findFaces(img, cascade);
  found.detections = markAndCrop(img, found.faces);
  return found;
}

std::vector<cv::Mat> detectAndDraw(cv::Mat& img, cv::CascadeClassifier& cascade) {
  std::vector<cv::Mat> detections = findMarkAndCrop(img, cascade).detections;
  std::printf("done detecting.\n");
  return detections;
}
