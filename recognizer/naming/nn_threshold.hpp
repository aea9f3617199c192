// A nearest-neighbour threshold suggested from the training set alone.
//
// Distances of the training samples to each other in their own projection are
// no guide: the Fisher basis pulls every training class together (on ORL 5/5 the
// 95th percentile of those distances accepts 1.5 % of the test faces). So the
// projection is retrained without one sample of each person at a time (round r
// holds out sample r of every person who has more than r samples and at least
// two), and each held-out face is measured against its nearest remaining sample.
// The suggestion is a high percentile of those distances.
//
// Requires: computeSetAverage has run on `set` and its limits hold.
// Ensures: `set` is unchanged; what the rounds print (their set average lines)
// goes to standard output, so callers that keep the output clean capture it.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "recognizer/core/image_set.hpp"
#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/core/projected_face.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/core/training_list.hpp"

// The q-quantile (nearest rank) of `values`; 0 when there are none.
double nearestRankPercentile(std::vector<double> values, double q);

// The set without sample `r` of each class that has more than r (and at least 2)
// samples; the held-out samples go to `heldOut`.
ImageSet withoutSample(const ImageSet& set, int r, std::vector<cv::Mat>& heldOut);

std::vector<double> heldOutDistances(const ImageSet& set);

// The q-quantile of the held-out distances; 0 when no round could be trained.
double suggestedNNThreshold(const ImageSet& set, double q);
