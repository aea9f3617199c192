// The face cascade: where it is read from, and loading it. A cascade named
// without a directory (as the programs name theirs) is looked up as
// data_files.hpp says, the cascade directory of the OpenCV the programs were
// built against last; a name holding a '/' is read as it stands.
#pragma once

#include <string>
#include <vector>

#include <opencv2/objdetect.hpp>

#include "common/data_files.hpp"

// The places tried for `cascadeName`, in order; the first is the name itself.
inline std::vector<std::string> cascadeCandidates(const std::string& cascadeName, const std::string& programDir) {
#ifdef LORVEX_CASCADE_DIR
  return dataFileCandidates(cascadeName, programDir, {LORVEX_CASCADE_DIR});
#else
  return dataFileCandidates(cascadeName, programDir, {});
#endif
}

// The first candidate that can be read, else the name as given (whose load then
// fails and is reported under that name).
inline std::string cascadePath(const std::string& cascadeName) {
  std::string found = firstReadable(cascadeCandidates(cascadeName, programDirectory()));
  return found.empty() ? cascadeName : found;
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
