// The working folder a harvest writes into, checked before any download: it must
// be writable, its download name must not be a folder, and the run's first crop
// number is one past the highest number that ends the name of a ".jpg" entry
// already there (0 in a folder with none, so a first run numbers from 0).
//
// Why that rule never names a crop like a file already there: a crop name is the
// tag, the number and ".jpg", so the digits ending its name are the number, or
// more digits in front of it when the tag ends in digits; as a number they are
// never smaller than the crop's own. Every crop file is still created new, so a
// file that appears during the run is refused, never replaced.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/printable_text.hpp"

// A first number above this leaves too few of the run's int crop numbers.
constexpr long long kLastFirstCropNumber = 999999999;

// The number that ends the stem of a ".jpg" name, -1 when there is none; numbers
// beyond kLastFirstCropNumber come back as kLastFirstCropNumber + 1.
inline long long cropNumberOf(const std::string& entryName) {
  const std::string extension = ".jpg";
  if (entryName.size() <= extension.size() ||
      entryName.compare(entryName.size() - extension.size(), extension.size(), extension) != 0) {
    return -1;
  }
  std::size_t end = entryName.size() - extension.size(), begin = end;
  while (begin > 0 && entryName[begin - 1] >= '0' && entryName[begin - 1] <= '9') --begin;
  if (begin == end) return -1;
  long long number = 0;
  for (std::size_t i = begin; i < end && number <= kLastFirstCropNumber; ++i) number = number * 10 + (entryName[i] - '0');
  return number > kLastFirstCropNumber ? kLastFirstCropNumber + 1 : number;
}

struct WorkingFolder {
  int firstCropNumber = 0;
  std::string error;  // one line without its newline; empty when the run can go on
};

inline WorkingFolder checkWorkingFolder(const std::string& downloadName) {
  WorkingFolder folder;
  if (access(".", W_OK | X_OK) != 0) {
    folder.error = std::string("Error: cannot write in the working folder: ") + std::strerror(errno);
    return folder;
  }
  struct stat download;
  if (lstat(downloadName.c_str(), &download) == 0 && S_ISDIR(download.st_mode)) {
    folder.error = "Error: " + downloadName + " in the working folder is a folder; photos are downloaded under that name";
    return folder;
  }
  DIR* dir = opendir(".");
  if (!dir) {
    folder.error = std::string("Error: cannot list the working folder: ") + std::strerror(errno);
    return folder;
  }
  long long highest = -1;
  std::string highestName;
  while (dirent* entry = readdir(dir)) {
    long long number = cropNumberOf(entry->d_name);
    if (number > highest) {
      highest = number;
      highestName = entry->d_name;
    }
  }
  closedir(dir);
  if (highest > kLastFirstCropNumber) {
    folder.error = "Error: " + printableText(highestName) + " in the working folder ends in a number above " +
                   std::to_string(kLastFirstCropNumber) + "; crop numbers cannot continue after it";
    return folder;
  }
  folder.firstCropNumber = static_cast<int>(highest + 1);
  return folder;
}

// The working folder held for the run: an exclusive flock on the folder itself,
// released when the process ends however it ends. A second run in the folder is
// refused, as its crops would race the first run's numbers. The folder is locked
// rather than a lock file in it: such a file would stay in the user's folder, or,
// removed at the end, let two runs lock two different files.
struct FolderLock {
  int fd = -1;
  std::string error;  // one line without its newline; empty when the lock is held
};

FolderLock lockWorkingFolder();
