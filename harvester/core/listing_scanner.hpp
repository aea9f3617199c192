// The photo listing scanner: reads a saved listing (pretty-printed JSON, one key
// and value per line) strictly line by line, by case-sensitive substring tests,
// never as a tree. Between a photo's "tags" key and its "source" key it collects
// the completed tags (name, x, y in percent of the photo); at the source line it
// prints the address, flushes, and hands address and tags to `downloadStep`.
//
// A tag is filed only from its own lines: each of its three keys is the first word
// of a line of the tag's record and its value was read there. A tag that misses a
// key (its record closes, a key comes twice, or the photo ends first) or whose value
// cannot be read is skipped with one line naming the listing line; so is a photo
// whose address cannot be read or is longer than kMaxValueLength, and a photo whose
// "source" never comes. Nothing is then filed under a value left from another tag
// or photo.
//
// Requires: nothing beyond the C++ library (the fuzzer drives it without OpenCV).
// Ensures: `x`, `y` and `tags` have equal lengths at every line; `name` and
// `srcURL` never exceed kMaxValueLength bytes; `downloadStep` sees only an address
// read whole from the photo's own source line.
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

#include "common/printable_text.hpp"

// The listing's texts were kept in 1000-byte buffers: at most 999 bytes of a value.
constexpr std::size_t kMaxValueLength = 999;

