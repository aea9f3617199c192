#include "recognizer/embedding/embedding_weights.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/data_files.hpp"
#include "recognizer/embedding/weights_digest.hpp"

namespace {

bool bothThere(const std::string& directory) {
  namespace fs = std::filesystem;
  return fs::is_regular_file(fs::path(directory) / kEmbeddingWeightsFile) &&
         fs::is_regular_file(fs::path(directory) / kEmbeddingManifestFile);
}

std::vector<char> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

nlohmann::json readManifest(const std::string& path) {
  std::vector<char> text = readAll(path);
  nlohmann::json manifest = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (manifest.is_discarded() || !manifest.is_array() || manifest.empty() ||
      !manifest[0].contains("weights") || !manifest[0]["weights"].is_array()) {
    throw std::runtime_error(path + ": not a weights manifest (a JSON array of groups with \"weights\")");
  }
  return manifest[0]["weights"];
}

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
    if (extent <= 0 || static_cast<size_t>(extent) > bytes.size()) {
      throw std::runtime_error(weightsPath + ": tensor " + entry.at("name").get<std::string>() +
                               " has an impossible shape");
    }
  }
  size_t count = elementCount(tensor.shape);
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
      tensor.values[i] = static_cast<float>(static_cast<uint8_t>(bytes[offset + i]) * scale + min);
    }
  } else {
    if (entry.at("dtype") != "float32") throw std::runtime_error(weightsPath + ": only float32 tensors are read");
    std::memcpy(tensor.values.data(), bytes.data() + offset, size);  // little-endian, as stored
  }
  return offset + size;
}

}  // namespace

const char* const kEmbeddingWeightsSha256 = LORVEX_WEIGHTS_SHA256;
const char* const kEmbeddingManifestSha256 = LORVEX_MANIFEST_SHA256;

namespace {

std::string& askedWeightsFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

void setEmbeddingWeightsFolder(const std::string& directory) { askedWeightsFolder() = directory; }

EmbeddingFiles checkedEmbeddingFiles() {
  const EmbeddingFiles files = findEmbeddingFiles();
  for (const auto& [path, pinned] : {std::make_pair(files.manifest, kEmbeddingManifestSha256),
                                     std::make_pair(files.weights, kEmbeddingWeightsSha256)}) {
    const std::string digest = fileSha256(path);
    if (digest != pinned) {
      throw std::runtime_error(path + " is not the published face network's (SHA-256 " + digest + ", pinned " +
                               pinned + "); bash scripts/setup.sh fetches the published weights");
    }
  }
  return files;
}

EmbeddingFiles findEmbeddingFiles(const std::string& given) {
  const std::string directory = given.empty() ? askedWeightsFolder() : given;
  std::vector<std::string> places;
  std::string installed = installedDataDirectory(programDirectory());
  if (!installed.empty()) places.push_back(installed);
  // The build copies the weights beside its programs, so build/lorvex finds them from anywhere.
  if (!programDirectory().empty()) places.push_back(programDirectory());
  if (!directory.empty()) places.push_back(directory);
  for (const std::string& place : places) {
    if (bothThere(place)) {
      return {(std::filesystem::path(place) / kEmbeddingManifestFile).string(),
              (std::filesystem::path(place) / kEmbeddingWeightsFile).string()};
    }
  }
  throw std::runtime_error(std::string("the face embedding weights (") + kEmbeddingWeightsFile + " and " +
                           kEmbeddingManifestFile +
                           ") are not installed; run `bash scripts/setup.sh`, then build again");
}

EmbeddingWeights readEmbeddingWeights(const EmbeddingFiles& files) {
  nlohmann::json specs = readManifest(files.manifest);
  std::vector<char> bytes = readAll(files.weights);
  EmbeddingWeights weights;
  size_t offset = 0;
  try {
    for (const nlohmann::json& entry : specs) {
      offset = readTensor(entry, bytes, offset, files.weights, weights[entry.at("name").get<std::string>()]);
    }
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(files.manifest + ": " + e.what());
  }
  if (offset != bytes.size()) {
    throw std::runtime_error(files.weights + ": " + std::to_string(bytes.size()) + " bytes, the manifest names " +
                             std::to_string(offset));
  }
  return weights;
}
