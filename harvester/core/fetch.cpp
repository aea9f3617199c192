/*
 * Downloads one photo by running wget as a child whose standard output is a pipe, and copying that
 * pipe into a fresh file beside the target. fetchPhoto keeps a fixed order: create the file,
 * spawn, pump, close both descriptors, end the child if the pump stopped early, reap it, then
 * judge. The pump's result is looked at before wget's exit status, since a wget that was cut off
 * reports a failure of its own. Once the file exists, every outcome but success discards it.
 */
#include "harvester/core/fetch.hpp"

#include <fcntl.h>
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

#include "common/safe_file.hpp"

std::string unescapeAddress(const std::string& srcURL) {
  std::string address;
  address.reserve(srcURL.size());
  for (std::size_t i = 0; i < srcURL.size(); ++i) {
    // The character after a backslash is taken unseen, so two backslashes give one. The length
    // test keeps a lone backslash at the end.
    if (srcURL[i] == '\\' && i + 1 < srcURL.size()) ++i;
    address += srcURL[i];
  }
  return address;
}

std::vector<std::string> wgetArguments(const std::string& address, const WgetLimits& limits) {
  return {"wget", "--timeout=" + std::to_string(limits.timeoutSeconds), "--tries=" + std::to_string(limits.tries),
          "-O", "-", "--", address};
}

std::string wgetFailure(int status) {
  if (WIFSIGNALED(status)) return "wget ended by signal " + std::to_string(WTERMSIG(status));
  static const char* const meanings[] = {
      "",
      "a generic error",
      "a parse error in its options",
      "a file input/output error",
      "a network failure (refused, unreachable or timed out)",
      "an SSL verification failure",
      "an authentication failure",
      "a protocol error",
      "an error answer from the server (such as 404 Not Found)",
  };
  int code = WEXITSTATUS(status);
  std::string failure = "wget exit status " + std::to_string(code);
  // Code 8 is the table's last entry; any code outside 1 to 8 is given by its number alone.
  if (code >= 1 && code <= 8) failure += std::string(", ") + meanings[code];
  return failure;
}

int createTemporaryBeside(const std::string& target, std::string& path) {
  std::string::size_type slash = target.rfind('/');
  // The directory keeps its slash: photos/a.jpg gives photos/.a.jpg.tmp-00c3f1, in the same
  // directory as the target.
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06x", entropy() & 0xFFFFFFu);
    path = dir + "." + base + ".tmp-" + suffix;
    int fd = createFreshFile(path);
    // Only a name already taken is worth another draw; any other error would most likely recur and
    // is returned at once.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

namespace {

enum class Pump { ended, interrupted, tooLarge, unwritable };

// Copies what the child writes into `pipeFd` to `fileFd` until the child closes
// its end. Stops early when `interruptFd` becomes readable, once more than
// `maxBytes` came (a server may send forever within every time-out), or when the
// file takes no more (errno then says why).
Pump pumpDownload(int pipeFd, int fileFd, int interruptFd, std::int64_t maxBytes) {
  std::vector<char> buffer(1 << 16);
  std::int64_t total = 0;
  for (;;) {
    pollfd fds[2] = {{pipeFd, POLLIN, 0}, {interruptFd, POLLIN, 0}};
    int ready = poll(fds, interruptFd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Pump::ended;  // wget's status then tells
    }
    if (interruptFd >= 0 && (fds[1].revents & POLLIN)) return Pump::interrupted;
    // Any event leads to a read, not just POLLIN: when the child closes its end, poll may report
    // only POLLHUP, and the read then returns 0.
    if (fds[0].revents == 0) continue;
    ssize_t got = read(pipeFd, buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return Pump::ended;
    total += got;
    // Checked before the write, so the file never exceeds maxBytes; a download of exactly maxBytes
    // is still accepted.
    if (total > maxBytes) return Pump::tooLarge;
    if (!writeAll(fileFd, buffer.data(), static_cast<std::size_t>(got))) return Pump::unwritable;
  }
}

void reap(pid_t pid, int& status) {
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
}

}  // namespace

Fetch fetchPhoto(const std::string& address, const std::string& target, const WgetLimits& limits,
                 int interruptFd) {
  Fetch fetch;
  int fd = createTemporaryBeside(target, fetch.path);
  if (fd < 0) {
    fetch.failure = "cannot create a file beside " + target + ": " + std::strerror(errno);
    return fetch;
  }
  std::vector<std::string> arguments = wgetArguments(address, limits);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // wget writes into a pipe that this process drains into the file, so that the
  // download is bounded as it comes.
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of any child, even one another thread starts meanwhile;
  // the copy made on standard output below lacks the flag and stays open in wget.
  int error = pipe2(pipeFds, O_CLOEXEC) == 0 ? 0 : errno;
  pid_t pid = 0;
  if (error == 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the pump would never see the end of the pipe.
    close(pipeFds[1]);
  }
  if (error != 0) {
    if (pipeFds[0] >= 0) close(pipeFds[0]);
    close(fd);
    fetch.failure = std::string("unable to start wget: ") + std::strerror(error);
    discardTemporary(fetch.path);
    fetch.path.clear();
    return fetch;
  }
  Pump pump = pumpDownload(pipeFds[0], fd, interruptFd, limits.maxDownloadBytes);
  // The calls below may change errno, so the pump's reason is kept first.
  int pumpErrno = errno;
  close(pipeFds[0]);
  bool closed = close(fd) == 0;
  // Without this the wait below could last as long as wget keeps trying.
  if (pump != Pump::ended) kill(pid, SIGTERM);
  int status = 0;
  reap(pid, status);
  if (pump == Pump::interrupted) {
    fetch.outcome = FetchOutcome::interrupted;
  } else if (pump == Pump::tooLarge) {
    fetch.failure = "it grew past --max-download " + std::to_string(limits.maxDownloadBytes) + " bytes";
  } else if (pump == Pump::unwritable || !closed) {
    fetch.failure = std::string("cannot write it: ") + std::strerror(pump == Pump::unwritable ? pumpErrno : errno);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fetch.failure = wgetFailure(status);
  } else {
    fetch.outcome = FetchOutcome::fetched;
    return fetch;
  }
  discardTemporary(fetch.path);
  fetch.path.clear();
  return fetch;
}
