// The usage's layout: every option's lines fit 80 columns however long its
// synopsis or its words, and the groups hold the options they are given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/command_line.hpp"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

TEST(UsageLines, TextStartsAtItsColumnAndNoLineIsWiderThanTheUsage) {
  const std::string margin(kUsageTextColumn, ' ');
  const std::string longWord(70, 'w');  // wider than the text column: it stands alone, whole
  struct Case {
    std::string synopsis, text;
    std::vector<std::string> lines;
  } cases[] = {
      {"--tracks", "follow faces", {"  --tracks             follow faces"}},
      // The text's last column is kUsageWidth: 56 characters fit, the 57th breaks.
      {"--x", std::string(27, 'a') + " " + std::string(28, 'b'),
       {"  --x                  " + std::string(27, 'a') + " " + std::string(28, 'b')}},
      {"--x", std::string(27, 'a') + " " + std::string(29, 'b'),
       {"  --x                  " + std::string(27, 'a'), margin + std::string(29, 'b')}},
      // Two spaces at least between a synopsis and its text, else a line of its own.
      {"--min-track-faces N", "t", {"  --min-track-faces N  t"}},
      {"--name-by face|track", "t", {"  --name-by face|track", margin + "t"}},
      {"--x", "a " + longWord + " b", {"  --x                  a", margin + longWord, margin + "b"}},
      {"--x", "one\ntwo", {"  --x                  one", margin + "two"}},
  };
  for (const Case& c : cases) {
    std::string lines = usageLines(c.synopsis, c.text);
    EXPECT_EQ(linesOf(lines), c.lines) << c.synopsis << " " << c.text;
    EXPECT_EQ(lines.back(), '\n');
  }
}

TEST(UsageGroups, EachGroupHoldsItsKeysDocsAndEveryKeyIsChecked) {
  const std::vector<std::vector<OptionDoc>> rooms = {{{"--a", "  --a\n"}, {"--b", "  --b\n"}}, {{"--c", "  --c\n"}}};
  std::string problem;
  EXPECT_EQ(composedGroupedHelp(rooms, {{"One", {"--c", "--a"}}, {"Two", {"--b"}}}, &problem),
            "\nOne:\n  --c\n  --a\n\nTwo:\n  --b\n");
  EXPECT_EQ(problem, "");
  composedGroupedHelp(rooms, {{"One", {"--c"}}, {"Two", {"--b"}}}, &problem);
  EXPECT_EQ(problem, "--a is defined but not in the usage's order");
}
