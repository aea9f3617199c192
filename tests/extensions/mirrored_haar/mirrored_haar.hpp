// A face detector that lives in the tests' tree only, to show that a detector
// is one folder and one registration line: the Haar cascade run on the picture
// mirrored left to right, its faces mirrored back. Faces are nearly symmetric,
// so it finds about the faces the cascade finds, in boxes of its own.
#pragma once

#include "common/face_detector.hpp"

// The entry to register: "mirrored-haar"; it reads a cascade (--cascade).
const DetectorEntry& mirroredHaarDetector();
