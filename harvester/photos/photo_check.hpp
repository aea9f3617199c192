// What a download holds, looked at before its faces are searched: nothing, an
// HTML page, something that is not an image, or an image of more pixels than the
// bound. JPEG, PNG, WebP and BMP sizes are read from the file's header, so a huge
// photo of these formats is never decoded; the other formats OpenCV reads are
// decoded to learn their size (within OpenCV's own bound of 2^30 pixels).
//
// searchScale: the face search of a photo larger than kSearchPixels runs on a
// working image brought down to that many pixels, so that its memory stays about
// that of a kSearchPixels photo (about 1 GB) however large the photo is.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "harvester/core/tag_crops.hpp"

constexpr std::int64_t kSearchPixels = 40000000;

namespace photo_header {

// The size a JPEG, PNG, WebP or BMP header states; nothing for other content.
std::optional<cv::Size> headerSize(std::istream& in);

}  // namespace photo_header

struct PhotoCheck {
  std::string problem;  // empty when the photo is to be searched
  cv::Size size;        // its size, when it is
};

inline const char* const kUndecodable = "the download does not decode as an image";

bool openCvReadsImage(const std::string& path);

PhotoCheck checkDownloadedPhoto(const std::string& path, std::int64_t maxPixels);

double searchScale(cv::Size size);
