#include "harvester/core/local_photo.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/safe_file.hpp"

namespace {

// The folders of a path; "" and "." dropped, ".." taking the one before away
// (only for the listing's own folder, which the user gave).
std::vector<std::string> foldersOf(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The absolute path a file: URL names: "" with `path` set, else why not.
std::string fileUrlPath(const std::string& address, std::string& path) {
  std::string rest = address.substr(5);
  rest = rest.substr(0, rest.find_first_of("?#"));  // a query or a fragment names no file
  if (rest.compare(0, 2, "//") == 0) {
    std::size_t slash = rest.find('/', 2);
    std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    if (!host.empty() && lowered(host) != "localhost") {
      return "a file: address of another machine (" + host + "); only this machine's files are read";
    }
    rest = slash == std::string::npos ? "" : rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') return "a file: address gives an absolute path, file:///PATH";
  path.clear();
  for (std::size_t i = 0; i < rest.size(); i++) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    int high = i + 2 < rest.size() ? hexDigit(rest[i + 1]) : -1, low = high >= 0 ? hexDigit(rest[i + 2]) : -1;
    if (low < 0) return "a file: address with a % not followed by two hex digits";
    if (high == 0 && low == 0) return "a file: address with %00 in its path";
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return "";
}

bool interrupted(int interruptFd) {
  if (interruptFd < 0) return false;
  pollfd ready = {interruptFd, POLLIN, 0};
  return poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);
}

// Why the step into `name` (the path so far `shown`) of the open folder `at` failed.
std::string stepFailure(int at, const std::string& name, const std::string& shown, int error) {
  struct stat info {};
  if (fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? "no such file below the listing's folder" : shown + ": " + std::strerror(errno);
  }
  if (S_ISLNK(info.st_mode)) return shown + " is a link; photos on disk are read only through folders";
  if (!S_ISDIR(info.st_mode)) return shown + " is not a folder";
  return shown + ": " + std::strerror(error);
}

std::string maxBytesWords(std::int64_t maxBytes) {
  return "it is larger than --max-download " + std::to_string(maxBytes) + " bytes";
}

// Copies the open file `in` into the new file `out`; "" or why not, `stopped` when the interrupt came.
std::string copyBounded(int in, int out, std::int64_t maxBytes, int interruptFd, bool& stopped) {
  std::vector<char> buffer(1 << 16);
  std::int64_t total = 0;
  for (;;) {
    if (interrupted(interruptFd)) {
      stopped = true;
      return "interrupted";
    }
    ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::string("cannot read it: ") + std::strerror(errno);
    if (got == 0) return "";
    total += got;
    if (total > maxBytes) return maxBytesWords(maxBytes);  // it grew since it was looked at
    if (!writeAll(out, buffer.data(), static_cast<std::size_t>(got))) return std::string("cannot write it: ") + std::strerror(errno);
  }
}

// The photo opened below the listing's folder, never through a link; -1 with `failure` set.
int openBelow(const LocalPhotos& photos, const std::vector<std::string>& parts, std::int64_t maxBytes,
              std::string& failure) {
  int dir = open(photos.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    failure = "the listing's folder cannot be opened: " + std::string(std::strerror(errno));
    return -1;
  }
  std::string shown;
  for (std::size_t i = 0; i + 1 < parts.size(); i++) {
    shown += (i ? "/" : "") + parts[i];
    int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) failure = stepFailure(dir, parts[i], shown, errno);
    close(dir);
    if (next < 0) return -1;
    dir = next;
  }
  // Looked at before it is opened: opening a pipe or a device may wait or act.
  struct stat info {};
  const std::string& name = parts.back();
  int in = -1;
  if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    failure = errno == ENOENT ? "no such file below the listing's folder" : std::strerror(errno);
  } else if (S_ISLNK(info.st_mode)) {
    failure = "it is a link; a photo on disk is read only as a regular file";
  } else if (!S_ISREG(info.st_mode)) {
    failure = "it is not a regular file";
  } else if (info.st_size > maxBytes) {
    failure = maxBytesWords(maxBytes);
  } else {
    in = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) failure = std::string("cannot open it: ") + std::strerror(errno);
    if (in >= 0 && (fstat(in, &info) != 0 || !S_ISREG(info.st_mode))) {
      failure = "it is not a regular file";  // swapped since it was looked at
      close(in);
      in = -1;
    }
  }
  close(dir);
  return in;
}

}  // namespace

