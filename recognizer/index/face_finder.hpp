// A face found in a gallery (--find PHOTO): the photo's largest face, cut as
// the gallery's faces were (its detector, its alignment: as --training DIR
// cuts a photo), made into a look by the route and weights that made the
// gallery's, and every appearance of a done video whose look lies within
// `within` of it, nearest first (a tie in the gallery's order of videos, then
// by start). A look is the mean of a track's faces, so a photo of the person
// lies about as near it as a face lies to its person's mean: the default is
// the embedding route's own distance for naming a face.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/strangers/gallery.hpp"

inline constexpr double kFindWithin = 0.45;

struct FoundAppearance {
  double distance = 0;
  GalleryAppearance appearance;
};

// "" with `look` (1 x lookSize CV_32F), or the error line naming the photo.
// `detectorFile` is the file the gallery's detector is prepared with ("" for its own).
std::string lookOfPhoto(const std::string& photo, const GalleryHeader& header, const std::string& detectorFile,
                        cv::Mat& look);

// Over `sources` (every done video of the gallery when empty).
std::vector<FoundAppearance> findLook(const Gallery& gallery, const cv::Mat& look, double within,
                                      const std::vector<std::string>& sources);

// The found appearances as --format text lines, a CSV table or JSON lines.
std::string foundText(const std::vector<FoundAppearance>& found);
std::string foundCsv(const std::vector<FoundAppearance>& found);
std::string foundJsonLines(const std::vector<FoundAppearance>& found);
