// Looking for a drawn thing in a picture: a patch found pixel for pixel.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// Whether `patch` is in `img` pixel for pixel somewhere inside `region`.
inline bool holds(const cv::Mat& img, cv::Rect region, const cv::Mat& patch) {
  region &= cv::Rect(0, 0, img.cols, img.rows);
  if (region.width < patch.cols || region.height < patch.rows) return false;
  cv::Mat score;
  cv::matchTemplate(img(region), patch, score, cv::TM_SQDIFF);
  cv::Point at;
  cv::minMaxLoc(score, nullptr, nullptr, &at);
  return cv::norm(img(region)(cv::Rect(at, patch.size())), patch, cv::NORM_INF) == 0;
}
