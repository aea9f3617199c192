// tessaly-list: writes a lorvex training list from a folder of tessaly's face crops.
//
// Usage: tessaly-list [--force] [--manifest FILE]... DIR LIST
//   Every DIR/*.jpg named TAG + run number (tessaly's crop names) becomes the line
//   "TAG /absolute/path" of LIST, in run-number order. Warnings and a summary go to
//   standard output, so the list file holds list lines only. LIST is written whole
//   or not at all (a temporary file, then a rename); it may not lie inside DIR. An
//   existing LIST is refused, or with --force replaced when it is a regular file
//   that is no image; a device, a pipe or a link is never replaced.
// The run number follows the tag name with no separator, so all trailing digits are
// taken as the number and the label never ends in a digit. A tag name that did end
// in digits cannot be told apart: without a manifest the files that show it (digits
// with a leading zero, or a number no larger run of this folder reaches) are named
// and no list is written, rather than two people merged under one label. With
// tessaly's manifests (one a harvest or shard) each crop's label is its tag name
// as the manifest holds it. A shard's "sKofN-" prefix is no part of a label. After
// the summary, one line a person: its faces, and whether they are too few to train.
// Skipped with a warning: files that do not decode, or that are not decoded (a
// header stating more pixels than tessaly writes, which a small file may do; a
// JPEG cut short), names with no run number (such as tessaly's download
// test.jpg) or nothing before it, and names holding a space or a line break,
// which would split or end a list line. Messages show names with control bytes
// escaped.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/command_line.hpp"
#include "common/image_header.hpp"
#include "common/last_resort.hpp"
#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "harvester/photos/manifest.hpp"

namespace fs = std::filesystem;

