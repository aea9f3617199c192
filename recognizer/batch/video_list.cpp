/*
 * Turns the text of a batch request into named video sources: it reads a list, finds repeats,
 * picks a shard and derives each video's result name. The functions share no state; what links
 * them is the vector of sources, whose entries gain a name only in nameSources. That function
 * takes as its folder the prefix that commonFolder or namesBelowFolder builds, and passes what
 * follows it through resultName. Functions that can fail return an error line, with an empty
 * string for success.
 */
#include "recognizer/batch/video_list.hpp"

#include <cctype>
#include <fstream>
#include <map>

std::string parseVideoShard(const std::string& text, VideoShard& shard) {
  std::size_t slash = text.find('/');
  auto whole = [](const std::string& digits, int& value) {
    // Six digits at most keep std::stoi within int, and the digit check rules out signs, spaces
    // and a second slash, so "1/2/3" fails on "2/3".
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoi(digits);
    return true;
  };
  VideoShard parsed;
  if (slash == std::string::npos || !whole(text.substr(0, slash), parsed.index) ||
      !whole(text.substr(slash + 1), parsed.count) || parsed.count < 1 || parsed.index >= parsed.count) {
    return "Error: --shard expects K/N with 0 <= K < N <= 999999 (shard K of N), found \"" + text + "\"";
  }
  // Assigned only after every check, so a refused text leaves the caller's shard as it was.
  shard = parsed;
  return "";
}

std::string readVideoList(const std::string& path, std::vector<BatchSource>& sources) {
  std::ifstream list(path, std::ios::binary);
  if (!list.is_open()) return "Error: unable to open the video list " + path;
  int number = 0;
  for (std::string line; std::getline(list, line);) {
    // Counted before empty lines are skipped, so the origin matches the line an editor shows.
    number++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    sources.push_back({line, path + ":" + std::to_string(number)});
  }
  // Reaching the end sets only eofbit and failbit; badbit means a read error. Sources read before
  // it stay appended.
  if (list.bad()) return "Error: " + path + ": cannot be read to its end";
  return "";
}

std::string findRepeatedSource(const std::vector<BatchSource>& sources) {
  std::map<std::string, const BatchSource*> seen;
  for (const BatchSource& source : sources) {
    // Compares the text exactly: "a.mp4" and "./a.mp4" count as two sources.
    auto [first, fresh] = seen.emplace(source.source, &source);
    if (!fresh) {
      return "Error: " + source.origin + ": the video " + source.source + " is given twice (first by " +
             first->second->origin + ")";
    }
  }
  return "";
}

std::vector<BatchSource> sourcesOfShard(const std::vector<BatchSource>& sources, const VideoShard& shard) {
  std::vector<BatchSource> taken;
  // Needs count >= 1, or the loop would not advance. An index past the last source gives an empty
  // shard.
  for (std::size_t i = static_cast<std::size_t>(shard.index); i < sources.size(); i += static_cast<std::size_t>(shard.count)) {
    taken.push_back(sources[i]);
  }
  return taken;
}

bool isStreamAddress(const std::string& source) {
  std::size_t end = source.find("://");
  if (end == std::string::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(source[0]))) return false;
  for (std::size_t i = 1; i < end; i++) {
    unsigned char c = static_cast<unsigned char>(source[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string commonFolder(const std::vector<BatchSource>& sources) {
  std::vector<const std::string*> paths;
  for (const BatchSource& source : sources) {
    if (!isStreamAddress(source.source)) paths.push_back(&source.source);
  }
  if (paths.empty()) return "";
  std::string common = *paths[0];
  for (const std::string* path : paths) {
    std::size_t same = 0;
    while (same < common.size() && same < path->size() && common[same] == (*path)[same]) same++;
    // May end inside a name: "/archive/cam1/a.mp4" and "/archive/cam2/b.mp4" leave "/archive/cam",
    // which the loop below cuts to "/archive/".
    common.resize(same);
  }
  // Whole folders only, and each path keeps a name after them ("a/" given as a
  // source keeps "a/" as its name, not "").
  for (;;) {
    std::size_t slash = common.rfind('/');
    common.resize(slash == std::string::npos ? 0 : slash + 1);
    bool leavesNames = true;
    for (const std::string* path : paths) leavesNames = leavesNames && path->size() > common.size();
    if (leavesNames || common.empty()) return common;
    // Drops the final slash so that the next rfind finds the parent folder; otherwise the loop
    // would stay on this one.
    common.pop_back();
  }
}

std::string namesBelowFolder(const std::string& dir) {
  if (dir == ".") return "";
  return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

std::string nameSources(std::vector<BatchSource>& sources, const std::string& folder, const std::string& given) {
  std::map<std::string, const BatchSource*> named;
  for (BatchSource& source : sources) {
    const std::string& path = source.source;
    if (isStreamAddress(path)) {
      source.name = resultName(path);
    } else {
      // With an empty folder, an absolute path passes only if no --names-below was given.
      bool inFolder = folder.empty() ? !path.empty() && (given.empty() || path[0] != '/')
                                     : path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
      if (path.empty()) return "Error: " + source.origin + ": a video given as an empty name";
      if (!inFolder) {
        return "Error: " + source.origin + ": the video " + path + " is not below --names-below " + given +
               ", the folder its result names are taken below";
      }
      source.name = resultName(path.substr(folder.size()));
    }
    auto [first, fresh] = named.emplace(source.name, &source);
    if (!fresh) {
      return "Error: " + source.origin + ": the videos " + first->second->source + " (" + first->second->origin +
             ") and " + path + " would both have the result name " + source.name;
    }
  }
  return "";
}

std::string resultName(const std::string& source) {
  static const char digits[] = "0123456789ABCDEF";
  std::string name;
  for (std::size_t i = 0; i < source.size(); i++) {
    // Unsigned, so bytes from 0x80 up are kept as they are instead of comparing below 0x20.
    unsigned char byte = static_cast<unsigned char>(source[i]);
    bool escaped = byte == '%' || byte == '/' || byte < 0x20 || byte == 0x7F || (i == 0 && byte == '.');
    if (escaped) {
      name += {'%', digits[byte >> 4], digits[byte & 15]};
    } else {
      name += source[i];
    }
  }
  return name;
}
