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
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/face_detector.hpp"
#include "common/printable_text.hpp"
#include "common/safe_file.hpp"

// Right and bottom edges are the integer sums x + width and y + height, included.
inline bool tagInFace(const cv::Rect& r, double tagX, double tagY) {
  return r.x <= tagX && tagX <= double(r.x) + r.width && r.y <= tagY && tagY <= double(r.y) + r.height;
}

// Name, number and ".jpg". A solidus would lead out of the working directory, a
// control byte would act on the terminal that lists the folder, and a leading dot
// would hide the crop (".." + number + ".jpg"): each becomes an underscore, so
// every name is one plain, visible entry of the working directory.
std::string cropFileName(const std::string& tag, int count);

// The JPEG bytes cv::imwrite would write for this name (its defaults), into a file
// created new: an existing file or link of that name is refused, never replaced.
bool writeCrop(const std::string& outputFileName, const cv::Mat& resized);

// The photo in colour, or an empty image when the file does not decode (OpenCV's
// readers throw on some damaged or oversized files).
cv::Mat readPhoto(const std::string& srcFileName);

// The working image the cascade runs on: gray, `scale` times smaller, equalised.
cv::Mat prepareSmallImage(const cv::Mat& img, double scale);

std::vector<cv::Rect> detectFaces(cv::CascadeClassifier& cascade, const cv::Mat& smallImg);

// A rectangle of the working image in pixels of the photo; the identity at scale 1.
cv::Rect toPhoto(const cv::Rect& r, double scale);

// One face holding tag points: its 40 x 40 crop and the indices of its tags.
struct TaggedFace {
  cv::Mat resized;
  std::vector<std::size_t> tags;
  cv::Rect rect;  // the detection, in pixels of the photo
  std::vector<unsigned char> jpeg;  // the crop's bytes as writeCrop writes them, once encoded (then no `resized`)
};

// The crop encoded as writeCrop encodes it, and its pixels let go: a search
// half holds its faces small until they are filed (a 4096 x 4096 crop is 50 MB
// of pixels). A crop that does not encode keeps its pixels, and its filing says so.
void encodeTaggedFace(TaggedFace& face);

// The designed crop side, in pixels.
constexpr int kCropSide = 40;

// Around the designed filing: a prefix before every crop name (a shard's), and a
// call for every crop written (the manifest's row); a false return counts the
// crop as not written.
struct CropFiling {
  std::string prefix;
  std::function<bool(const std::string& file, const TaggedFace& face, std::size_t tag)> filed;
};

// The faces (rectangles of the photo, in detector order) that hold tag points,
// each with its tags in listing order: the order in which the crops are numbered.
// `cutSize` is the crop's side, kCropSide by design.
std::vector<TaggedFace> matchTaggedFaces(const cv::Mat& img, const std::vector<cv::Rect>& faces,
                                         const std::vector<double>& x, const std::vector<double>& y,
                                         int cutSize = kCropSide);

// Writes each face once per tag it holds (its JPEG bytes when encoded already),
// numbered from `count` on; a number is used up even when its write fails.
// Returns how many crops could not be written.
int fileTaggedFaces(const std::vector<TaggedFace>& faces, const std::vector<std::string>& tags, int& count,
                    const CropFiling& filing = {});

// One crop per face, reused for every tag it holds; numbers follow the faces in
// detector order and, within a face, the tags in listing order.
int cropTaggedFaces(const cv::Mat& img, const std::vector<cv::Rect>& faces, const std::vector<double>& x,
                    const std::vector<double>& y, const std::vector<std::string>& tags, int& count);

struct FaceSearch {
  double milliseconds = 0;  // the detection alone
  std::vector<TaggedFace> faces;
};

// The photo searched by `detector` on a working image `scale` times smaller
// (prepared as prepareSmallImage prepares it, for the designed cascade), the
// search alone timed, the faces mapped back to the photo and matched to the tags.
FaceSearch searchTaggedFaces(const cv::Mat& img, FaceDetector& detector, double scale, const std::vector<double>& x,
                             const std::vector<double>& y, int cutSize = kCropSide);

// The face's crop cut again from the full photo, aligned by its eyes as `align`
// says, at `cutSize` (tessaly --align): the faces lorvex --align names.
void alignTaggedFace(const cv::Mat& img, TaggedFace& face, const LandmarkAligner& aligner, FaceAlign align,
                     int cutSize = kCropSide);

std::string detectionTimeLine(double milliseconds);

struct PhotoOutcome {
  bool searched = false;  // false: the file did not decode as an image, nothing was printed
  int unwritten = 0;      // crops that could not be written
};

PhotoOutcome detectAndDraw(std::string srcFileName, cv::CascadeClassifier& cascade, double scale,
                           const std::vector<double>& x, const std::vector<double>& y,
                           const std::vector<std::string>& tags, int& count);
