// A face detector: the faces of a picture as rectangles, in the detector's own
// order. Both programs search through this one interface; the detectors are
// listed in common/detectors/ (a detector is a folder there and one line of
// its registry), the Haar cascade of the design the first of them.
//
// A detector searches the picture on a copy brought to `search.size` (the
// picture's own size: as it is), with `search.interpolation`, for faces from
// `search.minFace` pixels of that copy up, and answers in the copy's pixels:
// each program maps them back to the picture as it always has. The copy is
// made apart from the search (searchImage, then detectIn), so that a search can
// be timed alone.
//
// Requires: an 8-bit BGR (or BGRA) picture. A detector is used by one thread at
// a time: each worker makes its own (OpenCV's cascade keeps the image it is
// searching in itself).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

struct SearchSize {
  cv::Size size;                       // of the copy searched
  int interpolation = cv::INTER_LINEAR;  // how the copy is made, when it is smaller
  int minFace = 0;                     // smallest face searched, in the copy's pixels; 0: the detector's own
};

class FaceDetector {
 public:
  virtual ~FaceDetector() = default;
  // The picture as this detector searches it, at `search.size`.
  virtual cv::Mat searchImage(const cv::Mat& picture, const SearchSize& search) const = 0;
  // The faces of an image that searchImage made, from `minFace` pixels up (0:
  // smallestFace).
  virtual std::vector<cv::Rect> detectIn(const cv::Mat& searchImage, int minFace) = 0;
  // The smallest face it looks for, in pixels of the image searched.
  virtual int smallestFace() const = 0;

  std::vector<cv::Rect> detect(const cv::Mat& picture, const SearchSize& search) {
    return detectIn(searchImage(picture, search), search.minFace);
  }
  // The whole picture searched as it is.
  std::vector<cv::Rect> detect(const cv::Mat& picture) { return detect(picture, {picture.size()}); }
};

// Makes one detector for one worker; each detector a worker makes is alike.
using DetectorMaker = std::function<std::unique_ptr<FaceDetector>()>;

// A detector ready to be made: the file it reads as it was found, and the
// maker, empty when that file does not load.
struct PreparedDetector {
  std::string file;
  DetectorMaker make;
  std::string error;  // why it does not load, when there is more to say than the file
};

struct DetectorEntry {
  std::string name;           // as --detector and a model's settings name it
  std::string defaultFile;    // the file it reads unless told another ("" for none)
  std::string fileWords;      // what that file is, for error lines ("face cascade")
  std::string fileOption;     // the option that names another file ("--cascade"), "" for none
  // Bytes a search holds per pixel searched (the frame-memory estimate).
  long long bytesPerSearchedPixel = 0;
  // Finds `file` ("" for its default) and checks that it loads.
  std::function<PreparedDetector(const std::string& file)> prepare;
};

// What a program says of a detector that did not load (after "Error: ").
inline std::string loadFailure(const DetectorEntry& entry, const PreparedDetector& prepared) {
  return prepared.error.empty() ? "unable to load " + entry.fileWords + " " + prepared.file : prepared.error;
}

// Faces of a later pass kept beside those found before: a face is new where it
// holds no earlier face's centre and no earlier face holds its centre. The
// earlier faces keep their order, the new ones follow in theirs.
inline void addNewFaces(std::vector<cv::Rect>& faces, const std::vector<cv::Rect>& later) {
  const size_t earlier = faces.size();
  for (const cv::Rect& face : later) {
    const cv::Point centre(face.x + face.width / 2, face.y + face.height / 2);
    bool seen = false;
    for (size_t i = 0; i < earlier && !seen; i++) {
      const cv::Rect& old = faces[i];
      seen = old.contains(centre) || face.contains(cv::Point(old.x + old.width / 2, old.y + old.height / 2));
    }
    if (!seen) faces.push_back(face);
  }
}
