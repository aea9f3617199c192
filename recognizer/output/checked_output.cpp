#include "recognizer/output/checked_output.hpp"

#include <cerrno>
#include <cstring>

namespace {

// errno of the failed call when it set one; a failure remembered from an
// earlier write keeps no reason, so it is told as an I/O error.
std::string writeError(int error) {
  return std::string("Error: cannot write standard output: ") + std::strerror(error != 0 ? error : EIO);
}

}  // namespace

std::string writeOutput(std::FILE* out, const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::ferror(out)) return writeError(errno);
  return "";
}

std::string flushOutput(std::FILE* out) {
  errno = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) return writeError(errno);
  return "";
}

std::string closeOutput(std::FILE* out) {
  std::string error = flushOutput(out);
  errno = 0;
  if (std::fclose(out) != 0 && error.empty()) error = writeError(errno);
  return error;
}

std::FILE* errorStream() { return std::ferror(stdout) ? stderr : stdout; }

int statusAfterStandardOutput(int status) {
  std::string error = flushOutput(stdout);
  if (error.empty() || status != 0) return status;
  std::fprintf(stderr, "%s\n", error.c_str());
  return 1;
}
