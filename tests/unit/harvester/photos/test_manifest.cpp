// The harvest's manifest: rows that read back as written, whatever a tag's name
// or a photo's address holds, one header however many runs append, and a
// quote left open named by its line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/csv_field.hpp"
#include "harvester/photos/manifest.hpp"
#include "testing/run_program.hpp"

TEST(Manifest, EveryNameAndAddressReadsBackAsWritten) {
  const std::string path = makeScratchDir("Manifest.ReadsBack") + "/faces.csv";
  struct Case {
    std::string file, name, address;
  } cases[] = {
      {"a0.jpg", "a\"b", "http://127.0.0.1/a.jpg"},
      {"q0.jpg", "\"", "http://127.0.0.1/\"quoted\".jpg"},
      {"s0.jpg", "Smith, Ann", "http://127.0.0.1/x.jpg?a=1,b=2"},
      {"t0.jpg", "two\nlines", "./photos/t.jpg"},
      {"c0.jpg", "cr\rhere", "./photos/c.jpg"},
      {"m0.jpg", "mary_ann_smith10", "./photos/m.jpg"},
      {"e0.jpg", "", "./photos/e.jpg"},
  };
  for (int run = 0; run < 2; run++) {  // a second run appends to the first's file
    ManifestWriter writer;
    ASSERT_EQ(writer.open(path), "");
    for (const Case& c : cases) {
      ManifestRow row;
      row.file = std::to_string(run) + c.file;
      row.name = c.name;
      row.address = c.address;
      row.tagX = 26.8;
      row.tagY = 23.9;
      row.face = cv::Rect(10, 20, 30, 40);
      ASSERT_TRUE(writer.add(row)) << c.name;
    }
  }
  std::string error;
  std::vector<std::vector<std::string>> records = readCsv(readAll(path), error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(records.size(), 1 + 2 * std::size(cases));
  EXPECT_EQ(records[0], (std::vector<std::string>{"file", "name", "address", "tag_x", "tag_y", "face_x", "face_y",
                                                  "face_width", "face_height"}));
  for (std::size_t i = 0; i < 2 * std::size(cases); i++) {
    const Case& c = cases[i % std::size(cases)];
    EXPECT_EQ(records[i + 1], (std::vector<std::string>{std::to_string(i / std::size(cases)) + c.file, c.name,
                                                        c.address, "26.8", "23.9", "10", "20", "30", "40"}));
  }
  std::map<std::string, std::string> names = readManifest(path, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(names.size(), 2 * std::size(cases));
  for (const Case& c : cases) {
    EXPECT_EQ(names["0" + c.file], c.name);
    EXPECT_EQ(names["1" + c.file], c.name);
  }
}

// As RFC 4180 quotes: only a field with a comma, a quote, a CR or an LF, each
// quote doubled; other readers of the file (a spreadsheet, a data frame) end a
// record at a bare CR as at LF.
TEST(Manifest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},       {"", ""},           {"a\"b", "\"a\"\"b\""}, {"a,b", "\"a,b\""},
      {"a\rb", "\"a\rb\""}, {"a\nb", "\"a\nb\""}, {"\"", "\"\"\"\""},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(csvField(text), written) << text;
}

TEST(Manifest, AQuoteLeftOpenIsNamedByItsLine) {
  const std::string path = makeScratchDir("Manifest.OpenQuote") + "/faces.csv";
  writeTextFile(path, std::string(kManifestHeader) + "\na0.jpg,ann,x,1,2,3,4,5,6\nb0.jpg,\"bo\nb,x,1,2,3,4,5,6\n");
  std::string error;
  readManifest(path, error);
  EXPECT_EQ(error, "Error: " + path + ":3: a quoted field is never closed");
}
