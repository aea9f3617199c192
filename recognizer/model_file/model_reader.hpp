// Reading a model file (model_layout.hpp) into a recognizer, checking on the
// way that it is a lorvex model of a version this program reads, whole, and
// that its sizes agree with each other: the header, the settings, the designed
// route's part (routes/designed/designed_section.hpp) and the naming route's
// own section (read by its registry entry). Each reader returns "" or what is
// wrong, naming the key as the file spells it; nothing throws out of
// readModelFile, and FileStorage's own exceptions (it throws on bad input) end
// there.
#pragma once

#include <string>

#include "recognizer/model_file/model_layout.hpp"
#include "recognizer/naming/trained_recognizer.hpp"

// The model at `path` read whole into `recognizer`, which is replaced only when
// all of it holds: "" or what is wrong (no file name in it; loadModel adds
// that). The machines of a version-2 file are built on `workers` threads (0:
// one per core), with the same result for any number.
std::string readModelFile(const std::string& path, TrainedRecognizer& recognizer, int workers = 1);
