#include "harvester/core/fetch.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/safe_file.hpp"

std::string unescapeAddress(const std::string& srcURL) {
  std::string address;
  address.reserve(srcURL.size());
  for (std::size_t i = 0; i < srcURL.size(); ++i) {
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
  if (code >= 1 && code <= 8) failure += std::string(", ") + meanings[code];
  return failure;
}

int createTemporaryBeside(const std::string& target, std::string& path) {
  std::string::size_type slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06x", entropy() & 0xFFFFFFu);
    path = dir + "." + base + ".tmp-" + suffix;
    int fd = createFreshFile(path);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool waitForChild(pid_t pid, int interruptFd, int& status) {
  bool interrupted = false;
  if (interruptFd >= 0) {
    // Readable once the child has ended; called directly, as glibc 2.36 declares
    // pidfd_open without C linkage.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
      pollfd fds[2] = {{interruptFd, POLLIN, 0}, {pidfd, POLLIN, 0}};
      // Without a pidfd (older kernels) the child is looked at every 10 ms.
      int ready = poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : 10);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0 && (fds[0].revents & POLLIN)) {
        interrupted = true;
        kill(pid, SIGTERM);
        break;
      }
      if (pidfd >= 0 ? ready > 0 : waitpid(pid, &status, WNOHANG) == pid) break;
    }
    if (pidfd >= 0) {
      close(pidfd);
    } else if (!interrupted) {
      return true;  // reaped by the look above
    }
  }
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  return !interrupted;
}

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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  int status = 0;
  if (error != 0) {
    fetch.failure = std::string("unable to start wget: ") + std::strerror(error);
  } else if (!waitForChild(pid, interruptFd, status)) {
    fetch.outcome = FetchOutcome::interrupted;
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
