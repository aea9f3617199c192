#include "recognizer/model_file/model_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "common/printable_text.hpp"
#include "recognizer/model_fields/storage_fields.hpp"
#include "recognizer/model_file/model_bytes.hpp"
#include "recognizer/routes/routes.hpp"

namespace {

// Decides whether the rest may be read at all. The format is checked before the version and the
// version before the end marker, so a file of a later version is reported by its number, not as
// cut short. `versionRead` is set only to a version within the supported range.
std::string readHeader(const cv::FileNode& root, int& versionRead) {
  if (root.isNone() || (root.isMap() && root.size() == 0)) return "holds no keys (an empty or cut-short file)";
  if (!root.isMap()) return "not a lorvex model (no format key)";
  cv::FileNode format = root["format"];
  if (format.isNone()) return "not a lorvex model (no format key)";
  if (!format.isString() || static_cast<std::string>(format) != kModelFormat) {
    return "not a lorvex model (its format is not \"" + std::string(kModelFormat) + "\")";
  }
  cv::FileNode version = root["version"];
  if (!version.isInt()) return "lorvex model without a version number";
  const int number = static_cast<int>(version);
  if (number < kOldestModelVersion || number > kModelVersion) {
    return "lorvex model version " + std::to_string(number) + ", but this program reads versions " +
           std::to_string(kOldestModelVersion) + " to " + std::to_string(kModelVersion);
  }
  versionRead = number;
  // A YAML text that stops between two top-level keys still parses, so only the key written last
  // shows that nothing after it was lost.
  cv::FileNode end = root["end"];
  if (!end.isString() || static_cast<std::string>(end) != kModelFormat) return "cut short: the end marker is missing";
  return "";
}

// A route that names alone may name one person (every other face a stranger);
// the designed route's machines need two.
std::string readPeople(const cv::FileNode& root, size_t least, std::vector<std::string>& labels) {
  std::string error = readTexts(root["labels"], "labels", labels);
  if (!error.empty()) return error;
  if (labels.size() < least) {
    return "labels: a model needs at least " + std::to_string(least) + (least == 1 ? " person" : " people") +
           ", found " + std::to_string(labels.size());
  }
  std::set<std::string> seen;
  for (const std::string& label : labels) {
    if (!seen.insert(label).second) return "labels: \"" + printableText(label) + "\" appears twice";
  }
  return "";
}

std::string readFaceSizeAndPeople(const cv::FileNode& root, size_t least, cv::Size& faceSize,
                                  std::vector<std::string>& labels) {
  std::string error = readInt(root["faceWidth"], "faceWidth", faceSize.width);
  if (error.empty()) error = readInt(root["faceHeight"], "faceHeight", faceSize.height);
  if (error.empty() && (faceSize.width < 1 || faceSize.height < 1)) {
    error = "faceWidth x faceHeight is " + sizeText(faceSize.width, faceSize.height) +
            ", a face needs at least one pixel";
  }
  if (error.empty()) error = readPeople(root, least, labels);
  return error;
}

// One of two overloads that let the lambda in readSettings handle texts and numbers alike; the
// type of the setting picks one. A setting of another type needs an overload of its own.
std::string readSetting(const cv::FileNode& node, const std::string& name, std::string& value) {
  return readText(node, name, value);
}

std::string readSetting(const cv::FileNode& node, const std::string& name, double& value) {
  return readNumber(node, name, value);
}

// Absent settings, and absent keys in them, keep their defaults.
std::string readSettings(const cv::FileNode& node, RecognizerSettings& settings) {
  if (node.isNone()) return "";
  if (!node.isMap()) return "settings is not a map";
  std::string error;
  auto read = [&](const char* key, auto& value) {
    if (error.empty() && !node[key].isNone()) error = readSetting(node[key], std::string("settings.") + key, value);
  };
  forEachSetting(settings, read);
  forEachNoteSetting(settings, [&](const char* key, auto& value, const auto&) { read(key, value); });
  if (error.empty() && settings.rejectionThreshold < 0) {
    error = "settings.rejectionThreshold is " + numberText(settings.rejectionThreshold) + ", expected a number of at least 0";
  }
  return error;
}

// The designed route is there unless the settings say it was left untrained,
// which only a model of a route that names or stands alone may say.
std::string checkDesigned(const RecognizerSettings& settings, bool& trained) {
  const std::string& state = settings.designedRoute;
  if (state != "trained" && state != "untrained") {
    return "settings.designedRoute is \"" + printableText(state) + "\", neither trained nor untrained";
  }
  trained = state == "trained";
  const RouteEntry* route = findNamingRoute(settings.features);
  auto alone = [](const RouteEntry& entry) { return entry.namesAlone || entry.standsAlone; };
  if (!trained && !(route && alone(*route))) {
    return "settings.designedRoute is untrained, which only a model of the " +
           joinedNames(namingRouteNamesWhere(alone), " or ") +
           " features can be";
  }
  return "";
}

// The parts read into locals, the recognizer built from them, then the route's
// own section; `recognizer` is only replaced when all of it holds.
std::string readModelParts(const cv::FileNode& root, int workers, TrainedRecognizer& recognizer) {
  int version = 0;
  bool trained = false;
  TrainedRecognizer read;
  std::vector<std::string> people;
  std::string error = readHeader(root, version);
  if (error.empty()) error = readSettings(root["settings"], read.settings);
  if (error.empty()) error = checkDesigned(read.settings, trained);
  const RouteEntry* entry = findNamingRoute(read.settings.features);
  const bool onePerson = !trained && entry && entry->namesAlone;
  if (error.empty()) error = readFaceSizeAndPeople(root, onePerson ? 1 : 2, read.faceSize, people);
  if (error.empty() && trained) error = readDesignedPart(root, version, workers, read.faceSize, people, read);
  if (!error.empty()) return error;
  // A route lorvex does not know is said when the model is set to name
  // (prepareToName), after the settings every route shares.
  if (entry) {
    error = entry->read(RouteSection{root, version, read, people}, read.route);
    if (!error.empty()) return error;
  }
  recognizer = std::move(read);
  return "";
}

// FileStorage names a parse error's place in the function field, as
// "(LINE): what" for a text it parses ("PATH(LINE): what" for a file it
// reads); shown here as "line LINE: what".
std::string openCvReason(const cv::Exception& e, const std::string& path) {
  // For other errors the function field holds no place in the text, so OpenCV's own message is
  // used.
  if (e.code != cv::Error::StsParseError) return e.err;
  std::string place = e.func;
  if (place.rfind(path + "(", 0) == 0) place.erase(0, path.size());  // parsed from the file, by name
  std::string::size_type open = place.find('('), close = place.find("): ");
  if (open == std::string::npos || close == std::string::npos || close < open) return e.err;
  return "line " + place.substr(open + 1, close - open - 1) + ": " + place.substr(close + 3);
}

// The file opens, is a regular one (a FIFO would block the read) and holds
// something.
bool endsWith(const std::string& text, const std::string& ending) {
  // The length is compared first, since the subtraction would wrap for a shorter text. Unlike
  // isCompressedName this heeds the case, which readModelFile uses to tell .gz from .GZ.
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string checkReadableFile(const std::string& path) {
  // O_NONBLOCK lets the open return at once for a FIFO that nobody writes to, so that the type can
  // be looked at and refused.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
  struct stat info {};
  // Asks about the opened descriptor, not the name, so the answer is about the file that was
  // opened.
  bool statted = fstat(fd, &info) == 0;
  close(fd);
  if (!statted || !S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_size == 0) return "the file is empty";
  return "";
}

}  // namespace

// The text is read and bounded first (model_bytes.hpp); FileStorage parses all
// of it when it opens it, and an assertion there means that it found nothing to
// parse.
std::string readModelFile(const std::string& path, TrainedRecognizer& recognizer, int workers) {
  std::string error = checkReadableFile(path);
  ModelText read;
  if (error.empty()) error = readModelText(path, read);
  if (error.empty()) error = checkDeclaredSize(read);
  // A large text (a version-1 model of many people) is not kept: FileStorage
  // reads the file itself where it can.
  const bool byName = !read.whole() && (!isCompressedName(path) || endsWith(path, ".gz"));
  std::string text;
  text.swap(read.text);
  read = ModelText();
  if (error.empty() && !byName && text.empty()) error = readWholeModelText(path, text);
  if (!error.empty()) return error;
  try {
    cv::FileStorage fs;
    try {
      if (!(byName ? fs.open(path, cv::FileStorage::READ) : fs.open(text, cv::FileStorage::READ | cv::FileStorage::MEMORY))) {
        return "cannot open";
      }
    } catch (const cv::Exception& e) {
      if (e.code == cv::Error::StsAssert) return "holds nothing readable (an empty or cut-short file)";
      if (e.code == cv::Error::StsParseError) return "not a readable model file: " + openCvReason(e, path);
      return "not a model file (not YAML, XML or JSON as OpenCV writes them: " + e.err + ")";
    }
    std::string().swap(text);
    return readModelParts(fs.root(), workers, recognizer);
  } catch (const cv::Exception& e) {
    return "not a readable model file: " + openCvReason(e, path);
  } catch (const std::exception& e) {
    return std::string("cannot be read: ") + e.what();
  }
}
