/*
 * Reads a photo listing line by line, without a JSON parser, and hands each accepted photo's
 * address and tags to downloadStep. A "tags" key opens a photo and a "source" key closes it; lines
 * outside that span are only counted. Inside it, x, y and name may come in any order and gather in
 * one pending tag, which moves to the parallel lists once all three are read. What cannot be
 * completed is reported with a line number and dropped, and scanning goes on. endListing must
 * follow the last line, to report a photo still open.
 */
#include "harvester/core/listing_scanner.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "common/printable_text.hpp"

bool isListingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

Word firstWord(const std::string& line) {
  std::size_t stop = line.find('\0');
  if (stop == std::string::npos) stop = line.size();
  std::size_t i = 0;
  while (i < stop && isListingSpace(line[i])) ++i;
  std::size_t begin = i;
  while (i < stop && !isListingSpace(line[i])) ++i;
  return {begin, i};
}

std::size_t valueStart(const std::string& line) {
  Word word = firstWord(line);
  if (word.begin == word.end) return std::string::npos;
  std::size_t i = word.end;
  while (i < line.size() && line[i] != '\0' && isListingSpace(line[i])) ++i;
  return i;
}

bool readNumber(const std::string& line, double& value) {
  std::size_t start = valueStart(line);
  if (start == std::string::npos) return false;
  const char* text = line.c_str() + start;
  char* stop = nullptr;
  double read = std::strtod(text, &stop);  // well defined on overflow, unlike sscanf
  if (stop == text) return false;
  value = read;
  return true;
}

bool readQuotedText(const std::string& line, std::string& value, std::size_t* length) {
  std::size_t start = valueStart(line);
  if (start == std::string::npos || start >= line.size() || line[start] != '"') return false;
  ++start;
  std::size_t stop = line.find_first_of(std::string("\"\0", 2), start);
  if (stop == std::string::npos) stop = line.size();
  if (stop == start) return false;
  value = line.substr(start, std::min(stop - start, kMaxValueLength));
  // This is the length before the cut to kMaxValueLength, by which endPhoto recognises a shortened
  // address.
  if (length) *length = stop - start;
  return true;
}

void normaliseName(std::string& name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    else if (c == ' ') c = '_';
  }
}

// Converting a double outside int's range is undefined, so such values are clamped first. The
// lower bound lies one below INT_MIN because the cast truncates: -2147483648.5 still fits.
int printablePosition(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return INT_MAX;
  if (value <= -2147483649.0) return INT_MIN;
  return static_cast<int>(value);
}

bool hasKey(const std::string& line, const char* key) {
  return line.find(key) != std::string::npos;
}

// Looks in the line's first word only, so a value that happens to contain the key's text does not
// count.
bool hasOwnKey(const std::string& line, const char* key) {
  Word word = firstWord(line);
  return line.substr(word.begin, word.end - word.begin).find(key) != std::string::npos;
}

bool closesRecord(const std::string& line) {
  Word word = firstWord(line);
  return word.begin < word.end && line[word.begin] == '}';
}

void ListingScanner::scanLine(const std::string& strOneLine) {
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
void ListingScanner::scanInsideTags(const std::string& strOneLine) {
  // A completed tag has already cleared its flags, so a closing brace finds something to skip only
  // when a key was missing.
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
  // Matched anywhere in the line, so the photo ends here even when endPhoto then rejects the key
  // for not being in the first word.
  if (hasKey(strOneLine, "\"source\"")) {
    skipPendingTag();
    endPhoto(strOneLine);
    parseTags = false;
  }
}

// A key the pending tag already has shows that tag ended without the others; this
// line starts the next tag.
void ListingScanner::readField(bool& found, bool read, const char* fault) {
  // The new value is already in its field, as the argument was read before the call;
  // skipPendingTag uses only the flags, the fault and the line numbers, so it still reports the
  // old tag.
  if (found) skipPendingTag();
  if (!foundX && !foundY && !foundName) tagLine = lineNumber;
  if (!read && tagFault.empty()) {
    tagFault = fault;
    faultLine = lineNumber;
  }
  found = true;
}

std::string ListingScanner::echoed(const std::string& text) const {
  return escapeEcho ? printableText(text) : text;
}

void ListingScanner::completeTag() {
  if (!tagFault.empty()) {
    skipPendingTag();
    return;
  }
  normaliseName(name);
  std::fprintf(out, "%s, x: %d, y: %d\n", echoed(name).c_str(), printablePosition(xVal), printablePosition(yVal));
  // The three lists grow together, so one index names one tag. They keep the full doubles; only
  // the printed line is truncated, 12.7 showing as 12.
  x.push_back(xVal);
  y.push_back(yVal);
  tags.push_back(name);
  foundX = foundY = foundName = false;
}

void ListingScanner::skipPendingTag() {
  if (!foundX && !foundY && !foundName) return;
  if (!tagFault.empty()) {
    skip(faultLine, "tag skipped: " + tagFault);
  } else {
    std::string missing;
    if (!foundX) missing += ", no x";
    if (!foundY) missing += ", no y";
    if (!foundName) missing += ", no name";
    if (missing.empty()) missing = ", a key came twice";  // one word held several keys, one of them again
    // The leading comma is dropped: with only a name found, the message reads "tag skipped: no x,
    // no y".
    skip(tagLine, "tag skipped:" + missing.substr(1));
  }
  foundX = foundY = foundName = false;
  tagFault.clear();
}

void ListingScanner::endPhoto(const std::string& strOneLine) {
  std::size_t length = 0;
  if (!hasOwnKey(strOneLine, "\"source\"") || !readQuotedText(strOneLine, srcURL, &length)) {
    skip(lineNumber, "photo skipped: no quoted address after \"source\"");
  } else if (length > kMaxValueLength) {
    skip(lineNumber, "photo skipped: its address is " + std::to_string(length) + " characters long, more than " +
                         std::to_string(kMaxValueLength));
  } else {
    std::fprintf(out, "%s\n", echoed(srcURL).c_str());
    std::fflush(out);  // all lines so far come out before the downloader's own
    if (downloadStep) downloadStep(srcURL, x, y, tags);
  }
  // Cleared whether the photo was taken or skipped, or its tags would pass to the next one.
  x.clear();
  y.clear();
  tags.clear();
}

void ListingScanner::endListing() {
  if (!parseTags) return;
  skipPendingTag();
  skip(photoLine, "photo skipped: the listing ends before its \"source\"");
  x.clear();
  y.clear();
  tags.clear();
  parseTags = false;
}

void ListingScanner::skip(long line, const std::string& what) {
  std::fprintf(out, "Error: %s:%ld: %s\n", printableText(listingName).c_str(), line, what.c_str());
}

bool readListingLine(std::istream& inFile, std::string& strOneLine) {
  if (!std::getline(inFile, strOneLine)) return false;
  // One carriage return is dropped, so a listing with CRLF line ends reads the same.
  if (!strOneLine.empty() && strOneLine.back() == '\r') strOneLine.pop_back();
  return true;
}

void scanListing(std::istream& inFile, ListingScanner& scanner) {
  std::string strOneLine;
  while (readListingLine(inFile, strOneLine)) scanner.scanLine(strOneLine);
  scanner.endListing();
}

void printSummary(std::FILE* out, std::int64_t numPictures, std::int64_t numTags, int count) {
  std::fprintf(out, "Summary statistics: \n\n Total Pictures: %ld \n Total Tags: %ld \n Total Detections: %d \n",
               static_cast<long>(numPictures), static_cast<long>(numTags), count);
}
