// Where the programs find the files they read at run time (the face cascade,
// the landmark model, the embedding weights): a name without a directory is
// looked for in the working directory, then in the data folder of an
// installation beside the running program (BIN/../share/lorvex, where
// `cmake --install` puts them), then in the folders the build found them in.
// A name holding a '/' is read as it stands.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The directory of the running program, "" when it cannot be told.
inline std::string programDirectory() {
  std::vector<char> path(4096);
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return "";
  std::string exe(path.data(), static_cast<size_t>(length));
  return exe.substr(0, exe.rfind('/'));
}

// The installation's data folder seen from `programDir`; "" without one.
inline std::string installedDataDirectory(const std::string& programDir) {
#ifdef LORVEX_INSTALLED_DATA_DIR
  if (programDir.empty()) return "";
  // The running program's path has no links, so the folder is normalised as text.
  return (std::filesystem::path(programDir) / LORVEX_INSTALLED_DATA_DIR).lexically_normal().string();
#else
  (void)programDir;
  return "";
#endif
}

// The places tried for `name`, in order: the name itself, the installed data
// folder, then each of `buildDirs` that is not "".
inline std::vector<std::string> dataFileCandidates(const std::string& name, const std::string& programDir,
                                                   const std::vector<std::string>& buildDirs) {
  std::vector<std::string> candidates = {name};
  if (name.find('/') != std::string::npos) return candidates;
  std::string installed = installedDataDirectory(programDir);
  if (!installed.empty()) candidates.push_back((std::filesystem::path(installed) / name).string());
  for (const std::string& dir : buildDirs) {
    if (!dir.empty()) candidates.push_back(dir + "/" + name);
  }
  return candidates;
}

// The first of the candidates that can be read, else "".
inline std::string firstReadable(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    if (std::ifstream(candidate).good()) return candidate;
  }
  return "";
}
