// The embedding network's weights as published (common/network_weights.hpp:
// a manifest and one binary file): their names, and where they are found.
#pragma once

#include <string>

#include "common/network_weights.hpp"

using EmbeddingWeights = NetworkWeights;
using EmbeddingFiles = NetworkFiles;

inline const char* const kEmbeddingWeightsFile = "face_recognition_model.bin";
inline const char* const kEmbeddingManifestFile = "face_recognition_model-weights_manifest.json";

// The two files from the working directory, else from the installation's data
// folder beside the running program, else from `directory` when given. Throws
// std::runtime_error saying how to get them when neither place has both.
inline EmbeddingFiles findEmbeddingFiles(const std::string& directory = "") {
  return findNetworkFiles(kEmbeddingWeightsFile, kEmbeddingManifestFile, "the face embedding weights", directory);
}

// Every tensor of the manifest, dequantised. Throws std::runtime_error naming
// the file on a manifest that cannot be read or a weights file of the wrong size.
inline EmbeddingWeights readEmbeddingWeights(const EmbeddingFiles& files) { return readNetworkWeights(files); }
