// Tag-matched face cropping: finds the faces of one downloaded photo with a Haar
// cascade, times the detection, and writes every face whose rectangle holds a tag
// point as a 40 x 40 colour image named after the tag and the run's crop number.
//
// Requires: a loaded cascade; `x`, `y` and `tags` of equal length, positions in
// percent of the photo's width (x) and height (y). Ensures: `count` grows by one
// for every matched face and tag, whether or not the file could be written; files
// go only into the working directory; the lists are left unchanged.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

// Right and bottom edges are the integer sums x + width and y + height, included.
inline bool tagInFace(const cv::Rect& r, double tagX, double tagY) {
  return r.x <= tagX && tagX <= double(r.x) + r.width && r.y <= tagY && tagY <= double(r.y) + r.height;
}

// Name, number and ".jpg"; a solidus would lead out of the working directory, so
// it becomes an underscore. With no solidus left every name is one plain entry of
// the working directory (".." + number + ".jpg" included).
inline std::string cropFileName(const std::string& tag, int count) {
  std::string outputFileName = tag + std::to_string(count) + ".jpg";
  for (char& c : outputFileName) {
    if (c == '/') c = '_';
  }
  return outputFileName;
}

inline bool writeCrop(const std::string& outputFileName, const cv::Mat& resized) {
  try {
    return cv::imwrite(outputFileName, resized);
  } catch (const cv::Exception&) {
    return false;
  }
}

// The working image the cascade runs on: gray, `scale` times smaller, equalised.
inline cv::Mat prepareSmallImage(const cv::Mat& img, double scale) {
  cv::Mat gray;
  cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
  cv::Mat smallImg(cvRound(img.rows / scale), cvRound(img.cols / scale), CV_8UC1);
  cv::resize(gray, smallImg, smallImg.size(), 0, 0, cv::INTER_LINEAR);
  cv::equalizeHist(smallImg, smallImg);
  return smallImg;
}

inline std::vector<cv::Rect> detectFaces(cv::CascadeClassifier& cascade, const cv::Mat& smallImg) {
  std::vector<cv::Rect> faces;
  cascade.detectMultiScale(smallImg, faces, 1.1, 2, cv::CASCADE_SCALE_IMAGE, cv::Size(30, 30), cv::Size());
  return faces;
}

// One crop per face, reused for every tag it holds; numbers follow the faces in
// detector order and, within a face, the tags in listing order.
inline void cropTaggedFaces(const cv::Mat& img, const std::vector<cv::Rect>& faces, const std::vector<double>& x,
                            const std::vector<double>& y, const std::vector<std::string>& tags, int& count) {
  for (const cv::Rect& r : faces) {
    // Rectangles of the scale-1 working image lie inside the photo; the clip only
    // keeps other scales from reaching past it.
    cv::Rect inside = r & cv::Rect(0, 0, img.cols, img.rows);
    if (inside.empty()) continue;
    cv::Mat cropped = img(inside);
    cv::Mat resized;
    cv::resize(cropped, resized, cv::Size(40, 40), 0, 0, cv::INTER_CUBIC);
    for (std::size_t i = 0; i < x.size(); ++i) {
      double tagX = (x[i] / 100) * img.cols;
      double tagY = (y[i] / 100) * img.rows;
      if (!tagInFace(r, tagX, tagY)) continue;
      std::string outputFileName = cropFileName(tags[i], count);
      count += 1;  // used up even when the write fails
      if (!writeCrop(outputFileName, resized)) {
        std::printf("Error: unable to write face crop %s\n", outputFileName.c_str());
      }
    }
  }
}

inline void detectAndDraw(std::string srcFileName, cv::CascadeClassifier& cascade, double scale,
                          const std::vector<double>& x, const std::vector<double>& y,
                          const std::vector<std::string>& tags, int& count) {
  cv::Mat img = cv::imread(srcFileName, cv::IMREAD_COLOR);
  if (img.empty()) {
    std::printf("Error: %s is not an image; no faces searched\n", srcFileName.c_str());
    return;
  }
  cv::Mat smallImg = prepareSmallImage(img, scale);
  double t = static_cast<double>(cv::getTickCount());
  std::vector<cv::Rect> faces = detectFaces(cascade, smallImg);
  t = static_cast<double>(cv::getTickCount()) - t;
  // cv::getTickFrequency counts ticks per second.
  std::printf("detection time = %g ms\n", t * 1000 / cv::getTickFrequency());
  cropTaggedFaces(img, faces, x, y, tags, count);
}
