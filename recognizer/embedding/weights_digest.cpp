/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, for one file or for the manifest and
 * weights together. sha256Of owns one context and hands it to hashFile for each path, so the bytes
 * run on as a single stream. The order of the paths therefore matters, and file boundaries leave
 * no trace.
 */
#include "recognizer/embedding/weights_digest.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

void hashFile(EVP_MD_CTX* context, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // A short last read puts the stream in a failed state yet still delivers bytes, so gcount
    // decides how many to hash.
    if (in.gcount() > 0) EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw std::runtime_error(path + ": cannot be read");
}

// The SHA-256 of the files' bytes one after the other, in lower-case hex.
std::string sha256Of(const std::vector<std::string>& paths) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  for (const std::string& path : paths) hashFile(context.get(), path);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; i++) {
    // High half first: byte 0x3f gives "3f".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

std::string embeddingWeightsSha256(const EmbeddingFiles& files) { return sha256Of({files.manifest, files.weights}); }

std::string fileSha256(const std::string& path) { return sha256Of({path}); }