// White space as the C library's formatted input knows it, whatever the locale.
inline bool isListingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first word of the line: its start and its end (equal when the line has no
// word). Like the C string the values were once read from, the line ends at its
// first NUL byte.
struct Word {
  std::size_t begin, end;
};

inline Word firstWord(const std::string& line) {
  std::size_t stop = line.find('\0');
  if (stop == std::string::npos) stop = line.size();
  std::size_t i = 0;
  while (i < stop && isListingSpace(line[i])) ++i;
  std::size_t begin = i;
  while (i < stop && !isListingSpace(line[i])) ++i;
  return {begin, i};
}

// Position of the value in "KEY VALUE": past leading white space, one word and the
// white space after it; npos when the line has no word.
inline std::size_t valueStart(const std::string& line) {
  Word word = firstWord(line);
  if (word.begin == word.end) return std::string::npos;
  std::size_t i = word.end;
  while (i < line.size() && line[i] != '\0' && isListingSpace(line[i])) ++i;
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
// `value` unchanged. Escapes are not decoded. `length`, when given, receives the
// length of the whole text, of which `value` keeps the first kMaxValueLength bytes.
inline bool readQuotedText(const std::string& line, std::string& value, std::size_t* length = nullptr) {
  std::size_t start = valueStart(line);
  if (start == std::string::npos || start >= line.size() || line[start] != '"') return false;
  ++start;
  std::size_t stop = line.find_first_of(std::string("\"\0", 2), start);
  if (stop == std::string::npos) stop = line.size();
  if (stop == start) return false;
  value = line.substr(start, std::min(stop - start, kMaxValueLength));
  if (length) *length = stop - start;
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
  // Fetches the photo at `srcURL` and handles it; the caller counts what it found.
  using DownloadStep = std::function<void(const std::string& srcURL, const std::vector<double>& x,
                                          const std::vector<double>& y, const std::vector<std::string>& tags)>;

  DownloadStep downloadStep;
  std::FILE* out = stdout;
  std::string listingName = "listing";  // names the listing in skip lines

  bool parseTags = false;
  bool foundX = false, foundY = false, foundName = false;
  double xVal = 0, yVal = 0;
  std::string name;
  std::string srcURL;
  std::vector<double> x, y;
  std::vector<std::string> tags;

  // Listing lines count from 1. `tagLine` is where the pending (or last) tag began,
  // `photoLine` the current photo's tags key; `tagFault` says why the pending tag
  // cannot be filed, from line `faultLine`, and is empty while it can.
  long lineNumber = 0;
  long tagLine = 0, photoLine = 0, faultLine = 0;
  std::string tagFault;

  void scanLine(const std::string& strOneLine);
  // The input has ended: a pending tag and photo are reported, never fetched.
  void endListing();

 private:
  void scanInsideTags(const std::string& strOneLine);
  void readField(bool& found, bool read, const char* fault);
  void completeTag();
  void skipPendingTag();
  void endPhoto(const std::string& strOneLine);
  void skip(long line, const std::string& what);
};

inline bool hasKey(const std::string& line, const char* key) {
  return line.find(key) != std::string::npos;
}

// A key that is the line's first word is that line's key; found anywhere else it is
// part of another key's value (an address holding "name", a tag named "y") or of a
// line holding several keys, whose values the patterns cannot tell apart.
inline bool hasOwnKey(const std::string& line, const char* key) {
  Word word = firstWord(line);
  return line.substr(word.begin, word.end - word.begin).find(key) != std::string::npos;
}

// A line opening with "}" closes a record: a tag still pending there misses a key.
inline bool closesRecord(const std::string& line) {
  Word word = firstWord(line);
  return word.begin < word.end && line[word.begin] == '}';
}

inline void ListingScanner::scanLine(const std::string& strOneLine) {
  ++lineNumber;
  if (parseTags) {
    scanInsideTags(strOneLine);
  } else if (hasKey(strOneLine, "\"tags\"")) {
    parseTags = true;
    photoLine = lineNumber;
  }
}

// Every test is made whatever the earlier ones found; a flag is set when its key is
// present, even if no value could be read (the tag is then skipped when complete).
inline void ListingScanner::scanInsideTags(const std::string& strOneLine) {
  if (closesRecord(strOneLine)) skipPendingTag();
  if (hasOwnKey(strOneLine, "\"tags\"")) {
    skipPendingTag();
    skip(photoLine, "photo skipped: a \"tags\" key came before its \"source\"");
    x.clear();
    y.clear();
    tags.clear();
    photoLine = lineNumber;
    return;
  }
  if (hasOwnKey(strOneLine, "\"x\":")) readField(foundX, readNumber(strOneLine, xVal), "x is not a number");
  if (hasOwnKey(strOneLine, "\"y\"")) readField(foundY, readNumber(strOneLine, yVal), "y is not a number");
  if (hasOwnKey(strOneLine, "name")) {
    readField(foundName, readQuotedText(strOneLine, name), "the name is empty or not in quotes");
  }
  if (foundX && foundY && foundName) completeTag();
  if (hasKey(strOneLine, "\"source\"")) {
    skipPendingTag();
    endPhoto(strOneLine);
    parseTags = false;
  }
}

// A key the pending tag already has shows that tag ended without the others; this
// line starts the next tag.
inline void ListingScanner::readField(bool& found, bool read, const char* fault) {
  if (found) skipPendingTag();
  if (!foundX && !foundY && !foundName) tagLine = lineNumber;
  if (!read && tagFault.empty()) {
    tagFault = fault;
    faultLine = lineNumber;
  }
  found = true;
}

inline void ListingScanner::completeTag() {
  if (!tagFault.empty()) {
    skipPendingTag();
    return;
  }
  normaliseName(name);
  std::fprintf(out, "%s, x: %d, y: %d\n", name.c_str(), printablePosition(xVal), printablePosition(yVal));
  x.push_back(xVal);
  y.push_back(yVal);
  tags.push_back(name);
  foundX = foundY = foundName = false;
}

inline void ListingScanner::skipPendingTag() {
  if (!foundX && !foundY && !foundName) return;
  if (!tagFault.empty()) {
    skip(faultLine, "tag skipped: " + tagFault);
  } else {
    std::string missing;
    if (!foundX) missing += ", no x";
    if (!foundY) missing += ", no y";
    if (!foundName) missing += ", no name";
    if (missing.empty()) missing = ", a key came twice";  // one word held several keys, one of them again
    skip(tagLine, "tag skipped:" + missing.substr(1));
  }
  foundX = foundY = foundName = false;
  tagFault.clear();
}

inline void ListingScanner::endPhoto(const std::string& strOneLine) {
  std::size_t length = 0;
  if (!hasOwnKey(strOneLine, "\"source\"") || !readQuotedText(strOneLine, srcURL, &length)) {
    skip(lineNumber, "photo skipped: no quoted address after \"source\"");
  } else if (length > kMaxValueLength) {
    skip(lineNumber, "photo skipped: its address is " + std::to_string(length) + " characters long, more than " +
                         std::to_string(kMaxValueLength));
  } else {
    std::fprintf(out, "%s\n", srcURL.c_str());
    std::fflush(out);  // all lines so far come out before the downloader's own
    if (downloadStep) downloadStep(srcURL, x, y, tags);
  }
  x.clear();
  y.clear();
  tags.clear();
}

inline void ListingScanner::endListing() {
  if (!parseTags) return;
  skipPendingTag();
  skip(photoLine, "photo skipped: the listing ends before its \"source\"");
  x.clear();
  y.clear();
  tags.clear();
  parseTags = false;
}

inline void ListingScanner::skip(long line, const std::string& what) {
  std::fprintf(out, "Error: %s:%ld: %s\n", printableText(listingName).c_str(), line, what.c_str());
}

// One line of the listing without its line end; a CRLF line end counts as one.
inline bool readListingLine(std::istream& inFile, std::string& strOneLine) {
  if (!std::getline(inFile, strOneLine)) return false;
  if (!strOneLine.empty() && strOneLine.back() == '\r') strOneLine.pop_back();
  return true;
}

// Feeds every line of `inFile` to the scanner, then ends the listing. Input that
// ends inside a tags block leaves the pending tags unfetched.
inline void scanListing(std::istream& inFile, ListingScanner& scanner) {
  std::string strOneLine;
  while (readListingLine(inFile, strOneLine)) scanner.scanLine(strOneLine);
  scanner.endListing();
}

inline void printSummary(std::FILE* out, std::int64_t numPictures, std::int64_t numTags, int count) {
  std::fprintf(out, "Summary statistics: \n\n Total Pictures: %ld \n Total Tags: %ld \n Total Detections: %d \n",
               static_cast<long>(numPictures), static_cast<long>(numTags), count);
}
