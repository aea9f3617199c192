// Training: the run's training sequence over the rooms below it, from the
// lists or a folder of photos to a trained (or loaded) and saved recognizer
// (training_run), and the training's options (training_options). Built on the
// routes' registry, the designed route the others train beside, and the model
// file.
#pragma once

#include "recognizer/training/training_options.hpp"
#include "recognizer/training/training_run.hpp"
