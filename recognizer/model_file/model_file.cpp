/*
 * Loads and saves a recognizer by working on a fresh object or a temporary file first. Both
 * directions rest on readModelFile: loadModel fills a local and moves it out at the end, and
 * saveModel uses the same reader to prove the temporary before it gets the real name. The ending
 * found by formatEnding goes to the temporary as well, so that it is written in the target's
 * format.
 */
#include "recognizer/model_file/model_file.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "recognizer/model_file/model_reader.hpp"
#include "recognizer/model_file/model_writer.hpp"

std::string loadModel(const std::string& path, TrainedRecognizer& recognizer, int workers) {
  try {
    TrainedRecognizer loaded;
    std::string error = readModelFile(path, loaded, workers);
    if (!error.empty()) return "Error: " + printableText(path) + ": " + error;
    recognizer = std::move(loaded);
  } catch (const std::exception& e) {
    return "Error: " + printableText(path) + ": cannot be loaded: " + e.what();
  }
  return "";
}

std::string formatEnding(const std::string& path) {
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is taken as the name.
  std::string base = path.substr(path.rfind('/') + 1);
  std::string::size_type dot = base.rfind('.');
  if (dot == std::string::npos) return "";
  // "face.v2.xml.gz" gives ".xml.gz" and "model.gz" just ".gz"; the test for dot > 0 keeps dot - 1
  // from wrapping round.
  if (dot > 0 && strcasecmp(base.c_str() + dot, ".gz") == 0) {
    std::string::size_type inner = base.rfind('.', dot - 1);
    if (inner != std::string::npos) dot = inner;
  }
  return base.substr(dot);
}

bool isModelFileName(const std::string& path) {
  std::string ending = formatEnding(path);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string known : {".yml", ".yaml", ".xml", ".json"}) {
    if (ending == known || ending == known + ".gz") return true;
  }
  return false;
}

std::string saveModel(const std::string& path, const TrainedRecognizer& recognizer, int workers, bool replace) {
  const std::string where = "Error: " + printableText(path) + ": ";
  if (path.empty()) return "Error: no file name to save the model under";
  // An untrained designed route leaves only the naming route to require; otherwise the training
  // set and both classifiers must be there.
  const bool designed = recognizer.settings.designedRoute != "untrained";
  if (designed ? !recognizer.trainingSet || !recognizer.svmClassifier || !recognizer.nnClassifier
               : !recognizer.route) {
    return where + "no trained recognizer to save";
  }
  struct stat info {};
  // lstat looks at a link itself, so a link to a directory does not count as a directory here.
  if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return where + "exists already; a model is saved only under a new name";
  }
  if (lstat(path.c_str(), &info) == 0 && !replace) return where + "exists already; give --force to replace it, or another name";
  std::string temporary = temporaryPathBeside(path, formatEnding(path));
  if (temporary.empty()) return where + "cannot save the model: " + std::strerror(errno);
  std::string error = writeModelFile(temporary, recognizer);
  if (error.empty()) {
    TrainedRecognizer check;
    error = readModelFile(temporary, check, workers);
    if (!error.empty()) error = "the written file does not read back: " + error;
  }
  if (!error.empty()) {
    discardTemporary(temporary);
    return where + "cannot save the model: " + error;
  }
  // Without replace, the EEXIST branch covers a file that appeared under the name after the
  // earlier test.
  if (!(replace ? commitTemporary(temporary, path) : commitTemporaryAsNew(temporary, path))) {
    if (errno == EEXIST) return where + "exists already; give --force to replace it, or another name";
    return where + "cannot save the model: " + std::strerror(errno);
  }
  return "";
}
