/*
 * Keeps the two hidden files that guard a video's results: the completion record, read and written
 * as JSON, and the lock. Reading is forgiving, as a damaged record counts as none, while writing
 * reports its error. VideoLock combines flock with removal of the lock file, so take must check
 * that the file it locked still bears the name.
 */
#include "recognizer/batch/completion_record.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/safe_file.hpp"

// Two digits a byte, high half first: 0xa7 gives "a7", and the 32 bytes of the digest 64 digits.
// Failure throws instead of returning an error line.
std::string sha256Hex(const std::string& bytes) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; i++) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

namespace {

// outDir must not be empty, as back() is read. "out", "v1" and ".done" give out/.v1.done.
std::string beside(const std::string& outDir, const std::string& name, const char* ending) {
  return outDir + (outDir.back() == '/' ? "." : "/.") + name + ending;
}

}  // namespace

std::string completionRecordPath(const std::string& outDir, const std::string& name) {
  return beside(outDir, name, ".done");
}

std::string videoLockPath(const std::string& outDir, const std::string& name) { return beside(outDir, name, ".lock"); }

// {"shape":"<hex>","files":{"records":{"ending":".jsonl","bytes":1234},...}}
// Endings are written with bytes that are not UTF-8 replaced: a record that
// then reads back otherwise only makes the file be written again.
CompletionRecord readCompletionRecord(const std::string& path) {
  CompletionRecord record;
  std::ifstream in(path, std::ios::binary);
  if (!in) return record;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.size() > (1u << 16)) return record;
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  // A failed parse gives a value that is not an object, so it ends here too. Looking up a missing
  // key adds a null, which then fails its type test.
  if (!json.is_object() || !json["shape"].is_string() || !json["files"].is_object()) return record;
  for (const auto& [kind, file] : json["files"].items()) {
    if (!file.is_object() || !file["ending"].is_string() || !file["bytes"].is_number_integer()) return record;
    record.files[kind] = {file["ending"].get<std::string>(), file["bytes"].get<long long>()};
  }
  // Set last: an early return above leaves the shape empty, which judgeFiles takes as no record
  // even if some files were filled in.
  record.shape = json["shape"].get<std::string>();
  return record;
}

std::string writeCompletionRecord(const std::string& path, const CompletionRecord& record) {
  nlohmann::json json;
  json["shape"] = record.shape;
  json["files"] = nlohmann::json::object();
  for (const auto& [kind, file] : record.files) json["files"][kind] = {{"ending", file.ending}, {"bytes", file.bytes}};
  std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (writeFileAtomically(path, text)) return "";
  return "Error: cannot write " + path + ": " + std::strerror(errno);
}

long long fileBytes(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size);
}

bool VideoLock::take(const std::string& path, bool wait, std::string& error) {
  release();
  for (;;) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = "Error: cannot make the lock " + path + ": " + std::strerror(errno);
      return false;
    }
    int locked;
    do {
      locked = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      // Held by another run: false with error left as it came, so the caller must pass it in empty
      // to tell the two failures apart.
      bool held = errno == EWOULDBLOCK;
      if (!held) error = "Error: cannot lock " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    // The run that held it may have removed its name meanwhile: this file is
    // then no one's lock.
    struct stat opened {}, named {};
    // Say this run waits on inode 7 while its holder removes the name and a third run makes inode
    // 9 there: the lock on 7 then guards nothing, so it is closed and the new file opened.
    if (fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      path_ = path;
      fd_ = fd;
      return true;
    }
    close(fd);
  }
}

void VideoLock::release() {
  if (fd_ < 0) return;
  // Removed while still locked: after the close, another run could have locked this same file and
  // would lose its name.
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
  path_.clear();
}
