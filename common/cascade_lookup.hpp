// The face cascade: where it is read from, and loading it. A cascade named
// without a directory (as the programs name theirs) is read from the working
// directory; when the working directory has none, from the data folder of an
// installation beside the running program (BIN/../share/lorvex, where
// `cmake --install` puts it), then from the cascade directory of the OpenCV the
// programs were built against. A name holding a '/' is read as it stands.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/objdetect.hpp>

// The directory of the running program, "" when it cannot be told.
inline std::string programDirectory() {
  std::vector<char> path(4096);
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return "";
  std::string exe(path.data(), static_cast<size_t>(length));
  return exe.substr(0, exe.rfind('/'));
}

// The places tried for `cascadeName`, in order; the last is the name itself.
inline std::vector<std::string> cascadeCandidates(const std::string& cascadeName, const std::string& programDir) {
  std::vector<std::string> candidates = {cascadeName};
  if (cascadeName.find('/') != std::string::npos) return candidates;
#ifdef LORVEX_INSTALLED_DATA_DIR
  if (!programDir.empty()) {
    std::filesystem::path installed = std::filesystem::path(programDir) / LORVEX_INSTALLED_DATA_DIR / cascadeName;
    candidates.push_back(installed.lexically_normal().string());  // the running program's path has no links
  }
#endif
#ifdef LORVEX_CASCADE_DIR
  candidates.push_back(std::string(LORVEX_CASCADE_DIR) + "/" + cascadeName);
#endif
  (void)programDir;
  return candidates;
}

// The first candidate that can be read, else the name as given (whose load then
// fails and is reported under that name).
inline std::string cascadePath(const std::string& cascadeName) {
  for (const std::string& candidate : cascadeCandidates(cascadeName, programDirectory())) {
    if (std::ifstream(candidate).good()) return candidate;
  }
  return cascadeName;
}

// A file that is not a cascade makes OpenCV's reader throw; to the programs that
// is a cascade that cannot be loaded, like a missing one.
inline bool loadCascade(cv::CascadeClassifier& cascade, const std::string& path) {
  try {
    return cascade.load(path);
  } catch (const cv::Exception&) {
    return false;
  }
}
