// Saved model: a trained recognizer in one cv::FileStorage file, and back.
//
// saveModel(path, recognizer) writes a fresh temporary file beside `path`, reads
// it back as loadModel would, and only then renames it to `path`; it never
// writes over an existing file or link. loadModel(path, recognizer) reads the
// whole file into locals and checks that its sizes agree, and only then replaces
// `recognizer`, which is left as it was on any error. Both return "" on
// success, else one error line (no newline) naming the file and what is wrong;
// neither throws. The name's ending picks the format, as FileStorage does:
// .xml, .json, else YAML (.yml); a further .gz compresses. The file's layout
// is in model_layout.hpp.
#pragma once

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "recognizer/model_file/model_reader.hpp"
#include "recognizer/model_file/model_writer.hpp"
#include "recognizer/training/trained_recognizer.hpp"

inline std::string loadModel(const std::string& path, TrainedRecognizer& recognizer) {
  try {
    ModelParts parts;
    std::string error = readModelFile(path, parts);
    if (!error.empty()) return "Error: " + printableText(path) + ": " + error;
    TrainedRecognizer loaded = recognizerOfParts(std::move(parts));
    recognizer = std::move(loaded);
  } catch (const std::exception& e) {
    return "Error: " + printableText(path) + ": cannot be loaded: " + e.what();
  }
  return "";
}

// The part of a file name by which FileStorage picks its format: ".yml",
// ".xml.gz", ... ("" for a name without a dot).
inline std::string formatEnding(const std::string& path) {
  std::string base = path.substr(path.rfind('/') + 1);
  std::string::size_type dot = base.rfind('.');
  if (dot == std::string::npos) return "";
  if (dot > 0 && strcasecmp(base.c_str() + dot, ".gz") == 0) {
    std::string::size_type inner = base.rfind('.', dot - 1);
    if (inner != std::string::npos) dot = inner;
  }
  return base.substr(dot);
}

// The bytes on disk before the rename, so that a crash after it finds them there.
inline bool syncFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

// FileStorage does not report a failed write (a full disc), so the temporary
// is read back whole before it takes the target's name.
// `replace`: a file (or link) under `path` is replaced in one step instead of
// refused; a directory never is.
inline std::string saveModel(const std::string& path, const TrainedRecognizer& recognizer, bool replace = false) {
  const std::string where = "Error: " + printableText(path) + ": ";
  if (path.empty()) return "Error: no file name to save the model under";
  if (!recognizer.trainingSet || !recognizer.svmClassifier || !recognizer.nnClassifier) {
    return where + "no trained recognizer to save";
  }
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && (!replace || S_ISDIR(info.st_mode))) {
    return where + "exists already; a model is saved only under a new name";
  }
  std::string temporary = temporaryPathBeside(path, formatEnding(path));
  if (temporary.empty()) return where + "cannot save the model: " + std::strerror(errno);
  std::string error = writeModelFile(temporary, recognizer);
  if (error.empty() && !syncFile(temporary)) error = std::strerror(errno);
  if (error.empty()) {
    ModelParts check;
    error = readModelFile(temporary, check);
    if (!error.empty()) error = "the written file does not read back: " + error;
  }
  if (!error.empty()) {
    discardTemporary(temporary);
    return where + "cannot save the model: " + error;
  }
  if (!(replace ? commitTemporary(temporary, path) : commitTemporaryAsNew(temporary, path))) {
    if (errno == EEXIST) return where + "exists already; a model is saved only under a new name";
    return where + "cannot save the model: " + std::strerror(errno);
  }
  return "";
}
