// Runs a program as a child process (no shell) and collects what it printed on
// standard output and standard error and how it ended. For end-to-end tests of
// the built programs. Leak checking stays on: the programs free what they
// build, so a sanitizer run that reports a leak fails.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // exit status; -1 when the program did not end normally
  int signal = 0;   // the signal that ended it, 0 when none did
};

// Reads both pipes to their ends, whichever the child fills first.
inline void readBoth(int outFd, int errFd, std::string& out, std::string& err) {
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&out, &err};
  int remaining = 2;
  char buf[4096];
  while (remaining > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else {
        fds[i].fd = -1;
        remaining--;
      }
    }
  }
}

// argv[0] is the program path. `workDir` is the child's working directory.
// A child still running after `timeoutSeconds` (when > 0) is ended by SIGALRM
// and its status is -1, so a hang fails the test instead of stopping the suite.
inline ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& workDir,
                             const std::vector<std::string>& extraEnv = {}, unsigned timeoutSeconds = 0) {
  ProgramRun run;
  int fds[2], errFds[2];
  if (pipe(fds) != 0) return run;
  if (pipe(errFds) != 0) {
    close(fds[0]);
    close(fds[1]);
    return run;
  }
  // Entries of `extraEnv` replace inherited ones of the same name.
  std::vector<std::string> env = extraEnv;
  // A video or camera that does not open makes OpenCV ask libgphoto2 for
  // cameras, which leaks what it allocates there (and takes seconds); the
  // tests need no camera of that kind.
  env.push_back("OPENCV_VIDEOIO_PRIORITY_GPHOTO2=0");
  auto overridden = [&env](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    for (const auto& e : env)
      if (e.rfind(name, 0) == 0) return true;
    return false;
  };
  for (char** e = environ; *e; ++e) {
    if (!overridden(*e)) env.push_back(*e);
  }
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(errFds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    close(errFds[0]);
    close(errFds[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    if (chdir(workDir.c_str()) != 0) _exit(127);
    if (timeoutSeconds > 0) alarm(timeoutSeconds);  // survives execve
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  close(errFds[1]);
  readBoth(fds[0], errFds[0], run.out, run.err);
  close(fds[0]);
  close(errFds[0]);
  int wstatus = 0;
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid) {
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
  }
  return run;
}

// A program started without waiting for it: its standard output and error on
// pipes the test reads (or closes, as a reader that goes away would).
struct LaunchedProgram {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// argv[0] is the program path; the child gets the test's environment and
// `extraEnv`, and /dev/null as standard input.
inline LaunchedProgram launchProgram(const std::vector<std::string>& argv, const std::string& workDir,
                                     const std::vector<std::string>& extraEnv = {}) {
  LaunchedProgram launched;
  int outFds[2], errFds[2];
  if (pipe2(outFds, O_CLOEXEC) != 0) return launched;
  if (pipe2(errFds, O_CLOEXEC) != 0) {
    close(outFds[0]);
    close(outFds[1]);
    return launched;
  }
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outFds[1], STDOUT_FILENO);
    dup2(errFds[1], STDERR_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    if (chdir(workDir.c_str()) != 0) _exit(127);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(outFds[1]);
  close(errFds[1]);
  launched = {pid, outFds[0], errFds[0]};
  if (pid < 0) {
    close(outFds[0]);
    close(errFds[0]);
    launched = {};
  }
  return launched;
}

// Reads what is left on the pipes still open to their ends and reaps the
// program.
inline ProgramRun collectProgram(LaunchedProgram& program) {
  ProgramRun run;
  auto readToEnd = [](int fd, std::string& into) {
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) into.append(buf, static_cast<size_t>(n));
  };
  if (program.out >= 0 && program.err >= 0) {
    readBoth(program.out, program.err, run.out, run.err);
  } else if (program.out >= 0) {
    readToEnd(program.out, run.out);
  } else if (program.err >= 0) {
    readToEnd(program.err, run.err);
  }
  for (int* fd : {&program.out, &program.err}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  int wstatus = 0;
  if (program.pid > 0 && waitpid(program.pid, &wstatus, 0) == program.pid) {
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
  }
  return run;
}

// A fresh empty directory under the build tree, for a test's files.
inline std::string makeScratchDir(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(LORVEX_BUILD_DIR) / "test-scratch" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

inline void writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The bytes of a file; "" when it cannot be read.
inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
