/*
 * Keeps the faces seen in videos in a file of JSON lines that several processes may share: a
 * header, then appearance and video records, added at the end only. A writer takes the file's
 * exclusive lock, reads what others added since its last look (readNew, which hands each line to
 * take), and then appends its own. In memory a later record of the same source and track replaces
 * the earlier one, and the ids of strangers are assigned from clusters rebuilt out of the current
 * records. With a negative descriptor the file steps are skipped and the gallery lives in memory
 * alone.
 */
#include "recognizer/strangers/gallery.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/printable_text.hpp"

namespace {

// Written into the header and compared for equality by take, so changing it makes existing
// galleries unreadable to the new program.
constexpr int kGalleryVersion = 1;
// A record is a few kilobytes; a line longer than this is no record of lorvex's.
constexpr long long kLongestLine = 1LL << 24;
// Looks of the same faces, read back or computed again, agree far closer than this.
constexpr double kSameLook = 1e-4;

using Json = nlohmann::ordered_json;

// Two digits make one byte: "c3" is 12 * 16 + 3 = 195. Only lower-case digits are accepted, and an
// odd length is refused. After a failure `bytes` may hold the part already read.
bool bytesOfHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (char c : {hex[i], hex[i + 1]}) {
      const char* digits = "0123456789abcdef";
      const char* at = std::strchr(digits, c);
      // strchr also finds the string's closing NUL, so a NUL character has to be refused by
      // itself.
      if (!at || c == '\0') return false;
      value = value * 16 + static_cast<int>(at - digits);
    }
    bytes += static_cast<char>(value);
  }
  return true;
}

// A text under `key`, its exact bytes as KEYBytes when it is not UTF-8.
void putText(Json& record, const std::string& key, const std::string& text) {
  record[key] = text;
  if (!isUtf8(text)) record[key + "Bytes"] = hexBytes(text);
}

// The KEYBytes form wins, since the plain text beside it had its invalid bytes replaced when it
// was written. A malformed KEYBytes is an error, with no falling back to the plain text.
bool getText(const Json& record, const std::string& key, std::string& text) {
  auto bytes = record.find(key + "Bytes");
  if (bytes != record.end()) return bytes->is_string() && bytesOfHex(bytes->get<std::string>(), text);
  auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return false;
  text = found->get<std::string>();
  return true;
}

const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Rows of CV_32F as base64 of their little-endian float32 bytes.
std::string base64Rows(const cv::Mat& rows) {
  std::vector<unsigned char> bytes;
  for (int r = 0; r < rows.rows; r++) {
    for (int c = 0; c < rows.cols; c++) {
      std::uint32_t bits;
      const float value = rows.at<float>(r, c);
      std::memcpy(&bits, &value, sizeof bits);
      // Shifting the value, rather than copying its memory, gives the low byte first on a machine
      // of either byte order.
      for (int k = 0; k < 4; k++) bytes.push_back(static_cast<unsigned char>(bits >> (8 * k)));
    }
  }
  std::string text;
  // Three bytes make four digits, and a short last group is filled with "=". One float is 4 bytes:
  // a full group, then one byte as two digits and "==", 8 characters in all.
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    text += kDigits[(v >> 18) & 63];
    text += kDigits[(v >> 12) & 63];
    text += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return text;
}

