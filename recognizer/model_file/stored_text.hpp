// Text kept in a cv::FileStorage file exactly as it was. FileStorage alters some
// strings on the way in or out, and differently per format (it drops a pair of
// surrounding quotes, trailing spaces, control bytes, everything after a NUL,
// some bytes that are not UTF-8), so every byte outside a plain set is written
// as %XX: printable ASCII except " ' \ % & < > (a space only between other
// characters), and valid UTF-8 letters beyond ASCII pass as they are. A label
// such as "s1" or "josé" reads as itself in the file.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "common/printable_text.hpp"

// The longest string a model file can hold: cv::FileStorage refuses to write a
// longer one ("The written string is too long" beyond 4096 bytes), and its XML
// and JSON readers fail on one of 4096.
constexpr std::size_t kLongestStoredText = 4095;

inline std::string storedText(const std::string& text) {
  std::string stored;
  stored.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : utf8LetterLength(text, i);
    bool inside = i > 0 && i + 1 < text.size();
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

inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text that storedText wrote as `stored`; false when a % is not followed by
// two hexadecimal digits.
inline bool textOfStored(const std::string& stored, std::string& text) {
  text.clear();
  for (std::size_t i = 0; i < stored.size(); i++) {
    if (stored[i] != '%') {
      text += stored[i];
      continue;
    }
    int high = i + 2 < stored.size() ? hexDigitValue(stored[i + 1]) : -1;
    int low = high >= 0 ? hexDigitValue(stored[i + 2]) : -1;
    if (low < 0) return false;
    text += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}
