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
bool isListingSpace(char c);

// The first word of the line: its start and its end (equal when the line has no
// word). Like the C string the values were once read from, the line ends at its
// first NUL byte.
struct Word {
  std::size_t begin, end;
};

Word firstWord(const std::string& line);

// Position of the value in "KEY VALUE": past leading white space, one word and the
// white space after it; npos when the line has no word.
std::size_t valueStart(const std::string& line);

// The "%*s %lf" pattern: the number after the first word. `value` is unchanged
// when none can be read there.
bool readNumber(const std::string& line, double& value);

// The quoted-text pattern: after the first word an opening double quote, then the
// text up to the next double quote or the line's end. An empty text, or none, leaves
// `value` unchanged. Escapes are not decoded. `length`, when given, receives the
// length of the whole text, of which `value` keeps the first kMaxValueLength bytes.
bool readQuotedText(const std::string& line, std::string& value, std::size_t* length = nullptr);

// A-Z lowered, space made underscore, every other byte kept: a locale-free rule, so
// names in any script come through byte for byte.
void normaliseName(std::string& name);

// The tag line shows a position truncated toward zero; values that no int can hold
// (NaN, infinities, huge numbers) are clamped for the line only.
int printablePosition(double value);

struct ListingScanner {
  // Fetches the photo at `srcURL` and handles it; the caller counts what it found.
  using DownloadStep = std::function<void(const std::string& srcURL, const std::vector<double>& x,
                                          const std::vector<double>& y, const std::vector<std::string>& tags)>;

  DownloadStep downloadStep;
  std::FILE* out = stdout;
  std::string listingName = "listing";  // names the listing in skip lines
  // Tags and addresses echoed with control bytes escaped, for a terminal (where
  // they would act); elsewhere they are echoed as the listing holds them.
  bool escapeEcho = false;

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
  std::string echoed(const std::string& text) const;
};

bool hasKey(const std::string& line, const char* key);

// A key that is the line's first word is that line's key; found anywhere else it is
// part of another key's value (an address holding "name", a tag named "y") or of a
// line holding several keys, whose values the patterns cannot tell apart.
bool hasOwnKey(const std::string& line, const char* key);

// A line opening with "}" closes a record: a tag still pending there misses a key.
bool closesRecord(const std::string& line);

// One line of the listing without its line end; a CRLF line end counts as one.
bool readListingLine(std::istream& inFile, std::string& strOneLine);

// Feeds every line of `inFile` to the scanner, then ends the listing. Input that
// ends inside a tags block leaves the pending tags unfetched.
void scanListing(std::istream& inFile, ListingScanner& scanner);

void printSummary(std::FILE* out, std::int64_t numPictures, std::int64_t numTags, int count);
