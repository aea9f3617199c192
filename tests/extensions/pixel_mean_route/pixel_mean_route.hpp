// A naming route that lives in the tests' tree only, to show that a route is
// one folder and one registration line: each face is its 40 x 40 grey pixels
// (lit as the training faces were), each person the mean of their training
// faces, a face named after the nearest mean (Euclidean, pixels in [0, 1]). A
// stranger is a face farther than the threshold from every mean (its rule
// "pixel-distance"; --reject auto takes the farthest training face from its
// own mean). A track is named by its faces' mean distance to each person. Its
// section of a model file is pixelMeanRoute: the means and the auto threshold.
#pragma once

#include "recognizer/naming/naming_route.hpp"

// The entry to register: "pixel-mean".
const RouteEntry& pixelMeanRouteEntry();
