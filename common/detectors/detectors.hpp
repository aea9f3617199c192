// The face detectors both programs can search with: the registry, one entry a
// detector (the Haar cascade first, the designed one), looked up by name, and
// their options (detector_options). A detector is a folder of its own under
// common/detectors/ and one line in detectors.cpp; a program (or a test) may
// register more before it runs.
#pragma once

#include <string>
#include <vector>

#include "common/face_detector.hpp"

// Every detector, the built-in ones first, in registration order.
const std::vector<const DetectorEntry*>& faceDetectors();

// The designed detector (the Haar cascade).
const DetectorEntry& designedDetector();

// The entry named `name`, or null.
const DetectorEntry* findFaceDetector(const std::string& name);

// Adds a detector (kept by address: `entry` lives as long as the program, a
// static); a name already taken is refused (false).
bool registerFaceDetector(const DetectorEntry& entry);

// The names, "a, b" + last + "c", for error lines.
std::string faceDetectorNames(const std::string& last = " or ");
