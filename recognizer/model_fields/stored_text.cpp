/*
 * Turns text into a form that FileStorage returns unaltered, and back. Both directions walk the
 * bytes once; storedText escapes the percent sign itself, so textOfStored can take each % as the
 * start of an escape.
 */
#include "recognizer/model_fields/stored_text.hpp"

#include <cstdio>
#include <cstring>

#include "common/printable_text.hpp"

namespace {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string storedText(const std::string& text) {
  std::string stored;
  stored.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : utf8LetterLength(text, i);
    bool inside = i > 0 && i + 1 < text.size();
    // The range test comes before strchr, which would otherwise match a NUL byte against the
    // terminator of its list.
    bool plain = length > 1 || (length == 1 && ((c > 0x20 && c < 0x7F && !std::strchr("\"'\\%&<>", c)) ||
                                                (c == ' ' && inside)));
    if (plain) {
      stored.append(text, i, length);
      i += length;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      stored += escape;
      i++;
    }
  }
  return stored;
}

bool textOfStored(const std::string& stored, std::string& text) {
  text.clear();
  for (std::size_t i = 0; i < stored.size(); i++) {
    if (stored[i] != '%') {
      text += stored[i];
      continue;
    }
    // For "%41" the digits give 4 * 16 + 1 = 65, the letter A; a "%4" at the end is refused.
    int high = i + 2 < stored.size() ? hexDigitValue(stored[i + 1]) : -1;
    int low = high >= 0 ? hexDigitValue(stored[i + 2]) : -1;
    if (low < 0) return false;
    text += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}
