/*
 * Brings names to drawable ASCII, orders them, and measures, shrinks, renders and pastes them as
 * small patches. The reading of UTF-8 serves both drawing and sorting: nameSortKey runs
 * hersheyText on one character at a time, so the two fold letters alike. For a label the order is
 * hersheyText, fitText, textPatch, pastePatch, and the style fitText returns has to go on to
 * textPatch, since it may be smaller than the one passed in.
 */
#include "recognizer/output/label_text.hpp"

#include <algorithm>

#include "common/printable_text.hpp"

namespace {

// Expects a length of 1 to 4 with that many bytes present. For "é", bytes C3 A9, the lead gives
// 0xC3 & 0x1F = 3, and (3 << 6) | 0x29 = 0xE9.
unsigned codePoint(const std::string& text, std::size_t i, std::size_t length) {
  static const unsigned leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  unsigned cp = static_cast<unsigned char>(text[i]) & leadMask[length];
  for (std::size_t k = 1; k < length; k++) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return cp;
}

// U+00C0..U+017F by base letter; '*' marks the letters written with two.
std::string latinBase(unsigned cp) {
  static const char base[] =
      "AAAAAA*CEEEEIIIIDNOOOOO?OUUUUY**"
      "aaaaaa*ceeeeiiiidnooooo?ouuuuy*y"
      "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"
      "GgGgHhHhIiIiIiIiIi**JjKkkLlLlLlL"
      "lLlNnNnNnnNnOoOoOo**RrRrRrSsSsSs"
      "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
  switch (cp) {
    case 0xA0: return " ";
    case 0xC6: return "AE";
    case 0xE6: return "ae";
    case 0xDE: return "Th";
    case 0xFE: return "th";
    case 0xDF: return "ss";
    case 0x132: return "IJ";
    case 0x133: return "ij";
    case 0x152: return "OE";
    case 0x153: return "oe";
    case 0x218: return "S";  // Romanian comma-below letters
    case 0x219: return "s";
    case 0x21A: return "T";
    case 0x21B: return "t";
    default: break;
  }
  // The switch has to come first, as it catches every '*' of the table. 0xE9 - 0xC0 = 41 is the
  // tenth letter of the second row, 'e'.
  if (cp >= 0xC0 && cp < 0x180) return std::string(1, base[cp - 0xC0]);
  return "?";
}

}  // namespace

std::string hersheyText(const std::string& text) {
  std::string drawn;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      drawn += '?';
      i++;
      continue;
    }
    unsigned cp = codePoint(text, i, length);
    i += length;
    if (cp >= 0x20 && cp < 0x7F) {
      drawn += static_cast<char>(cp);
    } else if (cp < 0x300 || cp >= 0x370) {  // combining accents: their letter is drawn already
      drawn += latinBase(cp);
    }
  }
  return drawn;
}

std::string nameSortKey(const std::string& name) {
  std::string key;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t length = std::max<std::size_t>(1, utf8SequenceLength(name, i));
    std::string character = name.substr(i, length);
    i += length;
    std::string folded = hersheyText(character);
    // A "?" from hersheyText means the character did not fold, unless it was a question mark
    // itself. A combining accent folds to nothing, so both spellings of "é" give the key "e".
    key += folded == "?" && character != "?" ? character : folded;
  }
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

bool sortsBefore(const std::string& a, const std::string& b) {
  std::string keyA = nameSortKey(a), keyB = nameSortKey(b);
  return keyA != keyB ? keyA < keyB : a < b;
}

int textWidth(const std::string& text, const TextStyle& style) {
  int baseline = 0;
  return cv::getTextSize(text, style.font, style.scale, style.thickness, &baseline).width;
}

FittedText fitText(const std::string& text, TextStyle style, int maxWidth, double minScale) {
  int width = textWidth(text, style);
  if (width <= maxWidth) return {text, style};
  // At scale 0.6 with minScale 0.3, a text 300 wide for a maxWidth of 200 gets the ratio 0.67 and
  // scale 0.4; for a maxWidth of 100 the ratio stops at 0.5.
  double ratio = std::max(minScale / style.scale, static_cast<double>(maxWidth) / width);
  style.scale *= ratio;
  style.thickness = std::max(1, cvRound(style.thickness * ratio));
  if (textWidth(text, style) <= maxWidth) return {text, style};
  // The longest head that fits with "..."; names can be very long, so search.
  std::size_t fits = 0, tooLong = text.size();
  // The head of `fits` bytes is known to fit, or is 0 and unmeasured; the head of `tooLong` bytes
  // is too wide. Cutting at any byte is fine because the text is ASCII.
  while (tooLong - fits > 1) {
    std::size_t middle = (fits + tooLong) / 2;
    if (textWidth(text.substr(0, middle) + "...", style) <= maxWidth) {
      fits = middle;
    } else {
      tooLong = middle;
    }
  }
  return {text.substr(0, fits) + "...", style};
}

cv::Mat textPatch(const std::string& text, const TextStyle& style) {
  int baseline = 0;
  cv::Size size = cv::getTextSize(text, style.font, style.scale, style.thickness, &baseline);
  int margin = 2 + style.thickness;
  cv::Mat patch(size.height + baseline + 2 * margin, size.width + 2 * margin, CV_8UC3, style.paper);
  // putText takes the baseline's left end, so the origin lies one margin and the text height down;
  // the baseline part goes below it.
  cv::putText(patch, text, cv::Point(margin, margin + size.height), style.font, style.scale, style.ink,
              style.thickness, cv::LINE_AA);
  return patch;
}

void pastePatch(cv::Mat& img, const cv::Mat& patch, cv::Point at) {
  cv::Rect target = cv::Rect(at, patch.size()) & cv::Rect(0, 0, img.cols, img.rows);
  if (target.empty()) return;
  // A patch placed at x = -10 starts at column 0 of the image and is read from its own column 10.
  patch(cv::Rect(target.tl() - at, target.size())).copyTo(img(target));
}

bool toBgr(const cv::Mat& picture, cv::Mat& bgr) {
  if (picture.empty() || picture.depth() != CV_8U) return false;
  switch (picture.channels()) {
    case 1: cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR); return true;
    case 3: bgr = picture.clone(); return true;
    case 4: cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR); return true;
    default: return false;
  }
}
