// The naming routes lorvex names faces by: the registry, one entry a route
// (the designed route first, then lbp-hog and the face network's embedding),
// each a folder of its own here, looked up by its --features name. The rooms
// above know the routes only through this registry and naming_route.hpp.
//
// A new route is one folder (its CMakeLists.txt declares it with
// lorvex_route) and one line in routes.cpp; a program, or a test, may register
// more before it runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "recognizer/faces/face_cut.hpp"
#include "recognizer/naming/naming_route.hpp"
#include "recognizer/naming/trained_recognizer.hpp"

// Every route, the built-in ones first, in registration order.
const std::vector<const RouteEntry*>& namingRoutes();

// The designed route's entry ("pixels").
const RouteEntry& designedNamingRoute();

// The entry named `name`, or null.
const RouteEntry* findNamingRoute(const std::string& name);

// Adds a route (kept by address: `entry` lives as long as the program, a
// static); a name already taken is refused (false).
bool registerNamingRoute(const RouteEntry& entry);

// The names of the routes `which` picks (every route when empty), in order.
std::vector<std::string> namingRouteNamesWhere(const std::function<bool(const RouteEntry&)>& which = {});

// "a, b" + last + "c": the names as the error lines list them.
std::string joinedNames(const std::vector<std::string>& names, const std::string& last);

// The designed route's part of a model file (routes/designed/designed_section.hpp),
// which every model of a trained designed route holds before its settings,
// whichever route names its faces: read into `recognizer` (its face size and
// people given), or written. "" or what is wrong, naming the key.
std::string readDesignedPart(const cv::FileNode& root, int version, int workers, cv::Size faceSize,
                             const std::vector<std::string>& people, TrainedRecognizer& recognizer);
void writeDesignedPart(cv::FileStorage& fs, const TrainedRecognizer& recognizer, int version);

// Reads a trained or loaded recognizer's settings into what names its faces:
// the lighting, the cut, the resize, the alignment (its aligner loaded when a
// loaded model needs one), the route and the route's own settings. A
// recognizer made without a route (by hand) gets its settings' route from its
// designed parts. "" or the error line (a setting no version of lorvex writes).
std::string prepareToName(TrainedRecognizer& recognizer, FaceCutting& cutting);
