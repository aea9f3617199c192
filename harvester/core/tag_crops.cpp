#include "harvester/core/tag_crops.hpp"

#include <cerrno>
#include <cstring>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/detectors/haar/haar.hpp"
#include "common/printable_text.hpp"
#include "common/safe_file.hpp"

std::string cropFileName(const std::string& tag, int count) {
  std::string outputFileName = tag + std::to_string(count) + ".jpg";
  for (char& c : outputFileName) {
    // Where plain char is signed, UTF-8 bytes would be negative and pass the < 0x20 test; the cast
    // keeps them in the name.
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  // The name is never empty, since digits and ".jpg" are always there. Tag ".." with count 3 gives
  // "..3.jpg", filed as "_.3.jpg".
  if (outputFileName[0] == '.') outputFileName[0] = '_';
  return outputFileName;
}

namespace {

bool encodedCrop(const cv::Mat& resized, std::vector<unsigned char>& jpeg) {
  try {
    return cv::imencode(".jpg", resized, jpeg);
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace

bool writeCrop(const std::string& outputFileName, const cv::Mat& resized) {
  std::vector<unsigned char> jpeg;
  if (!encodedCrop(resized, jpeg)) {
    errno = EINVAL;
    return false;
  }
  return writeFreshFile(outputFileName, jpeg);
}

void encodeTaggedFace(TaggedFace& face) {
  if (!encodedCrop(face.resized, face.jpeg)) {
    face.jpeg.clear();
    return;
  }
  face.resized.release();
}

cv::Mat readPhoto(const std::string& srcFileName) {
  try {
    return cv::imread(srcFileName, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
}

cv::Mat prepareSmallImage(const cv::Mat& img, double scale) {
  return haarSearchImage(img, cv::Size(cvRound(img.cols / scale), cvRound(img.rows / scale)));
}

// The same faces as one detectMultiScale call, holding one pyramid level at a
// time: `--jobs` searches at once.
std::vector<cv::Rect> detectFaces(cv::CascadeClassifier& cascade, const cv::Mat& smallImg) {
  return haarSearch(cascade, smallImg);
}

// Origin and size are rounded separately and can pass the photo's edge: 99 columns at scale 2 give
// a working width of 50, so x 10 and width 40 become 20 and 80, ending at 100.
cv::Rect toPhoto(const cv::Rect& r, double scale) {
  if (scale == 1) return r;
  return {cvRound(r.x * scale), cvRound(r.y * scale), cvRound(r.width * scale), cvRound(r.height * scale)};
}

std::vector<TaggedFace> matchTaggedFaces(const cv::Mat& img, const std::vector<cv::Rect>& faces,
                                         const std::vector<double>& x, const std::vector<double>& y, int cutSize) {
  std::vector<TaggedFace> tagged;
  for (const cv::Rect& r : faces) {
    // Rectangles of the scale-1 working image lie inside the photo; the clip only
    // keeps other scales from reaching past it.
    cv::Rect inside = r & cv::Rect(0, 0, img.cols, img.rows);
    if (inside.empty()) continue;
    // A view on the photo's pixels, not a copy; the resize below puts the crop in its own storage.
    cv::Mat cropped = img(inside);
    TaggedFace face;
    face.rect = r;
    cv::resize(cropped, face.resized, cv::Size(cutSize, cutSize), 0, 0, cv::INTER_CUBIC);
    for (std::size_t i = 0; i < x.size(); ++i) {
      double tagX = (x[i] / 100) * img.cols;
      double tagY = (y[i] / 100) * img.rows;
      // The unclipped rectangle is tested, edges included: x = 25 in an 800-pixel-wide photo is
      // 200, which matches a face from 160 with width 40. Overlapping faces can each take the same
      // tag.
      if (tagInFace(r, tagX, tagY)) face.tags.push_back(i);
    }
    if (!face.tags.empty()) tagged.push_back(face);
  }
  return tagged;
}

int fileTaggedFaces(const std::vector<TaggedFace>& faces, const std::vector<std::string>& tags, int& count,
                    const CropFiling& filing) {
  int unwritten = 0;
  for (const TaggedFace& face : faces) {
    for (std::size_t i : face.tags) {
      std::string outputFileName = cropFileName(filing.prefix + tags[i], count);
      count += 1;
      const bool written = face.jpeg.empty() ? writeCrop(outputFileName, face.resized)
                                             : writeFreshFile(outputFileName, face.jpeg);
      if (!written) {
        std::printf("Error: unable to write face crop %s: %s\n", printableText(outputFileName).c_str(),
                    std::strerror(errno));
        unwritten += 1;
      } else if (filing.filed && !filing.filed(outputFileName, face, i)) {
        unwritten += 1;
      }
    }
  }
  return unwritten;
}

int cropTaggedFaces(const cv::Mat& img, const std::vector<cv::Rect>& faces, const std::vector<double>& x,
                    const std::vector<double>& y, const std::vector<std::string>& tags, int& count) {
  return fileTaggedFaces(matchTaggedFaces(img, faces, x, y), tags, count);
}

FaceSearch searchTaggedFaces(const cv::Mat& img, FaceDetector& detector, double scale, const std::vector<double>& x,
                             const std::vector<double>& y, int cutSize) {
  cv::Mat smallImg = detector.searchImage(img, {cv::Size(cvRound(img.cols / scale), cvRound(img.rows / scale))});
  FaceSearch search;
  double t = static_cast<double>(cv::getTickCount());
  std::vector<cv::Rect> faces = detector.detectIn(smallImg, 0);
  t = static_cast<double>(cv::getTickCount()) - t;
  // cv::getTickFrequency counts ticks per second.
  search.milliseconds = t * 1000 / cv::getTickFrequency();
  for (cv::Rect& r : faces) r = toPhoto(r, scale);
  search.faces = matchTaggedFaces(img, faces, x, y, cutSize);
  return search;
}

void alignTaggedFace(const cv::Mat& img, TaggedFace& face, const LandmarkAligner& aligner, FaceAlign align,
                     int cutSize) {
  face.resized = aligner.alignedFaces(img, {face.rect}, align, cutSize)[0];
}

std::string detectionTimeLine(double milliseconds) {
  char line[64];
  std::snprintf(line, sizeof line, "detection time = %g ms\n", milliseconds);
  return line;
}

PhotoOutcome detectAndDraw(std::string srcFileName, cv::CascadeClassifier& cascade, double scale,
                           const std::vector<double>& x, const std::vector<double>& y,
                           const std::vector<std::string>& tags, int& count) {
  cv::Mat img = readPhoto(srcFileName);
  if (img.empty()) return {};
  HaarDetector detector(cascade);
  FaceSearch search = searchTaggedFaces(img, detector, scale, x, y);
  std::fputs(detectionTimeLine(search.milliseconds).c_str(), stdout);
  return {true, fileTaggedFaces(search.faces, tags, count)};
}
