// What a download holds, looked at before its faces are searched: nothing, an
// HTML page, something that is not an image, or an image of more pixels than the
// bound. The size is read from the file's header, for every format OpenCV reads,
// so a huge photo is never decoded (a small TIFF can declare 30000 x 30000); a
// file whose header gives no size is refused, not decoded to learn it. The
// headers are read by common/image_header.hpp, which lorvex's photos share.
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

struct PhotoCheck {
  std::string problem;  // empty when the photo is to be searched
  cv::Size size;        // its size, when it is
};

inline const char* const kUndecodable = "the download does not decode as an image";

bool openCvReadsImage(const std::string& path);

PhotoCheck checkDownloadedPhoto(const std::string& path, std::int64_t maxPixels);

double searchScale(cv::Size size);
