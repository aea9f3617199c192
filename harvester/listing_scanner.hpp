// The photo listing scanner: reads a saved listing (pretty-printed JSON, one key
// and value per line) strictly line by line, by case-sensitive substring tests,
// never as a tree. Between a photo's "tags" key and its "source" key it collects
// the completed tags (name, x, y in percent of the photo); at the source line it
// prints the address, flushes, and hands address and tags to `downloadStep`.
//
// Requires: nothing beyond the C++ library (the fuzzer drives it without OpenCV).
// Ensures: `x`, `y` and `tags` have equal lengths at every line; `name` and
// `srcURL` never exceed kMaxValueLength bytes; `numPictures` and `numTags` count
// only the photos for which `downloadStep` returned true.
#pragma once

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <istream>
#include <string>
#include <vector>

// The listing's texts were kept in 1000-byte buffers: at most 999 bytes of a value.
constexpr std::size_t kMaxValueLength = 999;

// White space as the C library's formatted input knows it, whatever the locale.
inline bool isListingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Position of the value in "KEY VALUE": past leading white space, one word and the
// white space after it; npos when the line has no word. Like the C string the
// values were once read from, the line ends at its first NUL byte.
inline std::size_t valueStart(const std::string& line) {
  std::size_t end = line.find('\0');
  if (end == std::string::npos) end = line.size();
  std::size_t i = 0;
  while (i < end && isListingSpace(line[i])) ++i;
  if (i == end) return std::string::npos;
  while (i < end && !isListingSpace(line[i])) ++i;
  while (i < end && isListingSpace(line[i])) ++i;
  return i;
}

// The "%*s %lf" pattern: the number after the first word. `value` is unchanged
// when none can be read there.
inline bool readNumber(const std::string& line, double& value) {
  std::size_t start = valueStart(line);
  if (start == std::string::npos) return false;
  const char* text = line.c_str() + start;
  char* stop = nullptr;
  double read = std::strtod(text, &stop);  // well defined on overflow, unlike sscanf
  if (stop == text) return false;
  value = read;
  return true;
}

// The quoted-text pattern: after the first word an opening double quote, then the
// text up to the next double quote or the line's end. An empty text, or none, leaves
// `value` unchanged. Escapes are not decoded.
inline bool readQuotedText(const std::string& line, std::string& value) {
  std::size_t start = valueStart(line);
  if (start == std::string::npos || start >= line.size() || line[start] != '"') return false;
  ++start;
  std::size_t stop = line.find_first_of(std::string("\"\0", 2), start);
  if (stop == std::string::npos) stop = line.size();
  if (stop == start) return false;
  value = line.substr(start, std::min(stop - start, kMaxValueLength));
  return true;
}

// A-Z lowered, space made underscore, every other byte kept: a locale-free rule, so
// names in any script come through byte for byte.
inline void normaliseName(std::string& name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    else if (c == ' ') c = '_';
  }
}

// The tag line shows a position truncated toward zero; values that no int can hold
// (NaN, infinities, huge numbers) are clamped for the line only.
inline int printablePosition(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return INT_MAX;
  if (value <= -2147483649.0) return INT_MIN;
  return static_cast<int>(value);
}

struct ListingScanner {
  // Fetches the photo at `srcURL` and handles it; returns whether the download
  // succeeded, which decides whether the photo and its tags are counted.
  using DownloadStep = std::function<bool(const std::string& srcURL, const std::vector<double>& x,
                                          const std::vector<double>& y,
                                          const std::vector<std::string>& tags)>;

  DownloadStep downloadStep;
  std::FILE* out = stdout;

  bool parseTags = false;
  bool foundX = false, foundY = false, foundName = false;
  double xVal = 0, yVal = 0;
  std::string name;
  std::string srcURL;
  std::vector<double> x, y;
  std::vector<std::string> tags;
  std::int64_t numTags = 0;
  std::int64_t numPictures = 0;

  void scanLine(const std::string& strOneLine);

 private:
  void scanInsideTags(const std::string& strOneLine);
  void completeTag();
  void endPhoto();
};

inline bool hasKey(const std::string& line, const char* key) {
  return line.find(key) != std::string::npos;
}

inline void ListingScanner::scanLine(const std::string& strOneLine) {
  if (parseTags) {
    scanInsideTags(strOneLine);
  } else if (hasKey(strOneLine, "\"tags\"")) {
    parseTags = true;
  }
}

// Every test is made whatever the earlier ones found; a flag is set when its key is
// present, even if no value could be read (the previous value then stands).
inline void ListingScanner::scanInsideTags(const std::string& strOneLine) {
  if (hasKey(strOneLine, "\"x\":")) {
    readNumber(strOneLine, xVal);
    foundX = true;
  }
  if (hasKey(strOneLine, "\"y\"")) {
    readNumber(strOneLine, yVal);
    foundY = true;
  }
  if (hasKey(strOneLine, "name")) {
    readQuotedText(strOneLine, name);
    foundName = true;
  }
  if (foundX && foundY && foundName) completeTag();
  if (hasKey(strOneLine, "\"source\"")) {
    readQuotedText(strOneLine, srcURL);
    std::fprintf(out, "%s\n", srcURL.c_str());
    std::fflush(out);  // all lines so far come out before the downloader's own
    endPhoto();
    parseTags = false;
  }
}

inline void ListingScanner::completeTag() {
  normaliseName(name);
  std::fprintf(out, "%s, x: %d, y: %d\n", name.c_str(), printablePosition(xVal), printablePosition(yVal));
  x.push_back(xVal);
  y.push_back(yVal);
  tags.push_back(name);
  foundX = foundY = foundName = false;
}

inline void ListingScanner::endPhoto() {
  if (downloadStep && downloadStep(srcURL, x, y, tags)) {
    numTags += static_cast<std::int64_t>(tags.size());
    numPictures += 1;
  }
  x.clear();
  y.clear();
  tags.clear();
}

// Feeds every line of `inFile` to the scanner. Input that ends inside a tags block
// leaves the pending tags unfetched and uncounted.
inline void scanListing(std::istream& inFile, ListingScanner& scanner) {
  std::string strOneLine;
  while (std::getline(inFile, strOneLine)) scanner.scanLine(strOneLine);
}

inline void printSummary(std::FILE* out, std::int64_t numPictures, std::int64_t numTags, int count) {
  std::fprintf(out, "Summary statistics: \n\n Total Pictures: %ld \n Total Tags: %ld \n Total Detections: %d \n",
               static_cast<long>(numPictures), static_cast<long>(numTags), count);
}
