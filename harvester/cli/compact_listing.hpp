// A listing saved as compact JSON (all on one line, as many services send it)
// holds no line the line-by-line scanner can read. With any option, tessaly reads
// such a listing as if it were pretty-printed: parsed, then printed again with
// the keys in their order and a 2-space indent, one key and value a line. A
// listing already laid out one key a line is read as it stands, byte for byte;
// a one-line listing that is not JSON gets one line.
#pragma once

#include <istream>
#include <string>

struct CompactListing {
  bool reprinted = false;
  std::string text;   // the listing pretty-printed, when reprinted
  std::string error;  // one line without its newline, when the listing cannot be read
};

// Reads `in` to its end; `name` names it in the error.
CompactListing readCompactListing(std::istream& in, const std::string& name);
