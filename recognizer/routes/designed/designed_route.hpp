// The designed route, --features pixels: a face's pixels projected by Wopt and
// named by the pairwise vote (face_naming, fast_vote), a stranger answered
// "none" by the rule of stranger_rejection, a track by its pooled votes
// (track_naming). Its state is the designed part that every model of a trained
// designed route holds (designed_section), so it has no section of its own.
#pragma once

#include <memory>

#include "recognizer/naming/naming_route.hpp"
#include "recognizer/naming/trained_recognizer.hpp"
#include "recognizer/routes/designed/stranger_rejection.hpp"

// The registry's entry: "pixels".
const RouteEntry& designedRouteEntry();

// The designed route over the designed parts of `recognizer` (shared with it).
std::shared_ptr<NamingRoute> designedRouteOf(const TrainedRecognizer& recognizer);

// The settings' rejection as they are stored: "off", or a rule and its threshold.
void storeRejection(RecognizerSettings& settings, const RejectionSetting& rejection);
