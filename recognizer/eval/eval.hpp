// Evaluation: lorvex-eval, lorvex's training on a list and a labelled test list
// named and scored. Its options, test list and report (evaluation); OpenCV's own
// recognizers trained on the same faces, to measure the vote against
// (peer_recognizers, linked only where OpenCV's face module is installed). Built
// on naming and output; lorvex itself never uses this room.
#pragma once

#include "recognizer/eval/evaluation.hpp"
#include "recognizer/eval/peer_recognizers.hpp"
