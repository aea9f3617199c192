// CSV fields as the programs write them: quoted as RFC 4180 says, guarded
// against spreadsheet formulas, and read back exactly.
#include <gtest/gtest.h>

#include <string>

#include "common/csv_field.hpp"
#include "common/printable_text.hpp"

namespace {

// The field's text as a CSV reader gives it: outer quotes off, "" as ".
std::string unquoted(const std::string& field) {
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return field;
  std::string text;
  for (std::size_t i = 1; i + 1 < field.size(); i++) {
    text += field[i];
    if (field[i] == '"') i++;
  }
  return text;
}

}  // namespace

TEST(CsvField, FormulasAreGuardedAndEveryTextReadsBackExactly) {
  struct Case {
    std::string text, written;
  } cases[] = {
      {"ann", "ann"},
      {"", ""},
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"=1+2", "'=1+2"},
      {"+33 6 12", "'+33 6 12"},
      {"-dora", "'-dora"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tann", "'\tann"},
      {"\rann", "\"'\rann\""},
      {"=a,b", "\"'=a,b\""},
      {"ann=1", "ann=1"},  // only the first character counts
      {"'ann", "'ann"},    // an apostrophe before nothing a formula starts with stays as it is
      {"'=1", "''=1"},     // one more, so that the reader's one off gives it back
      {"''@x", "'''@x"},
      {"'", "'"},
      {"a\"b", "\"a\"\"b\""},
      {"line\nend", "\"line\nend\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(csvField(c.text), c.written) << printableText(c.text);
    EXPECT_EQ(csvFieldRead(unquoted(csvField(c.text))), c.text) << printableText(c.text);
  }
}
