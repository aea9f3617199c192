/*
 * Looks up the manifest and the weights file and returns their paths only when each file's SHA-256
 * equals the digest compiled in.
 */
#include "recognizer/embedding/embedding_weights.hpp"

#include <stdexcept>
#include <utility>

#include "recognizer/embedding/weights_digest.hpp"

const char* const kEmbeddingWeightsSha256 = LORVEX_WEIGHTS_SHA256;
const char* const kEmbeddingManifestSha256 = LORVEX_MANIFEST_SHA256;

EmbeddingFiles checkedEmbeddingFiles() {
  const EmbeddingFiles files = findEmbeddingFiles();
  for (const auto& [path, pinned] : {std::make_pair(files.manifest, kEmbeddingManifestSha256),
                                     std::make_pair(files.weights, kEmbeddingWeightsSha256)}) {
    const std::string digest = fileSha256(path);
    // Compares characters, since digest is a std::string, and case counts: fileSha256 writes
    // lower-case hex, so the pins must too.
    if (digest != pinned) {
      throw std::runtime_error(path + " is not the published face network's (SHA-256 " + digest + ", pinned " +
                               pinned + "); bash scripts/setup.sh fetches the published weights");
    }
  }
  return files;
}
