// Naming: what turns one face into an answer beyond the core's vote. The
// lighting that cleans every training face and crop alike (lighting); the vote
// with what it knew on the way (face_naming); the stranger rule that answers a
// face too far from its person "none", and its calibration from the training
// faces alone (stranger_rejection, nn_threshold); the typed rules a trained
// recognizer's settings make of them (face_naming_rules); the bounded vote that
// finds the same answer from fewer machines (fast_vote); one name for all the
// faces of an appearance (track_naming); and the lbp-hog descriptor and the
// route that names faces by it (face_descriptor, descriptor_route). Built on the core and
// the trained recognizer (training/); knows nothing of videos, files or outputs.
#pragma once

#include "recognizer/naming/lighting.hpp"
#include "recognizer/naming/face_naming.hpp"
#include "recognizer/naming/face_naming_rules.hpp"
#include "recognizer/naming/stranger_rejection.hpp"
#include "recognizer/naming/nn_threshold.hpp"
#include "recognizer/naming/fast_vote.hpp"
#include "recognizer/naming/track_naming.hpp"
#include "recognizer/naming/face_descriptor.hpp"
#include "recognizer/naming/descriptor_route.hpp"
