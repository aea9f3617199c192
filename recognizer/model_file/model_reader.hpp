// Reading a model file (model_layout.hpp) into ModelParts, checking on the way
// that it is a lorvex model of this version, whole, and that its sizes agree
// with each other; then building a recognizer from the parts. Each reader
// returns "" or what is wrong, naming the key as the file spells it; nothing
// throws out of readModelFile, and FileStorage's own exceptions (it throws on
// bad input) end there.
#pragma once

#include <string>

#include "recognizer/model_file/model_layout.hpp"
#include "recognizer/training/trained_recognizer.hpp"

// The model at `path` read whole into `parts`: "" or what is wrong (no file
// name in it; loadModel adds that). The machines of a version-2 file are built
// on `workers` threads (0: one per core), with the same result for any number.
std::string readModelFile(const std::string& path, ModelParts& parts, int workers = 1);

// The recognizer that `parts`, as readModelFile checked them, describe.
TrainedRecognizer recognizerOfParts(ModelParts parts);
