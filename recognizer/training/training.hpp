// Training: the run's training sequence over the rooms below it, from the
// lists or a folder of photos to a trained (or loaded) and saved recognizer
// (training_run). Built on the routes' registry and the model file.
#pragma once

#include "recognizer/training/training_run.hpp"
