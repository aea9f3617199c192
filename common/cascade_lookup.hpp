// Where the face cascade is read from: the working directory, as the programs
// name it without a directory; when the working directory has none, the cascade
// directory of the OpenCV the programs were built against.
#pragma once

#include <fstream>
#include <string>

inline std::string cascadePath(const std::string& cascadeName) {
  if (std::ifstream(cascadeName).good()) return cascadeName;
#ifdef LORVEX_CASCADE_DIR
  std::string installed = std::string(LORVEX_CASCADE_DIR) + "/" + cascadeName;
  if (std::ifstream(installed).good()) return installed;
#endif
  return cascadeName;
}
