#include "recognizer/model_file/model_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <utility>

#include "common/printable_text.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/model_file/storage_fields.hpp"

namespace {

std::string readHeader(const cv::FileNode& root) {
  if (root.isNone() || (root.isMap() && root.size() == 0)) return "holds no keys (an empty or cut-short file)";
  if (!root.isMap()) return "not a lorvex model (no format key)";
  cv::FileNode format = root["format"];
  if (format.isNone()) return "not a lorvex model (no format key)";
  if (!format.isString() || static_cast<std::string>(format) != kModelFormat) {
    return "not a lorvex model (its format is not \"" + std::string(kModelFormat) + "\")";
  }
  cv::FileNode version = root["version"];
  if (!version.isInt()) return "lorvex model without a version number";
  if (static_cast<int>(version) != kModelVersion) {
    return "lorvex model version " + std::to_string(static_cast<int>(version)) + ", but this program reads version " +
           std::to_string(kModelVersion);
  }
  cv::FileNode end = root["end"];
  if (!end.isString() || static_cast<std::string>(end) != kModelFormat) return "cut short: the end marker is missing";
  return "";
}

std::string readPeople(const cv::FileNode& root, std::vector<std::string>& labels) {
  std::string error = readTexts(root["labels"], "labels", labels);
  if (!error.empty()) return error;
  if (labels.size() < 2) return "labels: a model needs at least 2 people, found " + std::to_string(labels.size());
  std::set<std::string> seen;
  for (const std::string& label : labels) {
    if (!seen.insert(label).second) return "labels: \"" + printableText(label) + "\" appears twice";
  }
  return "";
}

std::string readProjection(const cv::FileNode& root, ModelParts& parts) {
  std::string error = readInt(root["faceWidth"], "faceWidth", parts.faceSize.width);
  if (error.empty()) error = readInt(root["faceHeight"], "faceHeight", parts.faceSize.height);
  if (error.empty() && (parts.faceSize.width < 1 || parts.faceSize.height < 1)) {
    error = "faceWidth x faceHeight is " + sizeText(parts.faceSize.width, parts.faceSize.height) +
            ", a face needs at least one pixel";
  }
  if (error.empty()) error = readPeople(root, parts.labels);
  if (error.empty()) error = readMatrix(root["setMean"], "setMean", parts.setMean);
  if (error.empty()) error = readMatrix(root["Wopt"], "Wopt", parts.Wopt);
  if (!error.empty()) return error;
  const long long d = static_cast<long long>(parts.faceSize.width) * parts.faceSize.height;
  const long long f = static_cast<long long>(parts.labels.size()) - 1;
  std::string pixels = " (pixels of the " + sizeText(parts.faceSize.width, parts.faceSize.height) + " face";
  if (parts.setMean.rows != d || parts.setMean.cols != 1) {
    return "setMean is " + sizeText(parts.setMean.rows, parts.setMean.cols) + ", expected " + sizeText(d, 1) + pixels +
           ")";
  }
  if (parts.Wopt.rows != d || parts.Wopt.cols != f) {
    return "Wopt is " + sizeText(parts.Wopt.rows, parts.Wopt.cols) + ", expected " + sizeText(d, f) + pixels +
           ", people - 1)";
  }
  return "";
}

// The machine's own sizes are checked before it reads itself: cv::ml::SVM
// trusts them, and a decision function that names a support vector it does not
// have would make predict read outside its buffers.
std::string readTrainedMachine(const cv::FileNode& node, const std::string& name, int variables,
                                      cv::Ptr<cv::ml::SVM>& machine) {
  if (!node.isMap()) return name + " is missing";
  if (!node["var_count"].isInt() || static_cast<int>(node["var_count"]) != variables) {
    return name + " has " + (node["var_count"].isInt() ? std::to_string(static_cast<int>(node["var_count"])) : "no") +
           " variables, expected " + std::to_string(variables) + " (people - 1)";
  }
  cv::FileNode functions = node["decision_functions"];
  int supportVectors = node["sv_total"].isInt() ? static_cast<int>(node["sv_total"]) : 0;
  if (!functions.isSeq() || functions.size() != 1 || !functions[0]["sv_count"].isInt() ||
      static_cast<int>(functions[0]["sv_count"]) < 1 || static_cast<int>(functions[0]["sv_count"]) > supportVectors) {
    return name + " is not one decision function over its support vectors";
  }
  cv::Mat classes, alpha, index;
  try {
    node["class_labels"] >> classes;
    if (classes.type() != CV_32S || classes.total() != 2 || classes.at<int>(0) != -1 || classes.at<int>(1) != 1) {
      return name + " does not tell class -1 from class +1";
    }
    machine = cv::ml::SVM::create();
    machine->read(node);
    machine->getDecisionFunction(0, alpha, index);
  } catch (const cv::Exception& e) {
    return name + " cannot be read: " + e.err;
  }
  if (!machine->isTrained() || machine->getVarCount() != variables) return name + " is not a trained machine";
  const int stored = machine->getSupportVectors().rows;
  for (size_t i = 0; i < index.total(); i++) {
    int at = index.at<int>(static_cast<int>(i));
    if (at < 0 || at >= stored) {
      return name + " refers to support vector " + std::to_string(at) + " of " + std::to_string(stored);
    }
  }
  return "";
}

std::string readMachine(const cv::FileNode& node, int m, int n, ModelParts& parts) {
  const std::string name = "machines[" + std::to_string(m) + "]";
  if (!node.isMap()) return name + " is not a map";
  ModelPair expected = modelPairAt(m, n);
  cv::FileNode pair = node["pair"];
  if (!pair.isSeq() || pair.size() != 2 || !pair[0].isInt() || !pair[1].isInt()) {
    return name + ".pair is not two class numbers";
  }
  if (static_cast<int>(pair[0]) != expected.positive || static_cast<int>(pair[1]) != expected.negative) {
    return name + " is the machine of people [" + std::to_string(static_cast<int>(pair[0])) + ", " +
           std::to_string(static_cast<int>(pair[1])) + "], expected [" + std::to_string(expected.positive) + ", " +
           std::to_string(expected.negative) + "] in its position";
  }
  int trained = -1;
  std::string error = readInt(node["trained"], name + ".trained", trained);
  if (!error.empty()) return error;
  if (trained == 1) {
    parts.machines.emplace_back();
    return readTrainedMachine(node["svm"], name + ".svm", n - 1, parts.machines.back());
  }
  if (trained != 0) return name + ".trained is " + std::to_string(trained) + ", expected 1 or 0";
  std::string reason;
  if (!node["failure"].isNone()) error = readText(node["failure"], name + ".failure", reason);
  parts.machines.push_back(untrainedSvm());
  parts.failures.push_back({m, expected, reason});
  return error;
}

std::string readMachines(const cv::FileNode& node, ModelParts& parts) {
  if (node.isNone()) return "machines is missing";
  if (!node.isSeq()) return "machines is not a list";
  const int n = static_cast<int>(parts.labels.size());
  const size_t expected = static_cast<size_t>(n) * static_cast<size_t>(n - 1);
  if (node.size() != expected) {
    return "machines: " + std::to_string(n) + " people need " + std::to_string(expected) + " machines, found " +
           std::to_string(node.size());
  }
  int m = 0;
  for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it, ++m) {
    std::string error = readMachine(*it, m, n, parts);
    if (!error.empty()) return error;
  }
  return "";
}

