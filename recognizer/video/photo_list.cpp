/*
 * Builds one flat list of photo files from the paths given. A folder is walked and sorted on its
 * own, then each file in it is kept or counted as passed over by whether OpenCV has a reader for
 * it; a file named directly must pass that same test or the call ends with an error line. Results
 * are appended to the caller's vector, so an error on a later path leaves the earlier files in it.
 */
#include "recognizer/video/photo_list.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

#include "common/printable_text.hpp"

namespace fs = std::filesystem;

namespace {

bool hidden(const fs::path& path) {
  std::string name = path.filename().string();
  return !name.empty() && name[0] == '.';
}

// Every regular file below `dir`, sorted by its path's bytes.
std::string filesBelow(const std::string& dir, std::vector<std::string>& files) {
  std::error_code failed;
  fs::recursive_directory_iterator it(dir, fs::directory_options::none, failed), end;
  for (; !failed && it != end; it.increment(failed)) {
    if (hidden(it->path())) {
      if (it->is_directory(failed)) it.disable_recursion_pending();
      failed.clear();
      continue;
    }
    std::error_code statFailed;
    // A separate error code keeps an entry whose status cannot be read, such as a dangling link,
    // from ending the walk: it is just left out.
    if (it->is_regular_file(statFailed)) files.push_back(it->path().string());
  }
  // A failed step also turns the iterator into the end one, so the loop alone cannot tell a
  // finished walk from a broken one.
  if (failed) return "Error: cannot list " + dir + ": " + failed.message();
  std::sort(files.begin(), files.end());
  return "";
}

}  // namespace

std::string listPhotos(const std::vector<std::string>& given, std::vector<std::string>& files, std::FILE* notes) {
  for (const std::string& path : given) {
    std::error_code failed;
    if (fs::is_directory(path, failed)) {
      std::vector<std::string> below;
      std::string error = filesBelow(path, below);
      if (!error.empty()) return error;
      size_t passedOver = 0;
      for (const std::string& file : below) {
        if (cv::haveImageReader(file)) {
          files.push_back(file);
        } else {
          passedOver++;
        }
      }
      if (passedOver > 0) {
        std::fprintf(notes, "lorvex: %s: %zu file%s that OpenCV does not read as images passed over\n",
                     printableText(path).c_str(), passedOver, passedOver == 1 ? "" : "s");
      }
    } else if (fs::is_regular_file(path, failed)) {
      if (!cv::haveImageReader(path)) return "Error: " + path + " is not an image OpenCV reads";
      files.push_back(path);
    } else {
      return "Error: unable to open " + path;
    }
  }
  if (files.empty()) return "Error: --images found no photos to name";
  return "";
}
