// Writing a trained recognizer into a cv::FileStorage file, in the layout of
// model_layout.hpp. writeModelFile writes as it is told, unchecked and over
// whatever its path names; programs call saveModel (model_file.hpp), which
// writes through it into a fresh temporary and checks the result.
#pragma once

#include <string>

#include "recognizer/model_file/model_layout.hpp"
#include "recognizer/naming/trained_recognizer.hpp"

// `recognizer` has all three parts; `version` is the layout's (1 or 2).
// Returns "" or why the file could not be written; it also lets tests write
// files that saveModel refuses, and files of the older layout.
std::string writeModelFile(const std::string& path, const TrainedRecognizer& recognizer, int version = kModelVersion);

// The text of the model as writeModelFile writes it in YAML, the same for the
// same recognizer, trained or loaded: what a batch's results are made with.
// Throws cv::Exception where FileStorage cannot write.
std::string modelText(const TrainedRecognizer& recognizer);
