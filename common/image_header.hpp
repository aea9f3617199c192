// An image file looked at before it is decoded: the size its header states, for
// every format this OpenCV decodes, so that a small file that declares a huge
// picture (a 10 KB WebP of 16383 x 16383, a deflated TIFF of 30000 x 30000) is
// refused before it takes gigabytes; and whether a JPEG is cut short, which
// libjpeg decodes with the missing rows grey and a warning that names no file.
//
// Both read only the file's own bytes (the header; the JPEG's segments and scan
// data up to its end marker) and never decode.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

namespace image_header {

// The size a header states: JPEG, PNG, WebP, BMP, TIFF (and BigTIFF), PNM, PAM
// and PFM, Sun raster, Radiance HDR, JPEG 2000 (file and codestream), OpenEXR,
// and GIF; nothing for other content or a header cut short.
std::optional<cv::Size> headerSize(std::istream& in);

// Whether the first bytes start like one of those formats (the size may still
// not be there).
bool hasSizedSignature(const std::string& head);

// Whether a JPEG (a file starting with its start-of-image marker) ends before
// its end-of-image marker; false for any other file. Bytes after the end
// marker (a trailer some cameras append) are no part of it.
bool jpegCutShort(std::istream& in);

}  // namespace image_header

// The largest crop tessaly writes (--cut-size): the readers of its crops
// (lorvex's harvest folders, tessaly-list) take no larger.
constexpr int kLargestCropSide = 4096;
