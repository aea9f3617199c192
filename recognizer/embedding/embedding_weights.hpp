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

// The two files from the installation's data folder beside the running
// program, else from the program's own folder (where the build copies them),
// else from `directory` when given; the working directory only when it is
// given (lorvex --weights .), so that a copy planted where lorvex runs is never
// taken unasked. Throws std::runtime_error saying how to get them when no place
// has both.
EmbeddingFiles findEmbeddingFiles(const std::string& directory = "");

// The folder lorvex --weights DIR names, which findEmbeddingFiles() (without a
// directory of its own) and checkedEmbeddingFiles() search after the
// installation's places; "" (the default) for none. Set once by the program
// before any route runs.
void setEmbeddingWeightsFolder(const std::string& directory);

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
EmbeddingWeights readEmbeddingWeights(const EmbeddingFiles& files);
