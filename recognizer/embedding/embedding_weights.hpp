// The embedding network's weights as published: a JSON manifest naming each
// tensor (shape, dtype, and for uint8 tensors the scale and minimum that
// dequantise them as q * scale + min) and one binary file holding them in the
// manifest's order. Where the two files are found, and reading them.
#pragma once

#include <map>
#include <string>
#include <vector>

// One tensor, its values in the stored (TensorFlow, last axis fastest) order.
struct WeightTensor {
  std::vector<int> shape;
  std::vector<float> values;
};

using EmbeddingWeights = std::map<std::string, WeightTensor>;

inline const char* const kEmbeddingWeightsFile = "face_recognition_model.bin";
inline const char* const kEmbeddingManifestFile = "face_recognition_model-weights_manifest.json";

struct EmbeddingFiles {
  std::string manifest;
  std::string weights;
};

// The two files from the working directory, else from the installation's data
// folder beside the running program, else from `directory` when given. Throws
// std::runtime_error saying how to get them when neither place has both.
EmbeddingFiles findEmbeddingFiles(const std::string& directory = "");

// Every tensor of the manifest, dequantised. Throws std::runtime_error naming
// the file on a manifest that cannot be read or a weights file of the wrong size.
EmbeddingWeights readEmbeddingWeights(const EmbeddingFiles& files);
