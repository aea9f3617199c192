// The model-file room: a trained recognizer kept in one file and read back,
// every number checked against its meaning and the text bounded before it is
// parsed (model_file, model_reader, model_writer, model_bytes), and the file's
// layout (model_layout). The file's header and settings are read here; the
// designed part and each route's own section through the routes' registry.
//
// Saved model: a trained recognizer in one cv::FileStorage file, and back.
//
// saveModel(path, recognizer) writes a fresh temporary file beside `path`, reads
// it back as loadModel would, and only then renames it to `path`; it never
// writes over an existing file or link. loadModel(path, recognizer) reads the
// whole file into locals and checks that its sizes agree, and only then replaces
// `recognizer`, which is left as it was on any error. Both return "" on
// success, else one error line (no newline) naming the file and what is wrong;
// neither throws. The name's ending picks the format, as FileStorage does:
// .xml, .json, else YAML (.yml, .yaml), in any case; a further .gz compresses. The file's layout
// is in model_layout.hpp.
#pragma once

#include <string>

#include "recognizer/model_file/model_reader.hpp"
#include "recognizer/model_file/model_writer.hpp"
#include "recognizer/naming/trained_recognizer.hpp"

// `workers`: threads that build the machines (0: one per core); any number
// loads the same recognizer.
std::string loadModel(const std::string& path, TrainedRecognizer& recognizer, int workers = 1);

// The temporary is read back whole (its machines built on `workers` threads)
// before it takes the target's name, so that a file that would not load is
// never left under it. `replace`: a file (or link) under `path` is replaced in
// one step instead of refused; a directory never is.
std::string saveModel(const std::string& path, const TrainedRecognizer& recognizer, int workers = 1,
                      bool replace = false);

// The part of a file name by which FileStorage picks its format: ".yml",
// ".xml.gz", ... ("" for a name without a dot).
std::string formatEnding(const std::string& path);

// Whether the name ends, in any case, in .yml, .yaml, .xml or .json, each
// optionally followed by .gz: the endings a model is saved under.
bool isModelFileName(const std::string& path);
