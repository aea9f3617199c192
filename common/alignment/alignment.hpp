// Alignment: faces turned and scaled so that their eyes sit where the 40 x 40
// crop wants them (face_alignment), the eyes found by dlib's 68-point shape
// predictor when the build has dlib. Depends on common.
#pragma once

#include "common/alignment/face_alignment.hpp"