LocalPhotos localPhotosOf(const std::string& listing) {
  LocalPhotos photos;
  std::size_t slash = listing.rfind('/');
  photos.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : listing.substr(0, slash);
  std::string written = photos.folder;
  if (written[0] != '/') {
    char here[PATH_MAX];
    written = getcwd(here, sizeof here) ? std::string(here) + "/" + written : "";
  }
  if (!written.empty()) photos.absolute.push_back(foldersOf(written));
  if (char* resolved = realpath(photos.folder.c_str(), nullptr)) {
    std::vector<std::string> real = foldersOf(resolved);
    std::free(resolved);
    if (photos.absolute.empty() || real != photos.absolute[0]) photos.absolute.push_back(real);
  }
  return photos;
}

bool isLocalAddress(const std::string& address) {
  return lowered(address.substr(0, 5)) == "file:" || address.rfind("/", 0) == 0 || address.rfind("./", 0) == 0 ||
         address.rfind("../", 0) == 0;
}

std::string localPhotoPath(const std::string& address, const LocalPhotos& photos, std::vector<std::string>& parts) {
  std::string path = address;
  if (lowered(address.substr(0, 5)) == "file:") {
    std::string why = fileUrlPath(address, path);
    if (!why.empty()) return why;
  }
  std::vector<std::string> folders;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    if (part == "..") return "it names .., which could lead out of the listing's folder";
    if (!part.empty() && part != ".") folders.push_back(part);
    start = end + 1;
  }
  parts.clear();
  if (path[0] == '/') {
    auto below = std::find_if(photos.absolute.begin(), photos.absolute.end(), [&folders](const auto& folder) {
      return folder.size() <= folders.size() && std::equal(folder.begin(), folder.end(), folders.begin());
    });
    if (below == photos.absolute.end()) {
      return "it lies outside the listing's folder " + photos.folder + "; photos on disk are read only from there and below";
    }
    parts.assign(folders.begin() + static_cast<std::ptrdiff_t>(below->size()), folders.end());
  } else {
    parts = folders;
  }
  if (parts.empty()) return "it names the listing's folder, not a photo";
  return "";
}

Fetch copyLocalPhoto(const std::string& address, const LocalPhotos& photos, const std::string& target,
                     std::int64_t maxBytes, int interruptFd) {
  Fetch fetch;
  std::vector<std::string> parts;
  fetch.failure = localPhotoPath(address, photos, parts);
  if (!fetch.failure.empty()) return fetch;
  int in = openBelow(photos, parts, maxBytes, fetch.failure);
  if (in < 0) return fetch;
  int out = createTemporaryBeside(target, fetch.path);
  if (out < 0) {
    fetch.failure = "cannot create a file beside " + target + ": " + std::strerror(errno);
    close(in);
    return fetch;
  }
  bool stopped = false;
  fetch.failure = copyBounded(in, out, maxBytes, interruptFd, stopped);
  close(in);
  if (close(out) != 0 && fetch.failure.empty()) fetch.failure = std::string("cannot write it: ") + std::strerror(errno);
  if (fetch.failure.empty()) {
    fetch.outcome = FetchOutcome::fetched;
    return fetch;
  }
  if (stopped) {
    fetch.outcome = FetchOutcome::interrupted;
    fetch.failure.clear();
  }
  discardTemporary(fetch.path);
  fetch.path.clear();
  return fetch;
}
