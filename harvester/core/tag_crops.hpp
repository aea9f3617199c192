// Tag-matched face cropping: finds the faces of one downloaded photo with a Haar
// cascade, times the detection, and writes every face whose rectangle holds a tag
// point as a 40 x 40 colour image named after the tag and the run's crop number.
//
// Requires: a loaded cascade; `x`, `y` and `tags` of equal length, positions in
// percent of the photo's width (x) and height (y). Ensures: `count` grows by one
// for every matched face and tag, whether or not the file could be written; files
// go only into the working directory, each a new file (never through a link, never
// over a file already there); a crop that cannot be written is one line. The search
// (searchTaggedFaces) writes nothing and the filing (fileTaggedFaces) searches
// nothing, so a caller may search on one thread and file on another.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"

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

// The JPEG bytes cv::imwrite would write for this name (its defaults), into a file
// created new: an existing file or link of that name is refused, never replaced.
inline bool writeCrop(const std::string& outputFileName, const cv::Mat& resized) {
  std::vector<unsigned char> jpeg;
  bool encoded = false;
  try {
    encoded = cv::imencode(".jpg", resized, jpeg);
  } catch (const cv::Exception&) {
  }
  if (!encoded) {
    errno = EINVAL;
    return false;
  }
  return writeFreshFile(outputFileName, jpeg);
}

// The photo in colour, or an empty image when the file does not decode (OpenCV's
// readers throw on some damaged or oversized files).
inline cv::Mat readPhoto(const std::string& srcFileName) {
  try {
    return cv::imread(srcFileName, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return cv::Mat();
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

// A rectangle of the working image in pixels of the photo; the identity at scale 1.
inline cv::Rect toPhoto(const cv::Rect& r, double scale) {
  if (scale == 1) return r;
  return {cvRound(r.x * scale), cvRound(r.y * scale), cvRound(r.width * scale), cvRound(r.height * scale)};
}

// One face holding tag points: its 40 x 40 crop and the indices of its tags.
struct TaggedFace {
  cv::Mat resized;
  std::vector<std::size_t> tags;
};

// The faces (rectangles of the photo, in detector order) that hold tag points,
// each with its tags in listing order: the order in which the crops are numbered.
inline std::vector<TaggedFace> matchTaggedFaces(const cv::Mat& img, const std::vector<cv::Rect>& faces,
                                                const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<TaggedFace> tagged;
  for (const cv::Rect& r : faces) {
    // Rectangles of the scale-1 working image lie inside the photo; the clip only
    // keeps other scales from reaching past it.
    cv::Rect inside = r & cv::Rect(0, 0, img.cols, img.rows);
    if (inside.empty()) continue;
    cv::Mat cropped = img(inside);
    TaggedFace face;
    cv::resize(cropped, face.resized, cv::Size(40, 40), 0, 0, cv::INTER_CUBIC);
    for (std::size_t i = 0; i < x.size(); ++i) {
      double tagX = (x[i] / 100) * img.cols;
      double tagY = (y[i] / 100) * img.rows;
      if (tagInFace(r, tagX, tagY)) face.tags.push_back(i);
    }
    if (!face.tags.empty()) tagged.push_back(face);
  }
  return tagged;
}

// Writes each face once per tag it holds, numbered from `count` on; a number is
// used up even when its write fails. Returns how many crops could not be written.
inline int fileTaggedFaces(const std::vector<TaggedFace>& faces, const std::vector<std::string>& tags, int& count) {
  int unwritten = 0;
  for (const TaggedFace& face : faces) {
    for (std::size_t i : face.tags) {
      std::string outputFileName = cropFileName(tags[i], count);
      count += 1;
      if (!writeCrop(outputFileName, face.resized)) {
        std::printf("Error: unable to write face crop %s: %s\n", printableText(outputFileName).c_str(),
                    std::strerror(errno));
        unwritten += 1;
      }
    }
  }
  return unwritten;
}

// One crop per face, reused for every tag it holds; numbers follow the faces in
// detector order and, within a face, the tags in listing order.
inline int cropTaggedFaces(const cv::Mat& img, const std::vector<cv::Rect>& faces, const std::vector<double>& x,
                           const std::vector<double>& y, const std::vector<std::string>& tags, int& count) {
  return fileTaggedFaces(matchTaggedFaces(img, faces, x, y), tags, count);
}

struct FaceSearch {
  double milliseconds = 0;  // the detection alone
  std::vector<TaggedFace> faces;
};

inline FaceSearch searchTaggedFaces(const cv::Mat& img, cv::CascadeClassifier& cascade, double scale,
                                    const std::vector<double>& x, const std::vector<double>& y) {
  cv::Mat smallImg = prepareSmallImage(img, scale);
  FaceSearch search;
  double t = static_cast<double>(cv::getTickCount());
  std::vector<cv::Rect> faces = detectFaces(cascade, smallImg);
  t = static_cast<double>(cv::getTickCount()) - t;
  // cv::getTickFrequency counts ticks per second.
  search.milliseconds = t * 1000 / cv::getTickFrequency();
  for (cv::Rect& r : faces) r = toPhoto(r, scale);
  search.faces = matchTaggedFaces(img, faces, x, y);
  return search;
}

inline std::string detectionTimeLine(double milliseconds) {
  char line[64];
  std::snprintf(line, sizeof line, "detection time = %g ms\n", milliseconds);
  return line;
}

struct PhotoOutcome {
  bool searched = false;  // false: the file did not decode as an image, nothing was printed
  int unwritten = 0;      // crops that could not be written
};

inline PhotoOutcome detectAndDraw(std::string srcFileName, cv::CascadeClassifier& cascade, double scale,
                                  const std::vector<double>& x, const std::vector<double>& y,
                                  const std::vector<std::string>& tags, int& count) {
  cv::Mat img = readPhoto(srcFileName);
  if (img.empty()) return {};
  FaceSearch search = searchTaggedFaces(img, cascade, scale, x, y);
  std::fputs(detectionTimeLine(search.milliseconds).c_str(), stdout);
  return {true, fileTaggedFaces(search.faces, tags, count)};
}
