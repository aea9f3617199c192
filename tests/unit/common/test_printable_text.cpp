#include <gtest/gtest.h>

#include <string>

#include "common/printable_text.hpp"

TEST(PrintableText, ControlAndInvalidBytesAreEscapedLettersKept) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"plain name.png", "plain name.png"},
      {"a\rb\nc\td", "a\\x0Db\\x0Ac\\x09d"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"del\x7f", "del\\x7F"},
      {"Zo\xc3\xab \xe6\x9d\x8e \xf0\x9f\x98\x80", "Zo\xc3\xab \xe6\x9d\x8e \xf0\x9f\x98\x80"},  // UTF-8 of any script
      {"c1\xc2\x9b", "c1\\xC2\\x9B"},                                                       // C1 control
      {"bad\xff\xfe", "bad\\xFF\\xFE"},
      {"cut\xe6\x9d", "cut\\xE6\\x9D"},                  // truncated sequence
      {"over\xc0\xaf", "over\\xC0\\xAF"},                // overlong solidus
      {"surrogate\xed\xa0\x80", "surrogate\\xED\\xA0\\x80"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const Case& c : cases) EXPECT_EQ(printableText(c.text), c.shown) << c.shown;
}

// C0 bytes (a tab too), DEL and the C1 controls in UTF-8 act on a terminal;
// letters of any script, and bytes that are not UTF-8 at all, do not.
TEST(ControlBytes, AreTheOnesThatActOnATerminal) {
  struct Case {
    std::string label;
    bool control;
  } cases[] = {
      {"alice", false}, {"jos\xc3\xa9", false}, {"\xe6\x9d\x8e", false}, {"\xff\xfe", false},
      {"\xc2\xa0nbsp", false}, {"a\x1b[2J", true}, {"\a", true}, {"a\tb", true}, {"a\rb", true},
      {"a\x7f", true}, {"a\xc2\x9b", true}, {"\xc2\x80", true}, {"\xc2\x9f", true},
  };
  for (const Case& c : cases) EXPECT_EQ(holdsControlBytes(c.label), c.control) << printableText(c.label);
}
