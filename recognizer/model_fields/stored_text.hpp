// Text kept in a cv::FileStorage file exactly as it was. FileStorage alters some
// strings on the way in or out, and differently per format (it drops a pair of
// surrounding quotes, trailing spaces, control bytes, everything after a NUL,
// some bytes that are not UTF-8), so every byte outside a plain set is written
// as %XX: printable ASCII except " ' \ % & < > (a space only between other
// characters), and valid UTF-8 letters beyond ASCII pass as they are. A label
// such as "s1" or "josé" reads as itself in the file.
#pragma once

#include <string>

#include <cstddef>

// The longest string a model file can hold: cv::FileStorage refuses to write a
// longer one ("The written string is too long" beyond 4096 bytes), and its XML
// and JSON readers fail on one of 4096.
constexpr std::size_t kLongestStoredText = 4095;

// `text` with every byte outside the plain set written as %XX.
std::string storedText(const std::string& text);

// The text that storedText wrote as `stored`; false when a % is not followed by
// two hexadecimal digits.
bool textOfStored(const std::string& stored, std::string& text);
