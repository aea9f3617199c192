#include "recognizer/model_file/model_bytes.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/safe_file.hpp"

namespace {

std::string systemReason() { return std::strerror(errno); }

// The whole file at `path` (a regular one, checked by the caller).
std::string readRaw(const std::string& path, std::string& bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open: " + systemReason();
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    std::string reason = "cannot be read: " + systemReason();
    close(fd);
    return reason;
  }
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  std::string reason = got < 0 ? "cannot be read: " + systemReason() : "";
  close(fd);
  return reason;
}

// `packed` (gzip) inflated into `text`, stopping once it would pass `limit`.
std::string inflateText(const std::string& packed, std::size_t limit, std::string& text) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "cannot be unpacked: zlib fails to start";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(packed.size(), UINT32_MAX));
  std::vector<char> chunk(1 << 18);
  int status = Z_OK;
  text.clear();
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    text.append(chunk.data(), chunk.size() - stream.avail_out);
    if (text.size() > limit) {
      inflateEnd(&stream);
      text.clear();
      return "unpacks to more than " + std::to_string(limit) + " bytes, more than a model of " +
             std::to_string(packed.size()) + " compressed bytes holds (a decompression bomb?)";
    }
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  if (status == Z_STREAM_END) return "";
  if (text.empty()) return "holds nothing readable (an empty or cut-short file)";
  if (status == Z_BUF_ERROR) return "cut short: the compressed data ends early";
  return std::string("cannot be unpacked: ") + (stream.msg ? stream.msg : "damaged compressed data");
}

// The first whole number after `key` (a key of any format: `key:`, `<key>`,
// `"key":`), looked for from `from` on; `inner` names a key inside it whose
// number is wanted instead (a matrix's rows or cols). -1 when there is none.
long long declaredNumber(const std::string& text, const std::string& key, const std::string& inner = "",
                         std::size_t from = 0) {
  for (std::size_t at = text.find(key, from); at != std::string::npos; at = text.find(key, at + 1)) {
    char before = at > 0 ? text[at - 1] : '\n';
    char after = at + key.size() < text.size() ? text[at + key.size()] : '\n';
    if (std::isalnum(static_cast<unsigned char>(before)) || std::isalnum(static_cast<unsigned char>(after))) continue;
    std::size_t value = at + key.size();
    if (!inner.empty()) {
      value = text.find(inner, value);
      if (value == std::string::npos || value > at + 200) return -1;
      value += inner.size();
    }
    std::size_t digits = text.find_first_of("0123456789", value);
    if (digits == std::string::npos || digits > value + 16) return -1;
    std::size_t end = text.find_first_not_of("0123456789", digits);
    if (end == std::string::npos || end - digits > 12) return -1;
    return std::stoll(text.substr(digits, end - digits));
  }
  return -1;
}

}  // namespace

bool isCompressedName(const std::string& path) {
  return path.size() >= 3 && strcasecmp(path.c_str() + path.size() - 3, ".gz") == 0;
}

std::string readModelText(const std::string& path, std::string& text) {
  if (!isCompressedName(path)) return readRaw(path, text);
  std::string packed;
  std::string error = readRaw(path, packed);
  if (!error.empty()) return error;
  return inflateText(packed, packed.size() * kMaxUnpackRatio + kUnpackAllowance, text);
}

// Text per stored value at most, in any format: a float ("-1.23456791e+00, "),
// a double with its 17 digits, and what a machine's keys and brackets take.
std::string checkDeclaredSize(const std::string& text) {
  auto known = [](long long value) { return static_cast<double>(std::max(value, 1LL)); };
  const double width = known(declaredNumber(text, "faceWidth")), height = known(declaredNumber(text, "faceHeight"));
  const double f = known(declaredNumber(text, "Wopt", "cols")), n = f + 1;
  std::size_t nn = text.rfind("nearestNeighbour");
  const double samples = known(nn == std::string::npos ? -1 : declaredNumber(text, "samples", "rows", nn));
  const double d = width * height, supportRows = 2 * f * samples;
  const double floats = d + d * f + samples * f + supportRows * f, doubles = 2 * supportRows + 3 * n * f;
  const double budget = static_cast<double>(kUnpackAllowance) + n * 65536 + 24 * floats + 32 * doubles + n * f * 2048;
  if (static_cast<double>(text.size()) <= budget) return "";
  return "holds " + std::to_string(text.size()) + " bytes, more than a model of its declared sizes can (" +
         std::to_string(static_cast<long long>(n)) + " people, " + std::to_string(static_cast<long long>(d)) +
         " pixels, " + std::to_string(static_cast<long long>(samples)) + " samples: at most " +
         std::to_string(static_cast<long long>(budget)) + " bytes)";
}

std::string writeModelText(const std::string& path, const std::string& text) {
  std::string packed;
  const std::string* bytes = &text;
  if (isCompressedName(path)) {
    uLong bound = compressBound(static_cast<uLong>(text.size())) + 32;
    packed.resize(bound);
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return "zlib fails to start";
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    int status = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return "cannot be compressed";
    bytes = &packed;
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return systemReason();
  bool written = writeAll(fd, bytes->data(), bytes->size()) && fsync(fd) == 0;
  int savedErrno = errno;
  bool closed = close(fd) == 0;
  if (!written) errno = savedErrno;
  if (!written || !closed) return systemReason();
  return "";
}
