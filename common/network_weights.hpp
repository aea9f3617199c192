// A published network's weights, as the face-api package ships them: a JSON
// manifest naming each tensor (shape, dtype, and for uint8 tensors the scale
// and minimum that dequantise them as q * scale + min) and one binary file
// holding them in the manifest's order. Where the two files are found, and
// reading them; the face embedding and the network face detector both read
// their weights so.
#pragma once

#include <map>
#include <string>
#include <vector>

// One tensor, its values in the stored (TensorFlow, last axis fastest) order.
struct WeightTensor {
  std::vector<int> shape;
  std::vector<float> values;
};

using NetworkWeights = std::map<std::string, WeightTensor>;

struct NetworkFiles {
  std::string manifest;
  std::string weights;
};

// The two files `weightsFile` and `manifestFile` from the installation's data
// folder beside the running program, else from beside the running program (the
// build copies them there), else from `directory` when given (else the folder
// of setNetworkWeightsFolder); the working directory only when so named
// (lorvex --weights .), so that a copy planted where a program runs is never
// taken unasked. Throws std::runtime_error saying that `what` is not installed
// and how to get it when no place has both.
NetworkFiles findNetworkFiles(const std::string& weightsFile, const std::string& manifestFile, const std::string& what,
                              const std::string& directory = "");

// The folder lorvex --weights DIR names, searched after the installation's
// places when a lookup names none of its own; "" (the default) for none. Set
// once by the program before any network is read.
void setNetworkWeightsFolder(const std::string& directory);

// Every tensor of the manifest, dequantised. Throws std::runtime_error naming
// the file on a manifest that cannot be read or a weights file of the wrong size.
NetworkWeights readNetworkWeights(const NetworkFiles& files);
