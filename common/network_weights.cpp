/*
 * Finds a network's manifest and binary weights as a pair and turns them into a map of named float
 * tensors. The lookup tries an ordered list of folders, one of which can come from a process-wide
 * setting that has to be made before the lookup to count. Reading parses the manifest first, then
 * walks its entries with a running byte offset into the weights held in memory: each tensor starts
 * where the previous one ended, so entry order matters. Failures detected in the contents are
 * thrown as std::runtime_error naming a file.
 */
#include "common/network_weights.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/data_files.hpp"

namespace {

// Both files must be in the same folder, so a manifest is never paired with weights from another
// place.
bool bothThere(const std::string& directory, const std::string& weightsFile, const std::string& manifestFile) {
  namespace fs = std::filesystem;
  return fs::is_regular_file(fs::path(directory) / weightsFile) &&
         fs::is_regular_file(fs::path(directory) / manifestFile);
}

std::vector<char> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

nlohmann::json readManifest(const std::string& path) {
  std::vector<char> text = readAll(path);
  nlohmann::json manifest = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  // The order matters: manifest[0] is touched only once the value is known to be a non-empty
  // array. Parsing was told not to throw, so bad JSON arrives here as a discarded value.
  if (manifest.is_discarded() || !manifest.is_array() || manifest.empty() ||
      !manifest[0].contains("weights") || !manifest[0]["weights"].is_array()) {
    throw std::runtime_error(path + ": not a weights manifest (a JSON array of groups with \"weights\")");
  }
  return manifest[0]["weights"];
}

// An empty shape gives 1, a scalar; {3, 3, 32} gives 288.
size_t elementCount(const std::vector<int>& shape) {
  size_t count = 1;
  for (int extent : shape) count *= static_cast<size_t>(extent);
  return count;
}

// Reads one tensor at `offset` of the weights, returning the offset after it.
size_t readTensor(const nlohmann::json& entry, const std::vector<char>& bytes, size_t offset,
                  const std::string& weightsPath, WeightTensor& tensor) {
  tensor.shape = entry.at("shape").get<std::vector<int>>();
  bool quantised = entry.contains("quantization");
  for (int extent : tensor.shape) {
    // Every element takes at least one byte, so no single extent can exceed the file's size.
    if (extent <= 0 || static_cast<size_t>(extent) > bytes.size()) {
      throw std::runtime_error(weightsPath + ": tensor " + entry.at("name").get<std::string>() +
                               " has an impossible shape");
    }
  }
  size_t count = elementCount(tensor.shape);
  // A quantised element is stored in one byte, a float32 in four: shape {2, 3} takes 6 or 24
  // bytes.
  size_t size = count * (quantised ? 1 : 4);
  if (count > bytes.size() || offset + size > bytes.size()) {
    throw std::runtime_error(weightsPath + ": " + std::to_string(bytes.size()) +
                             " bytes, too short for tensor " + entry.at("name").get<std::string>());
  }
  tensor.values.resize(count);
  if (quantised) {
    const nlohmann::json& q = entry["quantization"];
    if (q.at("dtype") != "uint8") throw std::runtime_error(weightsPath + ": only uint8 quantisation is read");
    double scale = q.at("scale").get<double>(), min = q.at("min").get<double>();
    for (size_t i = 0; i < count; i++) {
      // The cast to uint8_t keeps bytes above 127 positive where char is signed. With scale 0.5
      // and min -10, byte 200 becomes 90.
      tensor.values[i] = static_cast<float>(static_cast<uint8_t>(bytes[offset + i]) * scale + min);
    }
  } else {
    if (entry.at("dtype") != "float32") throw std::runtime_error(weightsPath + ": only float32 tensors are read");
    // Copied rather than read through a float pointer, since uint8 tensors before this one can
    // leave the offset unaligned.
    std::memcpy(tensor.values.data(), bytes.data() + offset, size);  // little-endian, as stored
  }
  return offset + size;
}

}  // namespace

namespace {

std::string& askedWeightsFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

void setNetworkWeightsFolder(const std::string& directory) { askedWeightsFolder() = directory; }

NetworkFiles findNetworkFiles(const std::string& weightsFile, const std::string& manifestFile, const std::string& what,
                              const std::string& given) {
  // Never the working directory unasked: a copy planted where a program runs would change every answer.
  const std::string directory = given.empty() ? askedWeightsFolder() : given;
  std::vector<std::string> places;
  std::string installed = installedDataDirectory(programDirectory());
  if (!installed.empty()) places.push_back(installed);
  // The build copies the weights beside its programs, so build/lorvex finds them from anywhere.
  if (!programDirectory().empty()) places.push_back(programDirectory());
  if (!directory.empty()) places.push_back(directory);
  // The first folder holding both files wins, so the order of the pushes above is the precedence.
  for (const std::string& place : places) {
    if (bothThere(place, weightsFile, manifestFile)) {
      return {(std::filesystem::path(place) / manifestFile).string(),
              (std::filesystem::path(place) / weightsFile).string()};
    }
  }
  throw std::runtime_error(what + " (" + weightsFile + " and " + manifestFile +
                           ") are not installed; run `bash scripts/setup.sh`, then build again");
}

NetworkWeights readNetworkWeights(const NetworkFiles& files) {
  nlohmann::json specs = readManifest(files.manifest);
  std::vector<char> bytes = readAll(files.weights);
  NetworkWeights weights;
  size_t offset = 0;
  try {
    for (const nlohmann::json& entry : specs) {
      // A missing key or wrong type in an entry throws a json exception, rethrown below with the
      // manifest's path; readTensor's own runtime_errors pass through unchanged.
      offset = readTensor(entry, bytes, offset, files.weights, weights[entry.at("name").get<std::string>()]);
    }
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(files.manifest + ": " + e.what());
  }
  // Bytes left over mean the two files do not belong together, even though every tensor fitted.
  if (offset != bytes.size()) {
    throw std::runtime_error(files.weights + ": " + std::to_string(bytes.size()) + " bytes, the manifest names " +
                             std::to_string(offset));
  }
  return weights;
}
