// The face cascade: where it is read from, and loading it. It is read from the
// working directory, as the programs name it without a directory; when the
// working directory has none, from the cascade directory of the OpenCV the
// programs were built against.
#pragma once

#include <fstream>
#include <string>

#include <opencv2/objdetect.hpp>

inline std::string cascadePath(const std::string& cascadeName) {
  if (std::ifstream(cascadeName).good()) return cascadeName;
#ifdef LORVEX_CASCADE_DIR
  std::string installed = std::string(LORVEX_CASCADE_DIR) + "/" + cascadeName;
  if (std::ifstream(installed).good()) return installed;
#endif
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
