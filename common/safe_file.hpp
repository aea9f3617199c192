// Files written for a user: never through a symbolic link, never over a file
// that this run did not create, and whole or not at all.
//
// commitTemporaryAsNew and writeNewFileAtomically are the forms for a run's
// outputs: they give the finished file its name only when nothing (no file, no
// link) has that name yet, in one step, so no check can race with the rename.
//
// createFreshFile makes a new file that did not exist (O_CREAT | O_EXCL, which
// also refuses a dangling link) and never follows a link in the last component.
// writeFileAtomically writes the bytes to a temporary file beside the target and
// renames it over the target only once they are all on disk, so an interrupted
// write never leaves a half file under the target's name. temporaryPathBeside
// gives such a temporary name for writers that open files by name themselves
// (cv::FileStorage, cv::VideoWriter): create it, let them write it, then
// commitTemporary (or discardTemporary on failure). Every temporary made here is
// remembered until it is committed or discarded (temporary_registry.hpp), so
// that a run ended by a signal can remove it.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/temporary_registry.hpp"

// The error line for an output whose name a file or a link has taken, which a
// run with --force replaces (`shown`: the name as printed).
inline std::string replaceableNameLine(const std::string& shown) {
  return "Error: " + shown + " exists already; give --force to replace it, or another name";
}

// Whether a file, a directory or a link (dangling ones too) has this name.
inline bool nameIsTaken(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// A new file opened for writing, or -1 with errno set (EEXIST when the name is
// taken, by a file or by a link of any kind).
inline int createFreshFile(const std::string& path, mode_t mode = 0644) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// Writes all of `bytes` to `fd` (retrying short writes); false on any error.
inline bool writeAll(int fd, const void* bytes, std::size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t written = write(fd, at, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Writes `bytes` into a new file at `path`; false (and no file left behind)
// when the name is taken or the write fails. errno tells why.
inline bool writeFreshFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  int fd = createFreshFile(path);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes.data(), bytes.size());
  int savedErrno = errno;
  ok = (close(fd) == 0) && ok;
  if (!ok) {
    unlink(path.c_str());
    errno = savedErrno;
  }
  return ok;
}

// A new, empty, uniquely named file in the directory of `target`, whose name
// starts with "." and the target's name and ends with `suffix` (writers such as
// cv::FileStorage pick their format by the ending). Returns "" when none could
// be made.
inline std::string temporaryPathBeside(const std::string& target, const std::string& suffix = "") {
  std::string::size_type slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = dir + "." + base + ".tmp-XXXXXX" + suffix;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return "";
  // mkstemps makes the file private; the finished file gets the usual mode.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  rememberTemporary(name.data());
  return std::string(name.data());
}

// Moves a finished temporary file over `target`; the temporary is removed
// when that fails.
inline bool commitTemporary(const std::string& temporary, const std::string& target) {
  bool moved = std::rename(temporary.c_str(), target.c_str()) == 0;
  int savedErrno = errno;
  if (!moved) unlink(temporary.c_str());
  forgetTemporary(temporary);
  errno = savedErrno;
  return moved;
}

// Moves a finished temporary file to `target` only when no file or link has
// that name; false with errno EEXIST when one does. The temporary is removed
// either way. File systems without renameat2's no-replace flag take a hard link.
inline bool commitTemporaryAsNew(const std::string& temporary, const std::string& target) {
  bool moved = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
  bool linked = !moved && (errno == EINVAL || errno == ENOSYS);
  if (linked) moved = link(temporary.c_str(), target.c_str()) == 0;
  int savedErrno = errno;
  if (!moved || linked) unlink(temporary.c_str());
  forgetTemporary(temporary);
  errno = savedErrno;
  return moved;
}

inline void discardTemporary(const std::string& temporary) {
  if (temporary.empty()) return;
  unlink(temporary.c_str());
  forgetTemporary(temporary);
}

// Writes `bytes` whole into a temporary file beside `target`; "" when it fails.
inline std::string writeTemporaryBeside(const std::string& target, const std::string& bytes) {
  std::string temporary = temporaryPathBeside(target);
  if (temporary.empty()) return "";
  int fd = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    discardTemporary(temporary);
    return "";
  }
  bool ok = writeAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  int savedErrno = errno;
  ok = (close(fd) == 0) && ok;
  if (!ok) {
    discardTemporary(temporary);
    errno = savedErrno;
    return "";
  }
  return temporary;
}

// Replaces (or creates) `target` with exactly `bytes`, atomically.
inline bool writeFileAtomically(const std::string& target, const std::string& bytes) {
  std::string temporary = writeTemporaryBeside(target, bytes);
  return !temporary.empty() && commitTemporary(temporary, target);
}

// Creates `target` with exactly `bytes`, atomically; false with errno EEXIST
// when a file or link has that name already.
inline bool writeNewFileAtomically(const std::string& target, const std::string& bytes) {
  std::string temporary = writeTemporaryBeside(target, bytes);
  return !temporary.empty() && commitTemporaryAsNew(temporary, target);
}
