// cv::CascadeClassifier::detectMultiScale one pyramid level at a time: the same
// faces in the same order, holding far less memory while searching.
//
// OpenCV 4.6 builds the integral images of every level of the pyramid before it
// searches any (about 25 bytes a pixel of the image searched: 7.6 MB at
// 640 x 480, 48 MB at 1920 x 1080) and keeps them in the cascade afterwards, so
// N workers hold N whole pyramids. Searched a level a call, a cascade holds only
// its largest level's (about a sixth of that).
//
//   searchByLevels(cascade, gray, scaleFactor, minNeighbors, minSize)
//     == cascade.detectMultiScale(gray, faces, scaleFactor, minNeighbors, 0, minSize)
//
// Each call is one window size, its candidates ungrouped (minNeighbors 0) and
// whole (detectMultiScale cuts its answers to the image after grouping); they
// are joined in level order, as one call finds them, grouped once with OpenCV's
// rule and cut to the image. OpenCV splits the rows of every level into as many
// stripes as the first level of a call is 32-pixel columns wide, and on a level
// of an odd number of rows that count decides whether the last row is searched;
// an image size where a level's own count would differ from the whole
// pyramid's (none of the usual video sizes) is searched in one call, as designed.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

// The window size of each call for an image of `imageSize` and a cascade of
// window `window`, in level order; empty when the search is one call as designed (no level, a
// minimum size no level reaches, which OpenCV answers with its nearest level,
// or stripes that differ).
std::vector<cv::Size> cascadeLevelCalls(cv::Size imageSize, cv::Size window, double scaleFactor, cv::Size minSize);

// The faces detectMultiScale finds on the 8-bit one-channel `gray`.
std::vector<cv::Rect> searchByLevels(cv::CascadeClassifier& cascade, const cv::Mat& gray, double scaleFactor,
                                     int minNeighbors, cv::Size minSize);
