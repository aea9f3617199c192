#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "harvester/listing_scanner.hpp"

namespace {

// Ends every line, the last one included, with lineEnd, so the CRLF case differs from the others
// in nothing but its line ends.
std::string lines(const std::vector<std::string>& listing, const std::string& lineEnd = "\n") {
  std::string text;
  for (const std::string& line : listing) text += line + lineEnd;
  return text;
}

// The %g form keeps the expected strings short: 45.9 stays "45.9", -3e9 becomes "-3e+09", and
// values that are not finite print as "nan" or "inf".
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

struct Scan {
  std::string out;
  std::vector<std::string> photos;  // "address: tag x y, tag x y"
  std::int64_t numPictures = 0, numTags = 0;
};

// Scans `text`; the n-th download succeeds unless downloads[n] is false.
Scan scan(const std::string& text, const std::vector<bool>& downloads = {}) {
  Scan result;
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  ListingScanner scanner;
  scanner.out = out;
  scanner.downloadStep = [&](const std::string& srcURL, const std::vector<double>& x, const std::vector<double>& y,
                             const std::vector<std::string>& tags) {
    std::string photo = srcURL + ":";
    for (std::size_t i = 0; i < tags.size(); ++i) {
      photo += (i ? ", " : " ") + tags[i] + " " + number(x[i]) + " " + number(y[i]);
    }
    std::size_t n = result.photos.size();
    result.photos.push_back(photo);
    return n >= downloads.size() || downloads[n];
  };
  std::istringstream listing(text);
  scanListing(listing, scanner);
  std::fclose(out);
  result.out.assign(buffer, size);
  std::free(buffer);
  result.numPictures = scanner.numPictures;
  result.numTags = scanner.numTags;
  EXPECT_EQ(scanner.x.size(), scanner.tags.size());
  EXPECT_EQ(scanner.y.size(), scanner.tags.size());
  return result;
}

const std::string kTags = "      \"tags\": {";
const std::string kSource = "      \"source\": \"http://127.0.0.1/a.jpg\",";

}  // namespace

