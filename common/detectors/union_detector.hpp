// "union": every pass of the other detectors on one picture, in a fixed order
// (the designed Haar search, its second search on the locally equalised image,
// then the network), each face kept where no earlier pass found one
// (addNewFaces), so that the faces are the same whatever the number of
// workers. It reads the cascade of --cascade and the network's weights.
#pragma once

#include "common/face_detector.hpp"

const DetectorEntry& unionDetector();