std::string readNearestNeighbour(const cv::FileNode& node, ModelParts& parts) {
  if (node.isNone()) return "nearestNeighbour is missing";
  if (!node.isMap()) return "nearestNeighbour is not a map";
  cv::Mat samples;
  std::string error = readNumber(node["threshold"], "nearestNeighbour.threshold", parts.threshold);
  if (error.empty()) error = readTexts(node["labels"], "nearestNeighbour.labels", parts.nnLabels);
  if (error.empty()) error = readMatrix(node["samples"], "nearestNeighbour.samples", samples);
  if (!error.empty()) return error;
  const int f = static_cast<int>(parts.labels.size()) - 1;
  if (samples.rows == 0) return "nearestNeighbour.samples is empty";
  if (samples.cols != f) {
    return "nearestNeighbour.samples is " + sizeText(samples.rows, samples.cols) + ", expected " +
           sizeText(samples.rows, f) + " (people - 1 columns)";
  }
  if (static_cast<size_t>(samples.rows) != parts.nnLabels.size()) {
    return "nearestNeighbour has " + std::to_string(samples.rows) + " samples but " +
           std::to_string(parts.nnLabels.size()) + " labels";
  }
  std::set<std::string> people(parts.labels.begin(), parts.labels.end());
  for (size_t m = 0; m < parts.nnLabels.size(); m++) {
    if (!people.count(parts.nnLabels[m])) {
      return "nearestNeighbour.labels[" + std::to_string(m) + "] \"" + printableText(parts.nnLabels[m]) +
             "\" is none of the people";
    }
    parts.nnSamples.push_back(cv::Mat(samples.row(static_cast<int>(m)).t()));
  }
  return "";
}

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
  forEachSetting(settings, [&](const char* key, auto& value) {
    if (error.empty() && !node[key].isNone()) error = readSetting(node[key], std::string("settings.") + key, value);
  });
  return error;
}

