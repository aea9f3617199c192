// The designed route (--features pixels): the designed training sequence and
// its pairwise machines on workers (designed_training, parallel_training), how
// many faces each person needs (faces_needed), the vote with what it knew on
// the way and its bounded search (face_naming, fast_vote), the stranger rules
// and their calibration from the training faces alone (stranger_rejection),
// one name a track from its faces' votes (track_naming), its part of a model
// file (designed_section) and the route as the registry lists it
// (designed_route). Built on the core and the naming room.
#pragma once

#include "recognizer/routes/designed/designed_route.hpp"
#include "recognizer/routes/designed/designed_section.hpp"
#include "recognizer/routes/designed/designed_training.hpp"
#include "recognizer/routes/designed/face_naming.hpp"
#include "recognizer/routes/designed/faces_needed.hpp"
#include "recognizer/routes/designed/fast_vote.hpp"
#include "recognizer/routes/designed/parallel_training.hpp"
#include "recognizer/routes/designed/stranger_rejection.hpp"
#include "recognizer/routes/designed/track_naming.hpp"