// "" with `rows` (k x width CV_32F, every number finite), or what is wrong.
std::string rowsOfBase64(const std::string& text, int width, cv::Mat& rows) {
  if (text.size() % 4 != 0) return "is not base64";
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; k++) {
      const char c = text[i + k];
      const char* at = c == '\0' ? nullptr : std::strchr(kDigits, c);
      // Padding is accepted only as the third or fourth character of the last group. The pad == 0
      // test below refuses a digit after a "=", so "AB=C" fails.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        pad++;
        v <<= 6;
      } else if (at && pad == 0) {
        v = (v << 6) | static_cast<unsigned>(at - kDigits);
      } else {
        return "is not base64";
      }
    }
    // A group with one "=" holds two bytes and a group with two holds one; the bits left over are
    // dropped.
    bytes.push_back(static_cast<unsigned char>(v >> 16));
    if (pad < 2) bytes.push_back(static_cast<unsigned char>(v >> 8));
    if (pad < 1) bytes.push_back(static_cast<unsigned char>(v));
  }
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // width is tested first, so a width of 0 never reaches the division. With a width of 128 a row
  // is 512 bytes, and 1024 bytes make two rows. An empty text passes and gives a matrix of no
  // rows.
  if (width < 1 || bytes.size() % rowBytes != 0) {
    return "holds " + std::to_string(bytes.size()) + " bytes, not rows of " + std::to_string(width) + " numbers";
  }
  rows = cv::Mat(static_cast<int>(bytes.size() / rowBytes), width, CV_32F);
  for (size_t i = 0; i < bytes.size() / 4; i++) {
    std::uint32_t bits = 0;
    for (int k = 0; k < 4; k++) bits |= static_cast<std::uint32_t>(bytes[4 * i + k]) << (8 * k);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // NaN and infinity are stopped here, before they can enter the distances between looks.
    if (!std::isfinite(value)) return "holds a number that is not finite";
    rows.at<float>(static_cast<int>(i / width), static_cast<int>(i % width)) = value;
  }
  return "";
}

Json headerRecord(const GalleryHeader& header) {
  Json record;
  record["type"] = "gallery";
  record["version"] = kGalleryVersion;
  record["looks"] = header.looks;
  record["lookSize"] = header.lookSize;
  record["weightsSha256"] = header.weightsSha256;
  putText(record, "align", header.align);
  putText(record, "detector", header.detector);
  return record;
}

// Must stay in step with take, which demands each key written here except look and samples. Those
// two are left out when empty, and a missing score is written as null.
Json appearanceRecord(const GalleryAppearance& a) {
  Json record;
  record["type"] = "appearance";
  putText(record, "source", a.source);
  record["track"] = a.track;
  putText(record, "name", a.name);
  record["stranger"] = a.stranger;
  record["start"] = a.startMs;
  record["end"] = a.endMs;
  record["firstFrame"] = a.firstFrame;
  record["lastFrame"] = a.lastFrame;
  record["faces"] = a.faces;
  record["score"] = a.score ? Json(*a.score) : Json();
  if (!a.look.empty()) record["look"] = base64Rows(a.look);
  if (!a.samples.empty()) record["samples"] = base64Rows(a.samples);
  return record;
}

Json videoRecord(const GalleryVideo& video) {
  Json record;
  record["type"] = "video";
  putText(record, "source", video.source);
  record["tracks"] = video.tracks;
  putText(record, "report", video.report);
  return record;
}

// The dump is compact and JSON escapes line breaks inside texts, so a record is exactly one line,
// which readNew relies on. Invalid UTF-8 is replaced instead of throwing; putText has already
// stored the exact bytes beside it.
std::string line(const Json& record) { return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

bool isWhole(const Json& record, const char* key) {
  auto found = record.find(key);
  return found != record.end() && found->is_number_integer();
}

bool isNumber(const Json& record, const char* key) {
  auto found = record.find(key);
  return found != record.end() && found->is_number() && std::isfinite(found->get<double>());
}

// Tells whether a track named again came out as before. The caller has matched source and track
// already; times, score, samples and the stranger id are not compared.
bool sameAppearance(const GalleryAppearance& a, const GalleryAppearance& b) {
  if (a.name != b.name || a.faces != b.faces || a.firstFrame != b.firstFrame || a.lastFrame != b.lastFrame) return false;
  // Two missing looks agree, while a missing one and a present one do not. The sizes are compared
  // before the norm because cv::norm throws on matrices of different sizes.
  if (a.look.empty() || b.look.empty()) return a.look.empty() == b.look.empty();
  return a.look.size() == b.look.size() && cv::norm(a.look, b.look, cv::NORM_INF) < kSameLook;
}

// The file's lock, held while it lives.
class FileLock {
 public:
  // A negative descriptor takes no lock and reports no error, so the same callers serve a gallery
  // without a file. A signal during the wait only starts the wait again.
  FileLock(int fd, bool exclusive) : fd_(fd) {
    if (fd_ < 0) return;
    while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        // No lock was gained, so the destructor must not release one.
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) flock(fd_, LOCK_UN);
  }
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

}  // namespace

