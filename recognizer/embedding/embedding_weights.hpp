// The embedding network's weights as published (common/network_weights.hpp:
// a manifest and one binary file): their names, and where they are found.
#pragma once

#include <string>

#include "common/network_weights.hpp"

using EmbeddingWeights = NetworkWeights;
using EmbeddingFiles = NetworkFiles;

inline const char* const kEmbeddingWeightsFile = "face_recognition_model.bin";
inline const char* const kEmbeddingManifestFile = "face_recognition_model-weights_manifest.json";

// The two files where findNetworkFiles looks (never the working directory
// unless asked). Throws std::runtime_error saying how to get them when no place
// has both.
inline EmbeddingFiles findEmbeddingFiles(const std::string& directory = "") {
  return findNetworkFiles(kEmbeddingWeightsFile, kEmbeddingManifestFile, "the face embedding weights", directory);
}

// The folder lorvex --weights DIR names (setNetworkWeightsFolder).
inline void setEmbeddingWeightsFolder(const std::string& directory) { setNetworkWeightsFolder(directory); }

// The SHA-256 each file must have: the published weights, pinned in
// scripts/setup.sh beside the package's own and compiled in.
extern const char* const kEmbeddingWeightsSha256;
extern const char* const kEmbeddingManifestSha256;

// The files found as above, each checked against its pinned SHA-256 before
// anything reads them. Throws std::runtime_error naming a file that is not
// the published one (its digest and the pinned one), or saying how to get them.
EmbeddingFiles checkedEmbeddingFiles();

// Every tensor of the manifest, dequantised. Throws std::runtime_error naming
// the file on a manifest that cannot be read or a weights file of the wrong size.
inline EmbeddingWeights readEmbeddingWeights(const EmbeddingFiles& files) { return readNetworkWeights(files); }
