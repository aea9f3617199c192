// Fetching one photo: the external downloader `wget` started directly as a child
// process (no shell, so no character of the address means anything), with the
// address after "--" so that it is never read as an option. wget writes the
// document to its standard output, a pipe that this program drains into a file it
// has just created under a new name beside the download's name (O_CREAT | O_EXCL |
// O_NOFOLLOW, so never an existing file or a link); the caller renames it into
// place once it is complete. wget's time-out and tries are bounded, and so is the
// download's size: past maxDownloadBytes wget is ended and the download fails.
//
// Requires: `wget` on PATH. Ensures: `fetched` only when wget ended normally with
// status 0, and then `path` names the new file; otherwise no file is left. With an
// interrupt descriptor, wget is ended (SIGTERM) and reaped as soon as it becomes
// readable. The child's own messages go to the inherited standard error.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/safe_file.hpp"

extern char** environ;

// The listing escapes solidi as JSON does ("http:\/\/host"): a backslash followed
// by any character gives that character; a backslash at the very end stays.
std::string unescapeAddress(const std::string& srcURL);

// wget's own defaults wait 900 s for each read and try 20 times.
// A download is also bounded in size, as no time-out stops a server that sends
// without end.
constexpr std::int64_t kDefaultMaxDownload = 200000000;

struct WgetLimits {
  int timeoutSeconds = 30;
  int tries = 3;
  std::int64_t maxDownloadBytes = kDefaultMaxDownload;
};

std::vector<std::string> wgetArguments(const std::string& address, const WgetLimits& limits);

// What a wget exit status means, from its manual.
std::string wgetFailure(int status);

// A new file beside `target`, ".NAME.tmp-XXXXXX"; -1 (errno set) when none can be
// made. Made by name with O_EXCL rather than mkstemp so that the umask applies.
int createTemporaryBeside(const std::string& target, std::string& path);

enum class FetchOutcome { fetched, failed, interrupted };

struct Fetch {
  FetchOutcome outcome = FetchOutcome::failed;
  std::string path;     // fetched: the new file holding the download
  std::string failure;  // failed: why, for a message
};

// Downloads `address` into a new file beside `target` (in the working directory
// when `target` has no directory).
Fetch fetchPhoto(const std::string& address, const std::string& target, const WgetLimits& limits,
                 int interruptFd = -1);
