// Relit training faces (--augment-light): every training face is added again
// under light it was not photographed in, so that a face lit from one side, or
// darker or brighter than the training photos, still lies near its person.
// They train the lbp-hog route only: the designed pixel projection of seven
// times as many faces, its within-person scatter nearly singular, names
// almost none right.
//
// The copies of a face, in this order: a shading that darkens the left side
// (the gain falls linearly from 1 at the right edge to kShadeFloor at the
// left), the same from the right, from above, from below, then gammas 0.6
// (brighter) and 1.6 (darker); each rounded back to 8 bits.
//
// A relit set keeps each person's own faces first, in their order, and then
// their copies: face i of a person with n faces has its copy j at
// n + i * kRelitCopies + j. So a person's first n samples are the photos, which
// lets a calibration hold out a photo together with its copies.
//
// Requires: face samples are 8-bit d x 1 grey columns of `faceSize` images.
// Ensures: the same faces give the same copies.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/core/image_set.hpp"
#include "recognizer/naming/lighting.hpp"

constexpr int kRelitCopies = 6;
constexpr double kShadeFloor = 0.35;

// The kRelitCopies relit versions of an 8-bit grey face image.
std::vector<cv::Mat> relitCopies(const cv::Mat& gray8);

// Appends the copies of every sample to its person, as above; the sample
// counts follow. Run it before lighting and the set average.
void addRelitCopies(ImageSet& set, cv::Size faceSize);

// A copy of `photos` (not cleaned yet) with the copies added, then cleaned by
// `lighting`: the light is changed before the cleaning, as a photo's is.
ImageSet relitTrainingSet(const ImageSet& photos, cv::Size faceSize, Lighting lighting);

// How many of a person's `samples` are photos in a set relit with `relit`.
inline int photosAmong(int samples, bool relit) { return relit ? samples / (1 + kRelitCopies) : samples; }
