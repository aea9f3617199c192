// libFuzzer target for the photo listing scanner: any bytes, split into lines as
// the harvester reads them, must scan without a crash, and the scanner's promises
// must hold after every line. Downloads are stood in for: none is started.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "harvester/fetch.hpp"
#include "harvester/listing_scanner.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* out = std::fopen("/dev/null", "w");
  ListingScanner scanner;
  scanner.out = out;
  std::size_t photos = 0;
  scanner.downloadStep = [&](const std::string& srcURL, const std::vector<double>& x, const std::vector<double>& y,
                             const std::vector<std::string>& tags) {
    check(x.size() == tags.size() && y.size() == tags.size());
    for (const std::string& tag : tags) check(normalised(tag) && tag.size() <= kMaxValueLength);
    std::string address = unescapeAddress(srcURL);
    check(address.size() <= srcURL.size());
    check(wgetArguments(address, "test.jpg")[3] == "--");
    return ++photos % 3 != 0;  // every third download fails
  };
  std::istringstream listing(std::string(reinterpret_cast<const char*>(data), size));
  std::string strOneLine;
  while (std::getline(listing, strOneLine)) {
    scanner.scanLine(strOneLine);
    check(scanner.x.size() == scanner.tags.size() && scanner.y.size() == scanner.tags.size());
    check(scanner.name.size() <= kMaxValueLength && scanner.srcURL.size() <= kMaxValueLength);
  }
  check(scanner.numPictures <= static_cast<std::int64_t>(photos) && scanner.numTags >= 0);
  printablePosition(scanner.xVal);
  printablePosition(scanner.yVal);
  return 0;
}
