/*
 * Moves a model's text between disk and memory and judges its size before it is parsed. Reading
 * runs through streamFile, which inflates when the name asks for it and hands each piece to keep,
 * so a ModelText ends up either whole or as a head and a tail. checkDeclaredSize needs a ModelText
 * filled that way: it looks in the head for the face size and the number of people, in the tail
 * for sample and face counts, and compares the bytes read with a budget. Writing compresses in
 * memory first, so a compression failure leaves the target untouched.
 */
#include "recognizer/model_file/model_bytes.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/safe_file.hpp"

namespace {

std::string systemReason() { return std::strerror(errno); }

ssize_t read_(int fd, std::vector<char>& buffer) {
  ssize_t got = 0;
  do got = read(fd, buffer.data(), buffer.size());
  while (got < 0 && errno == EINTR);
  return got;
}

// Keeps the text while it is small, else its first and last kKeptText bytes.
void keep(ModelText& read, const char* bytes, std::size_t size) {
  read.size += size;
  if (read.keepAll || read.size <= kKeptText) {
    read.text.append(bytes, size);
    return;
  }
  // Past the limit, head takes what was gathered before this piece and tail starts as a copy of
  // it, so just over the limit the two overlap instead of leaving a gap.
  if (read.head.empty()) read.head.swap(read.text), read.tail = read.head;
  read.tail.append(bytes, size);
  // The tail may grow to 128 MiB before it is cut back to its last 64 MiB, so the costly move
  // happens about once per 64 MiB instead of at every piece.
  if (read.tail.size() > 2 * kKeptText) read.tail.erase(0, read.tail.size() - kKeptText);
}

// The file's bytes, piece by piece, to `sink`; inflated when `packed`, and then
// no more than `limit` of them.
std::string streamFile(int fd, bool packed, std::size_t limit, std::size_t packedSize, ModelText& read) {
  std::vector<char> input(1 << 16), output(1 << 18);
  z_stream stream{};
  // 15 asks for the largest window and the added 16 for a gzip header and trailer, so a bare zlib
  // stream is refused.
  if (packed && inflateInit2(&stream, 15 + 16) != Z_OK) return "cannot be unpacked: zlib fails to start";
  int status = Z_OK;
  ssize_t got = 0;
  while (status == Z_OK && (got = read_(fd, input)) > 0) {
    if (!packed) {
      keep(read, input.data(), static_cast<std::size_t>(got));
      continue;
    }
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(got);
    // The input may be used up while inflate still holds output, since 64 KiB can unpack to far
    // more than the 256 KiB buffer; a full buffer therefore means another turn.
    while (status == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0)) {
      stream.next_out = reinterpret_cast<Bytef*>(output.data());
      stream.avail_out = static_cast<uInt>(output.size());
      status = inflate(&stream, Z_NO_FLUSH);
      if (status == Z_BUF_ERROR) status = Z_OK;  // wants more input
      keep(read, output.data(), output.size() - stream.avail_out);
      if (read.size > limit) {
        inflateEnd(&stream);
        return "unpacks to more than " + std::to_string(limit) + " bytes, more than a model of " +
               std::to_string(packedSize) + " compressed bytes holds (a decompression bomb?)";
      }
    }
  }
  if (got < 0) status = Z_ERRNO;
  if (packed) inflateEnd(&stream);
  if (got < 0) return "cannot be read: " + systemReason();
  // Plain text has no end mark, so an empty or shortened plain file passes here. Compressed data
  // counts as complete only once inflate has reached its end and matched its checksum.
  if (!packed || status == Z_STREAM_END) return "";
  if (read.size == 0) return "holds nothing readable (an empty or cut-short file)";
  if (status == Z_OK) return "cut short: the compressed data ends early";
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
    // A neighbouring letter or digit means the key is only part of a longer word, so the search
    // moves on.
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
    // Digits that touch the end of the text may be cut short, so they count as no number; the
    // limit of 12 digits keeps stoll from overflowing.
    if (end == std::string::npos || end - digits > 12) return -1;
    return std::stoll(text.substr(digits, end - digits));
  }
  return -1;
}

}  // namespace

bool isCompressedName(const std::string& path) {
  return path.size() >= 3 && strcasecmp(path.c_str() + path.size() - 3, ".gz") == 0;
}

std::string readModelText(const std::string& path, ModelText& read) {
  read = ModelText();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open: " + systemReason();
  struct stat info {};
  std::string error = fstat(fd, &info) == 0 ? "" : "cannot be read: " + systemReason();
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  // A compressed file of 1,000,000 bytes may unpack to 64 * 1,000,000 + 16,777,216 = 80,777,216
  // bytes; a plain file is not held to this limit.
  if (error.empty()) error = streamFile(fd, isCompressedName(path), size * kMaxUnpackRatio + kUnpackAllowance, size, read);
  close(fd);
  return error;
}

