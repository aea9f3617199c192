/*
 * Runs the tiny face network over a picture and returns its boxes in the Haar cascade's terms. A
 * search goes from searchImage to detectIn, which has networkBoxes scale, pad and run the net,
 * then maps, filters and clips what comes back. faceScore puts one square through the same net to
 * judge a box given to it. The registry entry reads the weights once, and the detectors made from
 * it each build a net of their own.
 */
#include "common/detectors/dnn/dnn.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>

namespace {

// What the net holds while searching, per pixel of its input: the blobs of
// every layer (the widest, 16 channels of floats after the first layer, and
// the pooled ones after it), measured at about 170 bytes; counted with room.
constexpr long long kDnnBytesPerInputPixel = 240;

// Integer division rounds a side up to whole cells: 33 becomes 64, while 32 stays 32.
int wholeCells(int side) { return (side + kTinyFaceCell - 1) / kTinyFaceCell * kTinyFaceCell; }

}  // namespace

cv::Rect haarBoxOf(const cv::Rect2d& box) {
  // A 100 x 120 box at (0, 0) has size 110 and side 99.66, its centre moved to (53.08, 47.13),
  // which rounds to a 100-pixel square at (3, -3). The result can thus leave the picture, and the
  // caller has to clip it.
  const double size = (box.width + box.height) / 2;
  const double side = kDnnSide * size;
  const double cx = box.x + box.width / 2 + kDnnShiftX * size, cy = box.y + box.height / 2 + kDnnShiftY * size;
  return cv::Rect(static_cast<int>(std::lround(cx - side / 2)), static_cast<int>(std::lround(cy - side / 2)),
                  static_cast<int>(std::lround(side)), static_cast<int>(std::lround(side)));
}

cv::Mat DnnDetector::searchImage(const cv::Mat& picture, const SearchSize& search) const {
  cv::Mat bgr;
  if (picture.channels() == 4) {
    cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
  } else {
    bgr = picture;
  }
  cv::Mat copy;
  cv::resize(bgr, copy, search.size, 0, 0, search.interpolation);
  return copy;
}

std::vector<ScoredBox> DnnDetector::networkBoxes(const cv::Mat& image, double minScore, double inputScale) {
  cv::Mat scaled;
  if (inputScale == 1.0) {
    scaled = image;
  } else {
    cv::resize(image, scaled, cv::Size(), inputScale, inputScale, inputScale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  }
  // Padded with black below and to the right, as the package pads a picture to its square.
  cv::Mat input;
  cv::copyMakeBorder(scaled, input, 0, wholeCells(scaled.rows) - scaled.rows, 0, wholeCells(scaled.cols) - scaled.cols,
                     cv::BORDER_CONSTANT, cv::Scalar::all(0));
  cv::cvtColor(input, input, cv::COLOR_BGR2RGB);
  // Taken from the real sizes, as resize rounds to whole pixels: 101 columns at 0.4 become 40, so
  // the way back is 2.525 and not 2.5. The padding lies right and below, so it moves no
  // coordinate.
  const double backX = static_cast<double>(image.cols) / scaled.cols, backY = static_cast<double>(image.rows) / scaled.rows;
  std::vector<ScoredBox> boxes = net_.detect(input, minScore);
  for (ScoredBox& b : boxes) b.box = cv::Rect2d(b.box.x * backX, b.box.y * backY, b.box.width * backX, b.box.height * backY);
  return boxes;
}

double DnnDetector::faceScore(const cv::Mat& image, const cv::Rect& box) {
  // Twice the longer side: a 60 x 60 box gets a 120-pixel square and covers the middle 64 pixels
  // of the 128 x 128 input.
  const int side = std::max(box.width, box.height) * 2;
  const cv::Rect square(box.x + box.width / 2 - side / 2, box.y + box.height / 2 - side / 2, side, side);
  cv::Mat around;
  // Only the part within the image can be read; the strips cut off are put back in black, so the
  // box stays in the middle, where the loop below looks for it.
  cv::Rect inside = square & cv::Rect(0, 0, image.cols, image.rows);
  cv::copyMakeBorder(image(inside), around, inside.y - square.y, square.br().y - inside.br().y, inside.x - square.x,
                     square.br().x - inside.br().x, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  cv::Mat input;
  cv::resize(around, input, cv::Size(128, 128), 0, 0, side > 128 ? cv::INTER_AREA : cv::INTER_LINEAR);
  cv::cvtColor(input, input, cv::COLOR_BGR2RGB);
  double best = 0;
  for (const ScoredBox& b : net_.detect(input, 0.0)) {
    cv::Point2d centre(b.box.x + b.box.width / 2, b.box.y + b.box.height / 2);
    if (std::abs(centre.x - 64) < 24 && std::abs(centre.y - 64) < 24) best = std::max(best, b.score);
  }
  return best;
}

std::vector<cv::Rect> DnnDetector::detectIn(const cv::Mat& image, int minFace) {
  const int smallest = minFace > 0 ? minFace : kDnnMinFace;
  const cv::Rect inside(0, 0, image.cols, image.rows);
  std::vector<cv::Rect> faces;
  for (const ScoredBox& found : networkBoxes(image, settings.minScore, settings.inputScale)) {
    cv::Rect face = haarBoxOf(found.box);
    // Tested before the clipping, so a 40-pixel face with 15 pixels beyond the left edge still
    // counts as 40 and is kept 25 wide.
    if (face.width < smallest) continue;
    face &= inside;
    if (face.area() > 0) faces.push_back(face);
  }
  return faces;
}

std::shared_ptr<const NetworkWeights> loadDnnWeights(std::string& error) {
  try {
    NetworkFiles files = findNetworkFiles(kTinyFaceWeightsFile, kTinyFaceManifestFile, "the face detector weights");
    auto weights = std::make_shared<const NetworkWeights>(readNetworkWeights(files));
    // Built only to be thrown away: a missing or misshapen tensor throws here and becomes `error`,
    // before any detector is made.
    TinyFaceNet check(*weights);
    return weights;
  } catch (const std::runtime_error& e) {
    error = e.what();
    return nullptr;
  }
}

const DetectorEntry& dnnDetector() {
  static const DetectorEntry entry = [] {
    DetectorEntry dnn;
    dnn.name = "dnn";
    dnn.defaultFile = kTinyFaceWeightsFile;
    dnn.fileWords = "face detector weights";
    dnn.bytesPerSearchedPixel = static_cast<long long>(std::ceil(kDnnBytesPerInputPixel * kDnnInputScale * kDnnInputScale));
    dnn.prepare = [](const std::string&) {
      PreparedDetector prepared;
      prepared.file = kTinyFaceWeightsFile;
      std::shared_ptr<const NetworkWeights> weights = loadDnnWeights(prepared.error);
      if (!weights) return prepared;
      // The captured pointer keeps the weights alive for as long as the maker exists.
      prepared.make = [weights]() -> std::unique_ptr<FaceDetector> { return std::make_unique<DnnDetector>(*weights); };
      return prepared;
    };
    return dnn;
  }();
  return entry;
}