TEST(ListingScanner, TagsAddressesAndCounts) {
  const std::string longName(1200, 'N');
  struct Case {
    std::string what, text;
    std::vector<bool> downloads;
    std::string out;
    std::vector<std::string> photos;
    std::int64_t numPictures, numTags;
  } cases[] = {
      {"x, y, name: complete at the name line",
       lines({kTags, "\"x\": 45.9,", "\"y\": 30.2,", "\"name\": \"Mary Ann SMITH\",", kSource}), {},
       "mary_ann_smith, x: 45, y: 30\nhttp://127.0.0.1/a.jpg\n", {"http://127.0.0.1/a.jpg: mary_ann_smith 45.9 30.2"},
       1, 1},
      {"name, x, y: complete at the y line",
       lines({kTags, "  \"name\": \"Mary Ann SMITH\",", "  \"x\": 45.9,", "  \"y\": 30.2", kSource}), {},
       "mary_ann_smith, x: 45, y: 30\nhttp://127.0.0.1/a.jpg\n", {"http://127.0.0.1/a.jpg: mary_ann_smith 45.9 30.2"},
       1, 1},
      {"CR line ends read like LF",
       lines({kTags, "\"x\": 45.9,", "\"y\": 30.2,", "\"name\": \"Mary Ann SMITH\",", kSource}, "\r\n"), {},
       "mary_ann_smith, x: 45, y: 30\nhttp://127.0.0.1/a.jpg\n", {"http://127.0.0.1/a.jpg: mary_ann_smith 45.9 30.2"},
       1, 1},
      {"missing values reuse the last ones",
       lines({kTags, "\"name\": \"A\",", "\"x\": 1,", "\"y\": 2,", "\"name\": \"\",", "\"x\":", "\"y\": oops",
              "\"x\":7", "\"name\": B", kSource}),
       {}, "a, x: 1, y: 2\na, x: 1, y: 2\nhttp://127.0.0.1/a.jpg\n", {"http://127.0.0.1/a.jpg: a 1 2, a 1 2"}, 1, 2},
      {"a key with no white space after it sets the flag, value 0 before any",
       lines({kTags, "\"x\":12,", "\"y\": 3,", "\"name\": \"A\"", kSource}), {},
       "a, x: 0, y: 3\nhttp://127.0.0.1/a.jpg\n", {"http://127.0.0.1/a.jpg: a 0 3"}, 1, 1},
      {"a username line is taken as the name",
       lines({kTags, "\"x\": 5,", "\"y\": 6,", "\"username\": \"Bob\",", kSource}), {},
       "bob, x: 5, y: 6\nhttp://127.0.0.1/a.jpg\n", {"http://127.0.0.1/a.jpg: bob 5 6"}, 1, 1},
      {"the patterns read the first value of a one-line tag",
       lines({kTags, "{\"x\": 10, \"y\": 20, \"name\": \"A\"},", kSource}), {},
       ", x: 10, y: 10\nhttp://127.0.0.1/a.jpg\n", {"http://127.0.0.1/a.jpg:  10 10"}, 1, 1},
      {"the tags line is examined for nothing else",
       lines({"\"tags\": {\"x\": 5, \"y\": 6, \"name\": \"Z\"", kSource}), {}, "http://127.0.0.1/a.jpg\n",
       {"http://127.0.0.1/a.jpg:"}, 1, 0},
      {"a source line outside a block is ignored",
       lines({"\"source\": \"http://127.0.0.1/out.jpg\"", kTags, "\"x\": 1,", "\"y\": 2,", "\"name\": \"A\"", kSource,
              "\"source\": \"http://127.0.0.1/after.jpg\""}),
       {}, "a, x: 1, y: 2\nhttp://127.0.0.1/a.jpg\n", {"http://127.0.0.1/a.jpg: a 1 2"}, 1, 1},
      {"no tags key: nothing fetched",
       lines({"\"x\": 1,", "\"y\": 2,", "\"name\": \"A\"", kSource}), {}, "", {}, 0, 0},
      {"input ending inside a block: pending tags neither fetched nor counted",
       lines({kTags, "\"x\": 1,", "\"y\": 2,", "\"name\": \"A\""}), {}, "a, x: 1, y: 2\n", {}, 0, 0},
      {"a block with no complete tag is still fetched",
       lines({kTags, "\"x\": 1,", kSource}), {}, "http://127.0.0.1/a.jpg\n", {"http://127.0.0.1/a.jpg:"}, 1, 0},
      {"the flags survive the end of a photo",
       lines({kTags, "\"x\": 1,", "\"y\": 2,", kSource, kTags, "\"name\": \"A\"", kSource}), {},
       "http://127.0.0.1/a.jpg\na, x: 1, y: 2\nhttp://127.0.0.1/a.jpg\n",
       {"http://127.0.0.1/a.jpg:", "http://127.0.0.1/a.jpg: a 1 2"}, 2, 1},
      {"a failed download counts nothing; the next photo has only its own tags",
       lines({kTags, "\"x\": 1,", "\"y\": 2,", "\"name\": \"A\"", "\"source\": \"http://127.0.0.1/404.jpg\"", kTags,
              "\"x\": 3,", "\"y\": 4,", "\"name\": \"B\"", kSource}),
       {false, true}, "a, x: 1, y: 2\nhttp://127.0.0.1/404.jpg\nb, x: 3, y: 4\nhttp://127.0.0.1/a.jpg\n",
       {"http://127.0.0.1/404.jpg: a 1 2", "http://127.0.0.1/a.jpg: b 3 4"}, 1, 1},
      {"positions no int holds are clamped on the line, kept in the lists",
       lines({kTags, "\"x\": nan,", "\"y\": 1e400,", "\"name\": \"A\"", "\"x\": -0.5,", "\"y\": -3e9,", "\"name\": \"B\"",
              kSource}),
       {}, "a, x: 0, y: 2147483647\nb, x: 0, y: -2147483648\nhttp://127.0.0.1/a.jpg\n",
       {"http://127.0.0.1/a.jpg: a nan inf, b -0.5 -3e+09"}, 1, 2},
      {"addresses are kept as written: escapes, shell characters, a leading dash",
       lines({kTags, "\"source\": \"http:\\/\\/127.0.0.1\\/a b.jpg?x=1&y=$HOME;id\"", kTags,
              "\"source\": \"-O/etc/passwd\""}),
       {}, "http:\\/\\/127.0.0.1\\/a b.jpg?x=1&y=$HOME;id\n-O/etc/passwd\n",
       {"http:\\/\\/127.0.0.1\\/a b.jpg?x=1&y=$HOME;id:", "-O/etc/passwd:"}, 2, 0},
      {"names keep their first 999 bytes",
       lines({kTags, "\"x\": 1,", "\"y\": 2,", "\"name\": \"" + longName + "\"", kSource}), {},
       std::string(999, 'n') + ", x: 1, y: 2\nhttp://127.0.0.1/a.jpg\n",
       {"http://127.0.0.1/a.jpg: " + std::string(999, 'n') + " 1 2"}, 1, 1},
  };
  for (const Case& c : cases) {
    Scan result = scan(c.text, c.downloads);
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.photos, c.photos) << c.what;
    EXPECT_EQ(result.numPictures, c.numPictures) << c.what;
    EXPECT_EQ(result.numTags, c.numTags) << c.what;
  }
}

