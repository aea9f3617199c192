// Text from outside (list lines, file names, tag names, addresses) shown in a
// message: control bytes and bytes that are not UTF-8 are written as \xNN, so a
// message is always one line of printable text and cannot drive the terminal.
// Valid UTF-8 letters of any script pass through unchanged.
#pragma once

#include <cstdio>
#include <string>

// Length of the valid UTF-8 sequence starting at `text[i]` (shortest form, no
// surrogates, at most U+10FFFF), or 0 when the bytes there are not one.
inline std::size_t utf8SequenceLength(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                         : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; k++) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  unsigned char second = length > 1 ? byte(i + 1) : 0;
  if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
  if (lead == 0xED && second >= 0xA0) return 0;  // surrogate
  if (lead == 0xF0 && second < 0x90) return 0;   // overlong
  if (lead == 0xF4 && second >= 0x90) return 0;  // beyond U+10FFFF
  return length;
}

// Whether every byte of `text` belongs to a valid UTF-8 sequence.
inline bool isUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Two lowercase hex digits per byte: how records keep bytes JSON cannot.
inline std::string hexBytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) hex += {digits[byte >> 4], digits[byte & 15]};
  return hex;
}

// The length of the letter beyond ASCII that starts at `text[i]`: a valid UTF-8
// sequence of two to four bytes that is no C1 control (U+0080..U+009F, valid
// UTF-8 that acts on terminals too); 0 for anything else.
inline std::size_t utf8LetterLength(const std::string& text, std::size_t i) {
  std::size_t length = utf8SequenceLength(text, i);
  if (length < 2) return 0;
  bool c1Control = length == 2 && static_cast<unsigned char>(text[i]) == 0xC2 &&
                   static_cast<unsigned char>(text[i + 1]) < 0xA0;
  return c1Control ? 0 : length;
}

inline std::string printableText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : utf8LetterLength(text, i);
    if (length == 0 || c < 0x20 || c == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
      i++;
      continue;
    }
    shown.append(text, i, length);
    i += length;
  }
  return shown;
}

// Whether `text` holds a control byte: C0 (a tab too), DEL, or a C1 control
// written in UTF-8. Such bytes act on a terminal where the text is printed, and
// a line end in a name forges the lines after it.
inline bool holdsControlBytes(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && utf8SequenceLength(text, i) == 2 && utf8LetterLength(text, i) == 0) return true;
  }
  return false;
}