std::string readModelParts(const cv::FileNode& root, ModelParts& parts) {
  std::string error = readHeader(root);
  if (error.empty()) error = readProjection(root, parts);
  if (error.empty()) error = readMachines(root["machines"], parts);
  if (error.empty()) error = readNearestNeighbour(root["nearestNeighbour"], parts);
  if (error.empty()) error = readSettings(root["settings"], parts.settings);
  return error;
}

// FileStorage names a parse error's place in the function field, as
// "PATH(LINE): what"; shown here as "line LINE: what".
std::string openCvReason(const cv::Exception& e, const std::string& path) {
  if (e.code != cv::Error::StsParseError) return e.err;
  std::string place = e.func;
  if (place.rfind(path + "(", 0) == 0) place = "line " + place.substr(path.size() + 1);
  std::string::size_type close = place.find("): ");
  if (close != std::string::npos) place.replace(close, 3, ": ");
  return place;
}

// The file opens, is a regular one (a FIFO would block FileStorage) and holds
// something. Opened here first so that FileStorage never logs a failed open.
std::string checkReadableFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
  struct stat info {};
  bool statted = fstat(fd, &info) == 0;
  close(fd);
  if (!statted || !S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_size == 0) return "the file is empty";
  return "";
}

}  // namespace

// FileStorage parses the whole file when it opens it; an assertion there means
// that it found nothing to parse (a compressed file cut in its header).
std::string readModelFile(const std::string& path, ModelParts& parts) {
  std::string error = checkReadableFile(path);
  if (!error.empty()) return error;
  try {
    cv::FileStorage fs;
    try {
      if (!fs.open(path, cv::FileStorage::READ)) return "cannot open";
    } catch (const cv::Exception& e) {
      if (e.code == cv::Error::StsAssert) return "holds nothing readable (an empty or cut-short file)";
      if (e.code == cv::Error::StsParseError) return "not a readable model file: " + openCvReason(e, path);
      return "not a model file (not YAML, XML or JSON as OpenCV writes them: " + e.err + ")";
    }
    return readModelParts(fs.root(), parts);
  } catch (const cv::Exception& e) {
    return "not a readable model file: " + openCvReason(e, path);
  } catch (const std::exception& e) {
    return std::string("cannot be read: ") + e.what();
  }
}

TrainedRecognizer recognizerOfParts(ModelParts parts) {
  TrainedRecognizer recognizer;
  const int n = static_cast<int>(parts.labels.size());
  const int nSamples = static_cast<int>(parts.nnSamples.size());
  recognizer.trainingSet = std::make_unique<ImageSet>("training", parts.setMean, parts.Wopt, n, nSamples);
  recognizer.svmClassifier = std::make_unique<SVMOneVsOneClassifier>(
      recognizer.trainingSet.get(), std::move(parts.labels), std::move(parts.machines), std::move(parts.failures));
  recognizer.nnClassifier = std::make_unique<NNClassifier>(recognizer.trainingSet.get(), parts.threshold,
                                                           std::move(parts.nnLabels), std::move(parts.nnSamples));
  recognizer.faceSize = parts.faceSize;
  recognizer.settings = std::move(parts.settings);
  return recognizer;
}
