// libFuzzer target for the photo listing scanner: any bytes, split into lines as
// the harvester reads them, must scan without a crash, and the scanner's promises
// must hold after every line:
// - a filed tag's name, x and y were each read from a line of that tag's own,
//   which began after the last tag was filed or skipped and after the last photo;
// - a photo is handed on only with the whole address read from its own line;
// - every skip line names a line of the listing.
// Downloads are stood in for: none is started.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harvester/core/fetch.hpp"
#include "harvester/core/listing_scanner.hpp"

namespace {

bool normalised(const std::string& name) {
  for (char c : name) {
    if ((c >= 'A' && c <= 'Z') || c == ' ') return false;
  }
  return true;
}

void check(bool promise) {
  if (!promise) __builtin_trap();
}

bool sameNumber(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether one of lines [from, to] (counted from 1) holds `key` as its first word
// and gives `wanted` through `read`.
template <typename Value, typename Read>
bool readOnOneOf(const std::vector<std::string>& lines, long from, long to, const char* key, const Value& wanted,
                 Read read) {
  for (long n = from; n <= to; ++n) {
    const std::string& line = lines[static_cast<std::size_t>(n - 1)];
    Value value{};
    if (hasOwnKey(line, key) && read(line, value) && value == wanted) return true;
  }
  return false;
}

struct Number {
  double value;
  bool operator==(const Number& other) const { return sameNumber(value, other.value); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char* buffer = nullptr;
  std::size_t printed = 0;
  std::FILE* out = open_memstream(&buffer, &printed);
  ListingScanner scanner;
  scanner.out = out;
  scanner.listingName = "fuzz";
  std::vector<std::string> lines;
  std::set<std::string> addresses;  // printed too, and may read like anything
  long lastBoundary = 0;  // the line where the last tag was filed or photo handed on
  long photoEnd = 0;
  scanner.downloadStep = [&](const std::string& srcURL, const std::vector<double>& x, const std::vector<double>& y,
                             const std::vector<std::string>& tags) {
    check(x.size() == tags.size() && y.size() == tags.size());
    for (const std::string& tag : tags) check(normalised(tag) && tag.size() <= kMaxValueLength);
    std::string address, line = lines.back();
    std::size_t length = 0;
    check(hasOwnKey(line, "\"source\"") && readQuotedText(line, address, &length));
    check(address == srcURL && length == srcURL.size() && length <= kMaxValueLength);
    std::string unescaped = unescapeAddress(srcURL);
    check(unescaped.size() <= srcURL.size());
    check(wgetArguments(unescaped, WgetLimits{})[5] == "--");
    photoEnd = scanner.lineNumber;
    addresses.insert(srcURL);
  };
  std::istringstream listing(std::string(reinterpret_cast<const char*>(data), size));
  std::string strOneLine;
  while (readListingLine(listing, strOneLine)) {
    lines.push_back(strOneLine);
    std::size_t filed = scanner.tags.size();
    scanner.scanLine(strOneLine);
    check(scanner.x.size() == scanner.tags.size() && scanner.y.size() == scanner.tags.size());
    check(scanner.name.size() <= kMaxValueLength && scanner.srcURL.size() <= kMaxValueLength);
    if (scanner.tags.size() > filed) {
      long from = scanner.tagLine, to = scanner.lineNumber;
      check(from > lastBoundary && from > scanner.photoLine && from <= to);
      auto number = [](const std::string& l, Number& n) { return readNumber(l, n.value); };
      check(readOnOneOf(lines, from, to, "\"x\":", Number{scanner.x.back()}, number));
      check(readOnOneOf(lines, from, to, "\"y\"", Number{scanner.y.back()}, number));
      auto name = [](const std::string& l, std::string& text) {
        if (!readQuotedText(l, text)) return false;
        normaliseName(text);
        return true;
      };
      check(readOnOneOf(lines, from, to, "name", scanner.tags.back(), name));
      lastBoundary = to;
    }
    lastBoundary = std::max(lastBoundary, photoEnd);
  }
  scanner.endListing();
  printablePosition(scanner.xVal);
  printablePosition(scanner.yVal);
  std::fclose(out);
  std::istringstream report(std::string(buffer, printed));
  for (std::string line; std::getline(report, line);) {
    if (line.rfind("Error: fuzz:", 0) != 0 || addresses.count(line)) continue;
    long number = std::strtol(line.c_str() + 12, nullptr, 10);
    check(number >= 1 && number <= static_cast<long>(lines.size()));
  }
  std::free(buffer);
  return 0;
}
