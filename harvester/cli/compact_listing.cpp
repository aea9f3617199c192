#include "harvester/cli/compact_listing.hpp"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "common/printable_text.hpp"

CompactListing readCompactListing(std::istream& in, const std::string& name) {
  CompactListing listing;
  std::string text(std::istreambuf_iterator<char>(in), {});
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  auto lines = [](const std::string& t) {
    return std::count(t.begin(), t.end(), '\n') + (!t.empty() && t.back() != '\n' ? 1 : 0);
  };
  if (parsed.is_discarded()) {
    std::size_t end = text.find_last_not_of("\r\n");
    bool oneLine = end != std::string::npos && text.find('\n') >= end;
    if (oneLine) listing.error = "Error: " + printableText(name) + " is one line but not JSON; nothing read";
    return listing;
  }
  // Names and addresses that are no UTF-8 come through as U+FFFD rather than fail.
  std::string pretty = parsed.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  // Laid out otherwise but one key a line (brackets kept on a line, say), a
  // listing keeps about its line count; a compact one has a fraction of it.
  if (2 * lines(text) < lines(pretty)) {
    listing.reprinted = true;
    listing.text = std::move(pretty);
  }
  return listing;
}
