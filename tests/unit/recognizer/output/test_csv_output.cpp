// The CSV rows as the writer makes them: the header, a row per face with its
// own values, and names quoted as RFC 4180 says so that any label reads back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/csv_field.hpp"
#include "recognizer/output/csv_output.hpp"

namespace {

// What the csv consumer writes for these frames.
std::string csvOf(const std::vector<std::vector<FaceResult>>& frames) {
  std::FILE* out = std::tmpfile();
  FrameConsumer consumer = csvLines(out);
  for (std::size_t i = 0; i < frames.size(); i++) {
    SearchedFrame searched;
    searched.stamp.index = static_cast<int>(i);
    searched.faces = frames[i];
    EXPECT_EQ(consumer.take(searched), "");
  }
  EXPECT_EQ(consumer.finish(), "");
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

FaceResult face(int frame, double timeMs, cv::Rect rect, const std::string& name) {
  FaceResult f;
  f.frameIndex = frame;
  f.timeMs = timeMs;
  f.rect = rect;
  f.name = name;
  return f;
}

// A small RFC 4180 reader: the records of `text`, each a list of fields. As
// spreadsheets and data-frame readers do, an unquoted CR, LF or CR LF ends a
// record.
std::vector<std::vector<std::string>> readCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    std::string& field = rows.back().back();
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        i++;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
      rows.emplace_back(1);
    } else {
      field += c;
    }
  }
  if (rows.back() == std::vector<std::string>(1)) rows.pop_back();
  return rows;
}

}  // namespace

TEST(CsvRows, HeaderThenOneRowPerFaceWithItsOwnValues) {
  FaceResult ada = face(3, 120.5, {10, 20, 40, 44}, "ada");
  ada.score = 0.3125;
  FaceResult other = face(3, 120.5, {200, 30, 52, 50}, "none");  // no score: empty field
  FaceResult later = face(9, 360, {5, 6, 70, 71}, "boris");
  later.score = 2.0;
  EXPECT_EQ(csvOf({{}, {ada, other}, {}, {later}}),
            "frame,timeMs,x,y,width,height,name,score\n"
            "3,120.5,10,20,40,44,ada,0.3125\n"
            "3,120.5,200,30,52,50,none,\n"
            "9,360.0,5,6,70,71,boris,2.0\n");
  EXPECT_EQ(csvOf({}), "frame,timeMs,x,y,width,height,name,score\n");  // the header even without faces
}

TEST(CsvRows, NamesWithCommasQuotesAndLineBreaksReadBackWhole) {
  const std::vector<std::string> names = {
      "Smith, Ann", "say \"hi\"", "two\nlines", "cr\rhere", "crlf\r\n", "\r", "\"", ",", "", "plain", "Zo\xc3\xab \xff",
  };
  std::vector<FaceResult> faces;
  for (std::size_t i = 0; i < names.size(); i++) faces.push_back(face(0, 0, {static_cast<int>(i), 0, 40, 40}, names[i]));
  std::vector<std::vector<std::string>> rows = readCsv(csvOf({faces}));
  ASSERT_EQ(rows.size(), names.size() + 1);
  for (std::size_t i = 0; i < names.size(); i++) {
    ASSERT_EQ(rows[i + 1].size(), 8u) << names[i];
    EXPECT_EQ(csvFieldRead(rows[i + 1][6]), names[i]);  // less the formula guard a leading CR takes
    EXPECT_EQ(rows[i + 1][2], std::to_string(i));
  }
  EXPECT_EQ(csvField("plain"), "plain");  // quoted only when it must be
  EXPECT_EQ(csvField("a\"b"), "\"a\"\"b\"");
}
