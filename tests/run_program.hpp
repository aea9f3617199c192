// Runs a program as a child process (no shell) and collects what it printed on
// standard output and how it ended. For end-to-end tests of the built programs.
#pragma once

#include <fcntl.h>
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
  int status = -1;  // exit status; -1 when the program did not end normally
};

// argv[0] is the program path. `workDir` is the child's working directory.
// Leak checking is off in the child (unless `extraEnv` sets ASAN_OPTIONS): the
// programs keep their trained objects until the process ends, by design.
inline ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& workDir,
                             const std::vector<std::string>& extraEnv = {}) {
  ProgramRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  // Entries of `extraEnv` replace inherited ones of the same name.
  std::vector<std::string> env = extraEnv;
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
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
    close(fds[0]);
    close(fds[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    if (chdir(workDir.c_str()) != 0) _exit(127);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int wstatus = 0;
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
    run.status = WEXITSTATUS(wstatus);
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
