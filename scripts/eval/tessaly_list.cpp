// tessaly-list: writes a lorvex training list from a folder of tessaly's face crops.
//
// Usage: tessaly-list DIR LIST
//   Every DIR/*.jpg named TAG + run number (tessaly's crop names) becomes the line
//   "TAG /absolute/path" of LIST, in run-number order. Warnings and a summary go to
//   standard output, so the list file holds list lines only.
// The run number follows the tag name with no separator, so all trailing digits are
// taken as the number and the label never ends in a digit. A tag name that did end
// in digits cannot be told apart; a warning names the files that show it (digits
// with a leading zero, or a number no larger run of this folder reaches).
// Skipped with a warning: files that do not decode, names with no run number (such
// as tessaly's download test.jpg) or nothing before it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

namespace fs = std::filesystem;

struct Crop {
  std::string label;
  std::string number;  // the run number as written
  std::string path;    // absolute
};

// Shorter digit strings are smaller numbers; equal lengths compare as text.
bool runOrder(const Crop& a, const Crop& b) {
  if (a.number.size() != b.number.size()) return a.number.size() < b.number.size();
  if (a.number != b.number) return a.number < b.number;
  return a.path < b.path;
}

// A run writes the numbers 0 .. crops - 1 without leading zeros; digits outside
// that show that part of them belong to the tag name.
// `files`: the folder's .jpg files, at least as many as the run's crops.
bool labelMayEndInDigits(const std::string& number, size_t files) {
  if (number.size() > 1 && number[0] == '0') return true;
  std::string largest = std::to_string(files == 0 ? 0 : files - 1);
  return number.size() > largest.size() || (number.size() == largest.size() && number > largest);
}

std::vector<fs::path> jpgFiles(const fs::path& dir, std::error_code& failed) {
  std::vector<fs::path> files;
  for (fs::directory_iterator it(dir, failed), end; !failed && it != end; it.increment(failed)) {
    if (it->is_regular_file() && it->path().extension() == ".jpg") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<Crop> readCrops(const std::vector<fs::path>& files) {
  std::vector<Crop> crops;
  for (const fs::path& file : files) {
    std::string stem = file.stem().string();
    size_t digits = stem.find_last_not_of("0123456789") + 1;  // npos + 1 == 0: all digits
    if (digits == stem.size() || digits == 0) {
      std::printf("Warning: %s: not a crop name (tag name, then run number); skipped\n", file.string().c_str());
    } else if (cv::imread(file.string(), cv::IMREAD_COLOR).empty()) {
      std::printf("Warning: %s: does not decode as an image; skipped\n", file.string().c_str());
    } else {
      crops.push_back({stem.substr(0, digits), stem.substr(digits), file.string()});
    }
  }
  return crops;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("Usage: tessaly-list DIR LIST\n");
    return 2;
  }
  std::error_code failed;
  fs::path dir = fs::absolute(argv[1], failed);
  if (failed || !fs::is_directory(dir, failed)) {
    std::printf("Error: %s is not a readable directory\n", argv[1]);
    return 1;
  }
  dir = dir.lexically_normal();
  if (dir.string().find(' ') != std::string::npos) {
    std::printf("Error: %s: a training list cannot hold paths with spaces\n", dir.string().c_str());
    return 1;
  }
  std::vector<fs::path> files = jpgFiles(dir, failed);
  if (failed) {
    std::printf("Error: cannot list %s: %s\n", dir.string().c_str(), failed.message().c_str());
    return 1;
  }
  std::vector<Crop> crops = readCrops(files);
  if (crops.empty()) {
    std::printf("Error: %s: no face crops (TAGNUMBER.jpg)\n", dir.string().c_str());
    return 1;
  }
  std::sort(crops.begin(), crops.end(), runOrder);
  std::ofstream list(argv[2]);
  std::set<std::string> labels;
  for (const Crop& crop : crops) {
    if (labelMayEndInDigits(crop.number, files.size())) {
      std::printf("Warning: %s: the tag name may end in digits; labelled \"%s\"\n", crop.path.c_str(),
                  crop.label.c_str());
    }
    list << crop.label << " " << crop.path << "\n";
    labels.insert(crop.label);
  }
  list.close();
  if (!list) {
    std::printf("Error: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%s: %zu crops of %zu people, %zu files skipped\n", argv[2], crops.size(), labels.size(),
              files.size() - crops.size());
  return 0;
}
