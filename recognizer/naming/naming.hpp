// Naming: what every naming route shares, and how the rooms above see a route.
// The route interface and its registry entry: training, a model-file section,
// the stranger rule, the per-worker namer, the track pool, lorvex-eval's rows
// (naming_route); a trained recognizer with its settings and the route that
// names its faces (trained_recognizer); one face's answer (face_verdict);
// --reject as asked (reject_request); the lighting that cleans every training
// face and crop alike (lighting); and the held-out rounds that calibrate a
// threshold from the training faces alone (nn_threshold). The routes
// themselves are the rooms under recognizer/routes/. Built on the core and the
// faces room; knows nothing of videos, files or outputs.
#pragma once

#include "recognizer/naming/face_verdict.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/naming/naming_route.hpp"
#include "recognizer/naming/nn_threshold.hpp"
#include "recognizer/naming/reject_request.hpp"
#include "recognizer/naming/trained_recognizer.hpp"