// Both readers want white space between the colon and the value. A backslash does not protect a
// quote, so the text a\"b ends after the backslash, and a zero byte ends the line for the reader.
TEST(ListingScanner, ValuePatterns) {
  struct Case {
    // The rows with a zero byte give their length, 13 or 8, because a string built from a plain
    // literal would stop at that byte.
    std::string line;
    bool numberRead;
    double number;
    bool textRead;
    std::string text;
  } cases[] = {
      {"  \"name\": \"Ann\",", false, -1, true, "Ann"},
      {"\"x\":\t-12.5e1,", true, -125, false, "?"},
      {"\"name\":\"Ann\"", false, -1, false, "?"},
      {"\"name\": Ann", false, -1, false, "?"},
      {"\"name\": \"\"", false, -1, false, "?"},
      {"\"name\": \"", false, -1, false, "?"},
      {"\"name\":", false, -1, false, "?"},
      {"", false, -1, false, "?"},
      {"\"source\": \"http://a/b.jpg", false, -1, true, "http://a/b.jpg"},
      {"\"name\": \"a\\\"b\"", false, -1, true, "a\\"},
      {std::string("\"name\": \"a\0b\"", 13), false, -1, true, "a"},
      {std::string("\"x\": \0 5", 8), false, -1, false, "?"},
      {"\"y\": 1e+", true, 1, false, "?"},
  };
  for (const Case& c : cases) {
    // Start values that no successful row yields. Finding them unchanged after a failed read shows
    // that the reader leaves its output alone, so a caller must look at the returned bool before
    // using the value.
    double number = -1;
    std::string text = "?";
    // The readers are not told which key to expect, so both run on every line, and a line that
    // suits one must be turned down by the other.
    EXPECT_EQ(readNumber(c.line, number), c.numberRead) << c.line;
    EXPECT_EQ(number, c.number) << c.line;
    EXPECT_EQ(readQuotedText(c.line, text), c.textRead) << c.line;
    EXPECT_EQ(text, c.text) << c.line;
  }
}

// Only A to Z are made small and only the space becomes an underscore; a tab or slash stays. The
// characters @, [, ` and { sit just outside the two letter ranges and catch a bound that is off by
// one. Bytes from 0x80 up are left alone, which keeps UTF-8 sequences whole.
TEST(ListingScanner, NameNormalisationIsByteWise) {
  struct Case {
    std::string name, normalised;
  } cases[] = {
      {"Mary Ann SMITH", "mary_ann_smith"},
      {"\xC3\x89LODIE Zo\xC3\xAB", "\xC3\x89lodie_zo\xC3\xAB"},  // UTF-8 bytes untouched
      {"\xC0\xDE\xFF", "\xC0\xDE\xFF"},                          // Latin-1 capitals too
      {"@AZ[`az{", "@az[`az{"},
      {"a\tB\\C/D-9", "a\tb\\c/d-9"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    normaliseName(name);
    EXPECT_EQ(name, c.normalised) << c.name;
  }
}

// Converting a double that does not fit into an int is undefined behaviour in C++, hence the
// clamping. The fraction is dropped before the range matters: 2147483647.9 still gives 2147483647,
// whereas 2147483648.0 is one too large and is clamped to that same value. NaN has no nearest int
// and prints as 0.
TEST(ListingScanner, PrintablePositionTruncatesAndClamps) {
  struct Case {
    double value;
    int printed;
  } cases[] = {
      {45.9, 45},           {-0.5, 0},        {-45.9, -45},         {2147483647.9, 2147483647},
      {2147483648.0, INT_MAX}, {-2147483648.9, INT_MIN}, {-2147483649.0, INT_MIN}, {HUGE_VAL, INT_MAX},
      {-HUGE_VAL, INT_MIN}, {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(printablePosition(c.value), c.printed) << c.value;
}

TEST(ListingScanner, SummaryLines) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  // Three different counts, so that two of them swapped in the output would be noticed.
  printSummary(out, 3, 5, 7);
  std::fclose(out);
  EXPECT_EQ(std::string(buffer, size),
            "Summary statistics: \n\n Total Pictures: 3 \n Total Tags: 5 \n Total Detections: 7 \n");
  std::free(buffer);
}