struct Crop {
  std::string label;
  std::string number;  // the run number as written
  std::string path;    // absolute
  bool designedSize = true;  // 40 x 40, what a lorvex list takes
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

// A list line is "label path", split at the first space and ended by a line break
// (a carriage return before it is dropped).
bool splitsAListLine(const std::string& text) { return text.find_first_of(" \n\r") != std::string::npos; }

// A shard's crops start with "sKofN-" (tessaly --shard K/N): no part of the label.
std::string withoutShardPrefix(const std::string& stem) {
  static const std::regex prefix("^s[0-9]+of[0-9]+-");
  std::smatch match;
  return std::regex_search(stem, match, prefix) ? stem.substr(match.length(0)) : stem;
}

// Why a crop is not decoded, or "": a header that states no size, more pixels
// than tessaly's largest crop (a small file may state a huge picture), a JPEG
// cut short.
std::string undecodedCrop(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::optional<cv::Size> size = image_header::headerSize(in);
  if (!size) return "does not decode as an image";
  if (std::int64_t(size->width) * size->height > std::int64_t(kLargestCropSide) * kLargestCropSide) {
    return "the crop is " + std::to_string(size->width) + " x " + std::to_string(size->height) +
           " pixels, more than the largest tessaly writes, 4096 x 4096; not decoded";
  }
  if (image_header::jpegCutShort(in)) return "a JPEG cut short (its data ends before its end marker)";
  return "";
}

// Each crop's label: from the manifests when there are any (file name -> tag
// name), else the name without its shard prefix and run number.
std::vector<Crop> readCrops(const std::vector<fs::path>& files, const std::map<std::string, std::string>* manifest) {
  std::vector<Crop> crops;
  for (const fs::path& file : files) {
    std::string stem = withoutShardPrefix(file.stem().string());
    std::string shown = printableText(file.string());
    size_t digits = stem.find_last_not_of("0123456789") + 1;  // npos + 1 == 0: all digits
    auto listed = manifest ? manifest->find(file.filename().string()) : decltype(manifest->end()){};
    std::string label = manifest ? (listed == manifest->end() ? "" : listed->second) : stem.substr(0, digits);
    if (manifest && listed == manifest->end()) {
      std::printf("Warning: %s: not in the manifest; skipped\n", shown.c_str());
    } else if (!manifest && (digits == stem.size() || digits == 0)) {
      std::printf("Warning: %s: not a crop name (tag name, then run number); skipped\n", shown.c_str());
    } else if (splitsAListLine(manifest ? label : stem)) {
      std::printf("Warning: %s: a name with a space or a line break cannot be a list line; skipped\n", shown.c_str());
    } else if (label.empty() || holdsControlBytes(label)) {
      std::printf("Warning: %s: an empty label or one with control bytes cannot be a list line; skipped\n",
                  shown.c_str());
    } else if (label == "none") {
      std::printf("Warning: %s: the label none is lorvex's answer for a face of no known person, which no person "
                  "may be named; skipped\n", shown.c_str());
    } else if (std::string why = undecodedCrop(file); !why.empty()) {
      std::printf("Warning: %s: %s; skipped\n", shown.c_str(), why.c_str());
    } else if (cv::Mat image = cv::imread(file.string(), cv::IMREAD_COLOR); image.empty()) {
      std::printf("Warning: %s: does not decode as an image; skipped\n", shown.c_str());
    } else {
      crops.push_back({label, stem.substr(digits), file.string(), image.size() == cv::Size(40, 40)});
    }
  }
  return crops;
}

// Why LIST cannot be written where it is named, or "". The list replaces LIST by
// a rename in LIST's own folder, which must not be DIR or a folder inside it.
std::string listProblem(const fs::path& dir, const std::string& list) {
  std::error_code folderFailed, cropsFailed, failed;
  fs::path folder = fs::weakly_canonical(fs::absolute(list).parent_path(), folderFailed);
  fs::path crops = fs::weakly_canonical(dir, cropsFailed);
  bool inside = !folderFailed && !cropsFailed &&
                std::mismatch(crops.begin(), crops.end(), folder.begin(), folder.end()).first == crops.end();
  if (inside) return "is inside " + printableText(dir.string()) + "; write the list elsewhere";
  bool image = false;
  try {
    image = fs::is_regular_file(list, failed) && cv::haveImageReader(list);
  } catch (const cv::Exception&) {
  }
  return image ? "is an image; not replaced" : "";
}

struct ListOptions {
  std::string dir, list;
  bool force = false;
  std::vector<std::string> manifests;  // tessaly's --manifest files, one a shard
};

// -1 when the run is to go on, else the exit status: 0 after --help or
// --version, 2 after a usage error (the usage line when DIR or LIST is missing).
int parseListOptions(int argc, char** argv, ListOptions& options) {
  const char* const usage = "Usage: tessaly-list DIR LIST\n";
  CLI::App app("Writes a lorvex training list from a folder of tessaly's face crops: every DIR/*.jpg named "
               "TAG + run number becomes the line \"TAG /absolute/path\" of LIST, in run-number order. "
               "Warnings and a summary go to standard output; LIST is written whole or not at all.",
               "tessaly-list");
  app.formatter(std::make_shared<UsageFormatter>());
  app.footer("Exit status: 0 done, 1 a failure of the run, 2 a usage error.");
  app.add_option("DIR", options.dir, "the folder of crops (TAGNUMBER.jpg)")->required();
  app.add_option("LIST", options.list, "the training list to write, whole or not at all")->required();
  app.allow_extras();
  app.add_flag("--force", options.force, "replace LIST when it is a regular file already there")->group("Outputs");
  app.add_option("--manifest", options.manifests,
                 "tessaly's manifest: labels from it, so names may end in digits; once per shard")
      ->type_name("FILE")
      ->take_all()
      ->group("Labels");
  app.set_help_flag("-h,--help", "print this text (the manual: man tessaly-list)")->group("Help");
  app.set_version_flag("--version", "tessaly-list " LORVEX_VERSION, "print the version")->group("Help");
  int answered = parseOrAnswer(app, argc, argv, "tessaly-list", usage);
  if (answered >= 0) return answered;
  for (const std::string& argument : app.remaining()) {
    if (argument.size() > 1 && argument[0] == '-') {
      std::printf("Error: unknown option %s; see tessaly-list --help\n", printableText(argument).c_str());
      return 2;
    }
  }
  if (!app.remaining().empty()) {
    std::fputs(usage, stdout);
    return 2;
  }
  return -1;
}

// Why LIST is not to be written over, or "": only a regular file is ever
// replaced (never a device, a pipe or a link), and only with --force. A folder
// is left to the write, which names it.
std::string existingListProblem(const std::string& list, bool force) {
  struct stat info {};
  if (lstat(list.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return "";
  if (!S_ISREG(info.st_mode)) return "is not a regular file; not replaced";
  return force ? "" : "exists; not replaced (--force replaces it)";
}

int listCrops(int argc, char** argv) {
  ListOptions options;
  int usage = parseListOptions(argc, argv, options);
  if (usage >= 0) return usage;
  std::error_code failed;
  fs::path dir = fs::absolute(options.dir, failed);
  if (failed || !fs::is_directory(dir, failed)) {
    std::printf("Error: %s is not a readable directory\n", printableText(options.dir).c_str());
    return 1;
  }
  dir = dir.lexically_normal();
  if (splitsAListLine(dir.string())) {
    std::printf("Error: %s: a training list cannot hold paths with spaces or line breaks\n",
                printableText(dir.string()).c_str());
    return 1;
  }
  std::string list = options.list, shownList = printableText(list);
  std::string problem = listProblem(dir, list);
  if (problem.empty()) problem = existingListProblem(list, options.force);
  if (!problem.empty()) {
    std::printf("Error: %s %s\n", shownList.c_str(), problem.c_str());
    return 1;
  }
  std::vector<fs::path> files = jpgFiles(dir, failed);
  if (failed) {
    std::printf("Error: cannot list %s: %s\n", printableText(dir.string()).c_str(), failed.message().c_str());
    return 1;
  }
  std::map<std::string, std::string> manifest;
  for (const std::string& path : options.manifests) {
    std::string error;
    std::map<std::string, std::string> rows = readManifest(path, error);
    for (const auto& [file, name] : rows) {
      auto [at, added] = manifest.emplace(file, name);
      if (!added && at->second != name && error.empty()) {
        error = "Error: " + printableText(path) + " names " + printableText(file) + " \"" + printableText(name) +
                "\", an earlier manifest \"" + printableText(at->second) + "\"";
      }
    }
    if (!error.empty()) {
      std::printf("%s\n", error.c_str());
      return 1;
    }
  }
  std::vector<Crop> crops = readCrops(files, options.manifests.empty() ? nullptr : &manifest);
  if (crops.empty()) {
    std::printf("Error: %s: no face crops (TAGNUMBER.jpg)\n", printableText(dir.string()).c_str());
    return 1;
  }
  std::sort(crops.begin(), crops.end(), runOrder);
  std::string lines;
  std::map<std::string, int> labels;
  int ambiguous = 0;
  for (const Crop& crop : crops) {
    if (options.manifests.empty() && labelMayEndInDigits(crop.number, files.size())) {
      std::printf("Error: %s: the tag name may end in digits, so the crop may be another person's than \"%s\"; "
                  "give the harvest's --manifest\n",
                  printableText(crop.path).c_str(), printableText(crop.label).c_str());
      ambiguous += 1;
    }
    lines += crop.label + " " + crop.path + "\n";
    labels[crop.label] += 1;
  }
  if (ambiguous > 0) {
    std::printf("Error: %d crops whose names could belong to two people; %s not written\n", ambiguous,
                shownList.c_str());
    return 1;
  }
  // A folder named LIST stays a folder: the rename of either form would refuse it.
  bool folder = fs::is_directory(fs::symlink_status(list, failed));
  bool written = !folder && (options.force ? writeFileAtomically(list, lines) : writeNewFileAtomically(list, lines));
  if (!written) {
    std::printf("Error: cannot write %s: %s\n", shownList.c_str(), std::strerror(folder ? EISDIR : errno));
    return 1;
  }
  std::printf("%s: %zu crops of %zu people, %zu files skipped\n", shownList.c_str(), crops.size(), labels.size(),
              files.size() - crops.size());
  std::fputs(facesPerPerson(labels).c_str(), stdout);
  size_t larger = std::count_if(crops.begin(), crops.end(), [](const Crop& crop) { return !crop.designedSize; });
  if (larger > 0) {
    std::printf("Warning: %zu of the crops are not 40x40 (tessaly --cut-size), which a lorvex list refuses; "
                "lorvex --training %s takes them once it holds the harvest's manifest as manifest.csv\n",
                larger, printableText(dir.string()).c_str());
  }
  return 0;
}

int main(int argc, char** argv) {
  return runWithLastResort("tessaly-list", [&] { return listCrops(argc, argv); });
}