Gallery::Gallery(GalleryHeader header, double join) : header_(std::move(header)), join_(join) {}

Gallery::~Gallery() {
  if (fd_ >= 0) close(fd_);
}

// Opens or creates the file and brings its records into memory. A failure after ::open leaves the
// descriptor to the destructor.
std::string Gallery::open(const std::string& path) {
  path_ = path;
  // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link, and O_CLOEXEC
  // keeps the descriptor out of programs started later.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) return "Error: cannot open the gallery " + path + ": " + std::strerror(errno);
  struct stat info {};
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return "Error: the gallery " + path + " is not a regular file";
  // One lock spans the reading and the writing of the header, so of two processes creating the
  // same gallery only the first writes it and the second reads it.
  FileLock lock(fd_, true);
  if (lock.error()) return "Error: cannot lock the gallery " + path + ": " + std::strerror(lock.error());
  std::string error = readNew(true);
  // headerRead_ is set by take when the file already has a header. A file without one whole line,
  // empty or cut off in its first, goes on to get a new one.
  if (!error.empty() || headerRead_) return error;
  error = append(line(headerRecord(header_)), true);
  if (error.empty()) headerRead_ = true;
  return error;
}

// Opens an existing gallery for reading only; `gallery` is set on success alone and is otherwise
// left as the caller had it.
std::string Gallery::read(const std::string& path, std::unique_ptr<Gallery>& gallery) {
  auto read = std::make_unique<Gallery>(GalleryHeader());
  read->path_ = path;
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer, so that the check for a
  // regular file below can refuse it.
  read->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (read->fd_ < 0) return "Error: cannot open the gallery " + path + ": " + std::strerror(errno);
  struct stat info {};
  if (fstat(read->fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    return "Error: the gallery " + path + " is not a regular file";
  }
  read->headerRead_ = false;
  read->header_.lookSize = -1;  // the file's header says
  std::string error = read->refresh();
  if (error.empty() && !read->headerRead_) error = "Error: " + path + " holds no gallery (it is empty)";
  if (error.empty()) gallery = std::move(read);
  return error;
}

// Takes in what other processes have added. The shared lock lets several readers in at once but
// waits for a writer, and nothing in the file is changed.
std::string Gallery::refresh() {
  if (fd_ < 0) return "";
  FileLock lock(fd_, false);
  if (lock.error()) return "Error: cannot lock the gallery " + path_ + ": " + std::strerror(lock.error());
  return readNew(false);
}

// Whole lines past offset_; a cut line at the end is dropped when `exclusive`
// (no one else is writing), else left for later.
std::string Gallery::readNew(bool exclusive) {
  struct stat info {};
  if (fstat(fd_, &info) != 0) return "Error: cannot read the gallery " + path_ + ": " + std::strerror(errno);
  // Whole lines are never removed, and offset_ counts whole lines only, so a file shorter than
  // that was altered from outside and the records in memory no longer match it.
  if (info.st_size < offset_) return "Error: the gallery " + path_ + " was cut short while lorvex used it";
  std::string pending;
  long long at = offset_;
  std::vector<char> buffer(1 << 16);
  while (at < info.st_size) {
    // pread leaves the file position alone, and a read cut off by a signal is repeated from the
    // same place.
    ssize_t got = pread(fd_, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return "Error: cannot read the gallery " + path_ + ": " + std::strerror(errno);
    if (got == 0) break;
    at += got;
    pending.append(buffer.data(), static_cast<size_t>(got));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      lines_++;
      std::string error = take(pending.substr(start, end - start));
      if (!error.empty()) return "Error: " + path_ + ":" + std::to_string(lines_) + ": " + error;
      // Moves only after take accepts the line, so offset_ stays at a line's start. From offset
      // 100, the bytes "abc", a line break and "de" move it to 104 and leave "de" in pending.
      offset_ += static_cast<long long>(end - start + 1);
    }
    // The unfinished rest stays and is joined to the next block, since a line may span several of
    // them.
    pending.erase(0, start);
    // Bounds the memory a file without line breaks can take: pending holds at most this limit and
    // one buffer more.
    if (static_cast<long long>(pending.size()) > kLongestLine) {
      return "Error: " + path_ + ":" + std::to_string(lines_ + 1) + ": a line longer than any gallery record";
    }
  }
  // With the exclusive lock held, an unfinished line can only be left from a write that broke off.
  // Were it kept, the next record would be glued to it and neither could be parsed.
  if (!pending.empty() && exclusive && ftruncate(fd_, offset_) != 0) {
    return "Error: cannot drop the cut last line of the gallery " + path_ + ": " + std::strerror(errno);
  }
  return "";
}

// Takes one line, without its line break, into memory. The first must be the header and later ones
// are videos or appearances. It returns "" or what is wrong, to which readNew adds the path and
// line number.
std::string Gallery::take(const std::string& text) {
  // The false turns exceptions off: a broken line comes back as a discarded value, tested next.
  const Json record = Json::parse(text, nullptr, false);
  if (record.is_discarded() || !record.is_object() || !record.contains("type") || !record["type"].is_string()) {
    return "not a gallery record";
  }
  const std::string type = record["type"];
  if (!headerRead_) {
    if (type != "gallery") return "the gallery's first line is not its header";
    if (!isWhole(record, "version") || record["version"] != kGalleryVersion) {
      return "a gallery of another version than " + std::to_string(kGalleryVersion);
    }
    GalleryHeader found;
    if (!record.contains("looks") || !record["looks"].is_string() || !isWhole(record, "lookSize") ||
        !record.contains("weightsSha256") || !record["weightsSha256"].is_string() ||
        !getText(record, "align", found.align) || !getText(record, "detector", found.detector)) {
      return "the gallery's header lacks looks, lookSize, weightsSha256, align or detector";
    }
    found.looks = record["looks"];
    found.lookSize = record["lookSize"];
    found.weightsSha256 = record["weightsSha256"];
    // Looks and their size go together: no looks means a size of 0, and named looks need a size
    // above 0.
    if (found.lookSize < 0 || (found.looks.empty() != (found.lookSize == 0))) return "the gallery's lookSize does not fit its looks";
    // A negative lookSize is the mark set by read, which accepts the file's header whatever it
    // says. A gallery made with a header of its own must match the file's in each field, or looks
    // made in different ways would be compared.
    if (header_.lookSize < 0) {
      header_ = found;  // read only: the file's
    } else if (found.looks != header_.looks || found.lookSize != header_.lookSize ||
               found.weightsSha256 != header_.weightsSha256 || found.align != header_.align ||
               found.detector != header_.detector) {
      auto looks = [](const GalleryHeader& h) {
        return (h.looks.empty() ? std::string("no looks") : "the looks of --features " + h.looks) +
               (h.weightsSha256.empty() ? "" : " (weights " + h.weightsSha256.substr(0, 12) + ")") + ", --align " +
               h.align + ", --detector " + h.detector;
      };
      return "the gallery holds " + looks(found) + ", and this run makes " + looks(header_) +
             "; give another --out-dir, or move the gallery away";
    }
    headerRead_ = true;
    return "";
  }
  if (type == "video") {
    GalleryVideo video;
    if (!getText(record, "source", video.source) || !record.contains("tracks") || !record["tracks"].is_array() ||
        !getText(record, "report", video.report)) {
      return "a video record without its source, tracks or report";
    }
    for (const Json& track : record["tracks"]) {
      if (!track.is_number_integer()) return "a video record whose tracks are not all numbers";
      video.tracks.push_back(track);
    }
    // A source enters the order once. Finishing the same video again replaces its record but keeps
    // its place.
    if (!videos_.count(video.source)) videoOrder_.push_back(video.source);
    videos_[video.source] = video;
    return "";
  }
  // A second header ends up here too and is refused.
  if (type != "appearance") return "a record of type \"" + printableText(type) + "\", which a gallery does not hold";
  GalleryAppearance a;
  if (!getText(record, "source", a.source) || !getText(record, "name", a.name) || !isWhole(record, "track") ||
      !isWhole(record, "stranger") || !isNumber(record, "start") || !isNumber(record, "end") ||
      !isWhole(record, "firstFrame") || !isWhole(record, "lastFrame") || !isWhole(record, "faces") ||
      !record.contains("score") || !(record["score"].is_null() || isNumber(record, "score"))) {
    return "an appearance record without its source, track, name, stranger, start, end, frames, faces or score";
  }
  a.track = record["track"];
  a.stranger = record["stranger"];
  a.startMs = record["start"];
  a.endMs = record["end"];
  a.firstFrame = record["firstFrame"];
  a.lastFrame = record["lastFrame"];
  a.faces = record["faces"];
  if (!record["score"].is_null()) a.score = record["score"].get<double>();
  if (a.stranger < 0) return "an appearance with a stranger id below 0";
  // Both keys are decoded by the same code, each through a pointer to its field in `a`. A missing
  // key leaves the field empty.
  for (const auto& [key, rows] : {std::make_pair("look", &a.look), std::make_pair("samples", &a.samples)}) {
    if (!record.contains(key)) continue;
    if (!record[key].is_string() || header_.lookSize < 1) return std::string("a ") + key + " in a gallery without looks";
    std::string error = rowsOfBase64(record[key], header_.lookSize, *rows);
    if (!error.empty()) return std::string("its ") + key + " " + error;
  }
  // A look is one row, or none, while samples may have several.
  if (a.look.rows > 1) return "a look of more than one row";
  add(std::move(a));
  return "";
}

// Makes this the current record of its source and track. Replaced records stay in kept_ without
// their matrices, because latest_ holds positions in kept_ that must not shift.
void Gallery::add(GalleryAppearance appearance) {
  // Replaced records count as well, so the highest id does not fall when the track that held it is
  // named again.
  highest_ = std::max(highest_, appearance.stranger);
  const std::pair<std::string, int> key{appearance.source, appearance.track};
  auto found = latest_.find(key);
  if (found != latest_.end()) {  // stood for now: its look is no longer needed
    kept_[found->second].look.release();
    kept_[found->second].samples.release();
  }
  // The size before push_back is the position the new record gets.
  latest_[key] = kept_.size();
  kept_.push_back(std::move(appearance));
}

// The caller holds the exclusive lock and has just run readNew(true), so the file ends at a whole
// line and offset_ equals that end.
std::string Gallery::append(const std::string& text, bool sync) {
  if (fd_ < 0) return "";
  off_t end = lseek(fd_, 0, SEEK_END);
  if (end < 0) return "Error: cannot write the gallery " + path_ + ": " + std::strerror(errno);
  for (size_t done = 0; done < text.size();) {
    // write may take only part of the text, so the loop goes on from the bytes already written.
    ssize_t wrote = write(fd_, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // Saved first because ftruncate may overwrite errno.
      const int failed = errno;
      if (ftruncate(fd_, end) != 0) {}  // a line cut short is dropped by the next writer anyway
      return "Error: cannot write the gallery " + path_ + ": " + std::strerror(failed);
    }
    done += static_cast<size_t>(wrote);
  }
  if (sync && fsync(fd_) != 0) return "Error: cannot write the gallery " + path_ + ": " + std::strerror(errno);
  // Steps over the line just written so that readNew does not take it a second time. The caller
  // therefore has to put the record into memory itself.
  offset_ = end + static_cast<long long>(text.size());
  lines_++;
  return "";
}

// Rebuilds the stranger clusters from the current records, leaving out the track `key`: when it is
// named again, its own earlier look must not decide its new id.
StrangerClusters Gallery::clustersWithout(const std::pair<std::string, int>& key) const {
  StrangerClusters clusters(join_);
  std::vector<size_t> current;
  for (const auto& [k, index] : latest_) {
    if (k != key) current.push_back(index);
  }
  std::sort(current.begin(), current.end());  // in the order they were kept
  for (size_t index : current) {
    const GalleryAppearance& a = kept_[index];
    // An id of 0 stands for no stranger, and an appearance without a look gives the clusters
    // nothing to compare.
    if (a.stranger > 0 && !a.look.empty()) clusters.add(a.stranger, a.look);
  }
  // highest_ also covers ids the loop did not meet, those of replaced records or of the track left
  // out.
  clusters.reserve(highest_);
  return clusters;
}

// Stores a track's appearance and sets its stranger id. Reading, choosing the id and writing
// happen under one exclusive lock; otherwise two processes could choose ids from the same old
// state. Memory is updated only after the write succeeded.
std::string Gallery::keep(GalleryAppearance& appearance, bool strangers) {
  FileLock lock(fd_, true);
  if (lock.error()) return "Error: cannot lock the gallery " + path_ + ": " + std::strerror(lock.error());
  std::string error = fd_ >= 0 ? readNew(true) : "";
  if (!error.empty()) return error;
  // An id is for a track that was answered "none" and has a look to compare, and only when the
  // caller asks for strangers.
  const bool wantsId = strangers && appearance.name == "none" && !appearance.look.empty();
  const std::pair<std::string, int> key{appearance.source, appearance.track};
  auto found = latest_.find(key);
  if (found != latest_.end()) {
    const GalleryAppearance& before = kept_[found->second];
    // An unchanged track is not written again and keeps its id. The exception is one stored with
    // id 0, say by a run with strangers off, that now wants an id: it gets a new record.
    if (sameAppearance(before, appearance) && (!wantsId || before.stranger > 0)) {
      appearance.stranger = before.stranger;
      return "";
    }
  }
  appearance.stranger = wantsId ? clustersWithout(key).assign(appearance.look) : 0;
  // Samples are stored for unnamed tracks only. This empties the caller's object as well, since it
  // came by reference.
  if (appearance.name != "none") appearance.samples.release();
  // Not forced to disk here; the fsync in finishVideo covers the whole file and so the appearances
  // before it.
  error = append(line(appearanceRecord(appearance)), false);
  if (error.empty()) add(appearance);
  return error;
}

// Records that a video is done, after its appearances have been kept. The record is synced, and on
// an error the videos in memory stay without it.
std::string Gallery::finishVideo(const GalleryVideo& video) {
  FileLock lock(fd_, true);
  if (lock.error()) return "Error: cannot lock the gallery " + path_ + ": " + std::strerror(lock.error());
  std::string error = fd_ >= 0 ? readNew(true) : "";
  if (error.empty()) error = append(line(videoRecord(video)), true);
  if (!error.empty()) return error;
  if (!videos_.count(video.source)) videoOrder_.push_back(video.source);
  videos_[video.source] = video;
  return "";
}

std::vector<GalleryVideo> Gallery::videos() const {
  std::vector<GalleryVideo> all;
  // at() finds each source, because a source enters videoOrder_ together with its entry in
  // videos_.
  for (const std::string& source : videoOrder_) all.push_back(videos_.at(source));
  return all;
}

const GalleryVideo* Gallery::video(const std::string& source) const {
  auto found = videos_.find(source);
  return found == videos_.end() ? nullptr : &found->second;
}

// Copies of the current appearances, in the order of the video's track list. A track without a
// stored appearance is skipped, so the result may be shorter than the list.
std::vector<GalleryAppearance> Gallery::appearancesOf(const GalleryVideo& video) const {
  std::vector<GalleryAppearance> held;
  for (int track : video.tracks) {
    auto found = latest_.find({video.source, track});
    if (found != latest_.end()) held.push_back(kept_[found->second]);
  }
  return held;
}

// Only the latest record of each track, sorted by position in kept_, which is the order they were
// stored in.
std::vector<GalleryAppearance> Gallery::appearances() const {
  std::vector<size_t> current;
  for (const auto& [key, index] : latest_) current.push_back(index);
  std::sort(current.begin(), current.end());
  std::vector<GalleryAppearance> all;
  for (size_t index : current) all.push_back(kept_[index]);
  return all;
}

// An id of 0 gives the appearances that have no stranger id, the named ones among them.
std::vector<GalleryAppearance> Gallery::strangerAppearances(int stranger) const {
  std::vector<GalleryAppearance> held;
  for (const GalleryAppearance& a : appearances()) {
    if (a.stranger == stranger) held.push_back(a);
  }
  return held;
}