std::string readWholeModelText(const std::string& path, std::string& text) {
  ModelText read;
  read.size = 0;
  std::string error = readModelText(path, read);
  // The first pass has already applied the unpacking limit, which is why the second can run
  // without one.
  if (error.empty() && !read.whole()) {
    // Read again, keeping all: only for a large text that FileStorage cannot read by its name.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open: " + systemReason();
    ModelText all;
    all.keepAll = true;
    error = streamFile(fd, isCompressedName(path), SIZE_MAX, 0, all);
    close(fd);
    read.text.swap(all.text);
  }
  text.swap(read.text);
  return error;
}

// Text per stored value at most, in any format: a float ("-1.23456791e+00, "),
// a double with its 17 digits, and what a machine's keys and brackets take.
std::string checkDeclaredSize(const ModelText& read) {
  const std::string& head = read.whole() ? read.text : read.head;
  const std::string& tail = read.whole() ? read.text : read.tail;
  // An absent or zero size counts as 1, so that it does not wipe out the products below; doubles
  // keep those products from overflowing.
  auto known = [](long long value) { return static_cast<double>(std::max(value, 1LL)); };
  const double width = known(declaredNumber(head, "faceWidth")), height = known(declaredNumber(head, "faceHeight"));
  const double f = known(declaredNumber(head, "Wopt", "cols")), n = f + 1;
  std::size_t nn = tail.rfind("nearestNeighbour");
  const long long declaredSamples = nn == std::string::npos ? -1 : declaredNumber(tail, "samples", "rows", nn);
  // The embedding route's faces and people (a model that stands alone has no
  // Wopt), from the counts its section ends with, or in an older file from its
  // matrices' rows.
  std::size_t embedding = tail.rfind("embeddingRoute");
  long long faceRows = declaredNumber(tail, "faceCount");
  long long personRows = declaredNumber(tail, "personCount");
  if (declaredSamples < 0 && faceRows < 0 && !read.whole()) {
    return "holds " + std::to_string(read.size) + " bytes but declares no nearestNeighbour.samples size (nor an " +
           "embedding route's faceCount) in its last " + std::to_string(kKeptText >> 20) +
           " MB, where a model this large has it";
  }
  const double samples = known(declaredSamples);
  if (faceRows < 0 && embedding != std::string::npos) faceRows = declaredNumber(tail, "faces", "rows", embedding);
  if (personRows < 0 && embedding != std::string::npos) {
    personRows = declaredNumber(tail, "personMeans", "rows", embedding);
  }
  const double embeddedFaces = static_cast<double>(std::max(faceRows, 0LL));
  const double people = static_cast<double>(std::max(personRows, 0LL));
  // Each sample belongs to one person, who is the positive class in f machines and the negative
  // class in f more, so it can be a support vector at most 2 * f times: 3 people and 10 samples
  // give 2 * 2 * 10 = 40 rows.
  const double d = width * height, supportRows = 2 * f * samples;
  const double floats = d + d * f + samples * f + supportRows * f + 129 * (embeddedFaces + people);
  const double doubles = 2 * supportRows + 3 * n * f;
  // With nothing declared, n is 2, the other sizes are 1 and the budget comes to 16,912,824 bytes,
  // so a small text passes whatever it lacks.
  const double budget = static_cast<double>(kUnpackAllowance) + (n + people) * 65536 + 24 * floats + 32 * doubles +
                        n * f * 2048;
  if (static_cast<double>(read.size) <= budget) return "";
  return "holds " + std::to_string(read.size) + " bytes, more than a model of its declared sizes can (" +
         std::to_string(static_cast<long long>(std::max(n, people))) + " people, " + std::to_string(static_cast<long long>(d)) +
         " pixels, " + std::to_string(static_cast<long long>(samples)) + " samples: at most " +
         std::to_string(static_cast<long long>(budget)) + " bytes)";
}

std::string writeModelText(const std::string& path, const std::string& text) {
  std::string packed;
  const std::string* bytes = &text;
  if (isCompressedName(path)) {
    // A gzip wrapper is longer than the zlib one compressBound allows for, hence the extra room;
    // the single deflate call needs the whole result to fit.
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
  // close may overwrite errno, so the reason of a failed write is put back; when only close
  // failed, its own reason is reported.
  int savedErrno = errno;
  bool closed = close(fd) == 0;
  if (!written) errno = savedErrno;
  if (!written || !closed) return systemReason();
  return "";
}
