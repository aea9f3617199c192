// The SHA-256 of the installed weights, which a saved model keeps: embeddings
// from other weights are not comparable with the model's, so such a model is
// refused rather than naming faces by numbers of another network.
#pragma once

#include <string>

#include "recognizer/embedding/embedding_weights.hpp"

// Lower-case hex SHA-256 of the manifest's bytes followed by the weights'
// bytes. Throws std::runtime_error naming a file that cannot be read.
std::string embeddingWeightsSha256(const EmbeddingFiles& files);

// Lower-case hex SHA-256 of one file's bytes; throws as above.
std::string fileSha256(const std::string& path);
