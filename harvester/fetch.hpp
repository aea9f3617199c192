// Fetching one photo: the external downloader `wget` started directly as a child
// process (no shell, so no character of the address means anything), with the
// address after "--" so that it is never read as an option.
//
// Requires: `wget` on PATH. Ensures: true only when wget ended normally with
// status 0; the child's own messages go to the inherited streams.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

// The listing escapes solidi as JSON does ("http:\/\/host"): a backslash followed
// by any character gives that character; a backslash at the very end stays.
inline std::string unescapeAddress(const std::string& srcURL) {
  std::string address;
  address.reserve(srcURL.size());
  for (std::size_t i = 0; i < srcURL.size(); ++i) {
    if (srcURL[i] == '\\' && i + 1 < srcURL.size()) ++i;
    address += srcURL[i];
  }
  return address;
}

inline std::vector<std::string> wgetArguments(const std::string& address, const std::string& outputFile) {
  return {"wget", "-O", outputFile, "--", address};
}

// Downloads `address` into `outputFile` in the working directory.
inline bool fetchPhoto(const std::string& address, const std::string& outputFile) {
  std::vector<std::string> arguments = wgetArguments(address, outputFile);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    std::printf("Error: unable to start wget: %s\n", std::strerror(error));
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
