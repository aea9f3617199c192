// The face the embedding network sees: a square around the Haar detection,
// placed as the network's own face crops were (a little wider than the
// detection and lowered towards the chin), resampled to 150 x 150 RGB.
#pragma once

#include <opencv2/core.hpp>

// The square, in frame coordinates: side 0.947 w, centred at
// (x + 0.495 w, y + 0.5 h + 0.091 w) of the detection.
cv::Rect2d embeddingSquare(const cv::Rect& face);

// The square of an 8-bit BGR (or grey) frame warped to 150 x 150 RGB, bilinear,
// black where the square leaves the frame.
cv::Mat cutEmbeddingFace(const cv::Mat& frame, const cv::Rect& face);

// The same square turned about its centre by `roll` (radians, the angle of the
// eye line in frame coordinates, y down), so that a face whose eyes lie on that
// line comes out with them level. Side and centre stay as the detection gives.
cv::Mat cutLevelledEmbeddingFace(const cv::Mat& frame, const cv::Rect& face, double roll);

// A face already cut to its detection (a 40 x 40 crop): the same square taken
// from the crop as from the frame, so brought up from its few pixels (the
// part of the square below the crop is black).
inline cv::Mat cutEmbeddingFaceOfCrop(const cv::Mat& crop) { return cutEmbeddingFace(crop, cv::Rect(0, 0, crop.cols, crop.rows)); }
