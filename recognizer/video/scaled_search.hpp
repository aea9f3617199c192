// The face search of a large frame on a smaller copy (--search-width W): the
// frame is brought down to width W for the detector, the minimum face size with
// it, and each rectangle found is mapped back to frame pixels, where the face is
// marked and cut exactly as a full search marks and cuts it. A search at width W
// costs about (W / width)^2 of a full one, in time and in the detector's memory.
//
// Requires: as findMarkAndCrop. Ensures: with W <= 0, or a frame no wider than
// W, the result is the detector's whole search of the frame; rectangles always lie inside the frame.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/face_detector.hpp"
#include "recognizer/core/face_detect.hpp"

// --search-width: neither set searches the full frame (the designed search).
struct SearchWidth {
  int width = 0;           // > 0: frames wider than this are searched at this width
  bool automatic = false;  // auto: by the frame's width, as searchWidthFor says
};

// auto searches a frame wider than kAutoSearchWidth at the larger of that and a
// third of its width: the cascade's 20-pixel window then finds faces from 40
// pixels up at 1920 wide and from 60 at 3840, where the ORL frames of the bench
// lose no face (bench_search_width); a 1080p frame costs half a full search.
constexpr int kAutoSearchWidth = 960;

// Parses full|auto|W (W a width from 64 to 100000 pixels); "" or the error line.
std::string parseSearchWidth(const std::string& text, SearchWidth& width);

// The width to search a frame of `frameWidth` at; 0 for the full frame.
int searchWidthFor(const SearchWidth& setting, int frameWidth);

// The face rectangles of `img` (three- or four-channel 8-bit) searched at `width`.
std::vector<cv::Rect> findFacesAtWidth(const cv::Mat& img, FaceDetector& detector, int width);

// findMarkAndCrop with the search at `width` (0: the full frame).
FrameDetections findMarkAndCropAtWidth(cv::Mat& img, FaceDetector& detector, int width);
