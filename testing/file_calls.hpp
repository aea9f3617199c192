// fsync and the renames as a test program sees them: defined here, in the
// program itself, they take the place of the C library's for every call the
// program makes; each call is logged (while file_calls::logging) with the file
// it acts on, then done by the C library. Include in one test file of a program.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace file_calls {
inline bool logging = false;
inline std::vector<std::string> log;

inline void note(const std::string& call) {
  if (logging) log.push_back(call);
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}  // namespace file_calls

extern "C" int fsync(int fd) {
  char path[4096];
  ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  file_calls::note("fsync " + std::string(path, length > 0 ? static_cast<size_t>(length) : 0));
  return file_calls::next<int (*)(int)>("fsync")(fd);
}

extern "C" int rename(const char* from, const char* to) {
  file_calls::note(std::string("rename ") + from);
  return file_calls::next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  file_calls::note(std::string("rename ") + from);
  return file_calls::next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(fromDir, from, toDir,
                                                                                                  to, flags);
}
