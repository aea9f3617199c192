/*
 * Runs small hand-written listings through scanListing and checks its two results: the text echoed
 * to the scanner's stream and the photos handed to its downloadStep callback. For the table tests,
 * scan() sets up a ListingScanner over a memory stream and flattens each callback into one string,
 * which expectScans compares with the expected echo and photos. The value reading, name
 * normalising, position printing and summary functions are called directly, with tables or values
 * of their own. The echo test at the end sets up its own scanner, because it varies escapeEcho,
 * which scan() leaves at its default. Wherever a memory stream is used, it has to be closed before
 * its buffer is read and the buffer freed after that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "harvester/core/listing_scanner.hpp"

namespace {

// The ending follows the last line too, so a listing built here never stops in the middle of a
// line. Passing "\r\n" turns the same lines into a CRLF listing.
std::string lines(const std::vector<std::string>& listing, const std::string& lineEnd = "\n") {
  std::string text;
  for (const std::string& line : listing) text += line + lineEnd;
  return text;
}

std::string number(double value) {
  char text[64];
  // %g keeps six significant digits and drops trailing zeros, so 45.9 gives "45.9" and -3e9 gives
  // "-3e+09". NaN and infinity come out as "nan" and "inf", which the expected photo strings rely
  // on.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The echo and the photos are kept apart because they show a position differently: 45.9 is echoed
// as 45 but reaches the callback as 45.9.
struct Scan {
  std::string out;
  std::vector<std::string> photos;  // "address: tag x y, tag x y"
};

Scan scan(const std::string& text) {
  Scan result;
  char* buffer = nullptr;
  std::size_t size = 0;
  // The stream allocates and grows the buffer itself. The pointer and size are dependable only
  // after a flush or close, and the caller has to free the buffer.
  std::FILE* out = open_memstream(&buffer, &size);
  ListingScanner scanner;
  scanner.out = out;
  // Capturing by reference is sound because the callback runs only during scanListing below, while
  // result is still alive.
  scanner.downloadStep = [&](const std::string& srcURL, const std::vector<double>& x, const std::vector<double>& y,
                             const std::vector<std::string>& tags) {
    // The colon is added even when no tags follow, so a photo handed on without tags reads
    // "address:" and differs from a photo that was not handed on at all, which leaves no entry.
    std::string photo = srcURL + ":";
    // The tag count drives the loop, so x and y must be at least as long as tags. The first tag
    // follows a space and later ones a comma, as in "address: a nan inf, b -0.5 -3e+09".
    for (std::size_t i = 0; i < tags.size(); ++i) {
      photo += (i ? ", " : " ") + tags[i] + " " + number(x[i]) + " " + number(y[i]);
    }
    result.photos.push_back(photo);
  };
  std::istringstream listing(text);
  scanListing(listing, scanner);
  // Closing flushes the last bytes and sets buffer and size to their final values, so it has to
  // come before the copy.
  std::fclose(out);
  // The explicit size copies exactly what was written, even if the echo held a zero byte.
  result.out.assign(buffer, size);
  std::free(buffer);
  // The three lists are parallel, one index per tag. They must still match after the scan, also
  // when a tag was skipped halfway or the input ended inside one: a skipped tag may leave no stray
  // x or y behind, or later tags would take the wrong positions.
  EXPECT_EQ(scanner.x.size(), scanner.tags.size());
  EXPECT_EQ(scanner.y.size(), scanner.tags.size());
  return result;
}

// The text in what only labels a failure. An empty photos list means the callback must not run.
struct Case {
  std::string what, text, out;
  std::vector<std::string> photos;
};

// The checks are not fatal, so one failing case still lets the rest of the table run.
void expectScans(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Scan result = scan(c.text);
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.photos, c.photos) << c.what;
  }
}

const std::string kTags = "      \"tags\": {";
// The address in here must stay equal to kAddress, which the expected echo and photo strings are
// built from.
const std::string kSource = "      \"source\": \"http://127.0.0.1/a.jpg\",";
const std::string kAddress = "http://127.0.0.1/a.jpg";

}  // namespace

// A tag is echoed on the line that completes it, whatever the order of its keys, and the address
// when the source line is read. In the clamping case 1e400 overflows to infinity: the echo shows
// 2147483647 while the list keeps inf, and -0.5 is echoed as 0 but kept as -0.5.
TEST(ListingScanner, TagsAndAddresses) {
  // Longer than the 999 bytes a name may keep, so the cut is visible in both the echo and the
  // photo.
  const std::string longName(1200, 'N');
  expectScans({
      {"x, y, name: complete at the name line",
       lines({kTags, "\"x\": 45.9,", "\"y\": 30.2,", "\"name\": \"Mary Ann SMITH\",", kSource}),
       "mary_ann_smith, x: 45, y: 30\n" + kAddress + "\n", {kAddress + ": mary_ann_smith 45.9 30.2"}},
      {"name, x, y: complete at the y line",
       lines({kTags, "  \"name\": \"Mary Ann SMITH\",", "  \"x\": 45.9,", "  \"y\": 30.2", kSource}),
       "mary_ann_smith, x: 45, y: 30\n" + kAddress + "\n", {kAddress + ": mary_ann_smith 45.9 30.2"}},
      {"CRLF line ends read like LF, an unclosed quote included",
       lines({kTags, "\"x\": 45.9,", "\"y\": 30.2,", "\"name\": \"Mary Ann SMITH", "\"source\": \"" + kAddress}, "\r\n"),
       "mary_ann_smith, x: 45, y: 30\n" + kAddress + "\n", {kAddress + ": mary_ann_smith 45.9 30.2"}},
      {"a username line is taken as the name",
       lines({kTags, "\"x\": 5,", "\"y\": 6,", "\"username\": \"Bob\",", kSource}), "bob, x: 5, y: 6\n" + kAddress + "\n",
       {kAddress + ": bob 5 6"}},
      {"a key inside another key's value is no key: a tag named y, an address holding \"name\"",
       lines({kTags, "\"source\": \"http://127.0.0.1/names/a.jpg\"", kTags, "\"x\": 1,", "\"y\": 2,",
              "\"name\": \"y\"", kSource}),
       "http://127.0.0.1/names/a.jpg\ny, x: 1, y: 2\n" + kAddress + "\n",
       {"http://127.0.0.1/names/a.jpg:", kAddress + ": y 1 2"}},
      {"the tags line is examined for nothing else",
       lines({"\"tags\": {\"x\": 5, \"y\": 6, \"name\": \"Z\"", kSource}), kAddress + "\n", {kAddress + ":"}},
      {"a source line outside a block is ignored",
       lines({"\"source\": \"http://127.0.0.1/out.jpg\"", kTags, "\"x\": 1,", "\"y\": 2,", "\"name\": \"A\"", kSource,
              "\"source\": \"http://127.0.0.1/after.jpg\""}),
       "a, x: 1, y: 2\n" + kAddress + "\n", {kAddress + ": a 1 2"}},
      {"no tags key: nothing fetched", lines({"\"x\": 1,", "\"y\": 2,", "\"name\": \"A\"", kSource}), "", {}},
      {"each photo hands on its own tags only",
       lines({kTags, "\"x\": 1,", "\"y\": 2,", "\"name\": \"A\"", "\"source\": \"http://127.0.0.1/404.jpg\"", kTags,
              "\"x\": 3,", "\"y\": 4,", "\"name\": \"B\"", kSource}),
       "a, x: 1, y: 2\nhttp://127.0.0.1/404.jpg\nb, x: 3, y: 4\n" + kAddress + "\n",
       {"http://127.0.0.1/404.jpg: a 1 2", kAddress + ": b 3 4"}},
      {"positions no int holds are clamped on the line, kept in the lists",
       lines({kTags, "\"x\": nan,", "\"y\": 1e400,", "\"name\": \"A\"", "\"x\": -0.5,", "\"y\": -3e9,", "\"name\": \"B\"",
              kSource}),
       "a, x: 0, y: 2147483647\nb, x: 0, y: -2147483648\n" + kAddress + "\n",
       {kAddress + ": a nan inf, b -0.5 -3e+09"}},
      {"addresses are kept as written: escapes, shell characters, a leading dash",
       lines({kTags, "\"source\": \"http:\\/\\/127.0.0.1\\/a b.jpg?x=1&y=$HOME;id\"", kTags,
              "\"source\": \"-O/etc/passwd\""}),
       "http:\\/\\/127.0.0.1\\/a b.jpg?x=1&y=$HOME;id\n-O/etc/passwd\n",
       {"http:\\/\\/127.0.0.1\\/a b.jpg?x=1&y=$HOME;id:", "-O/etc/passwd:"}},
      {"names keep their first 999 bytes",
       lines({kTags, "\"x\": 1,", "\"y\": 2,", "\"name\": \"" + longName + "\"", kSource}),
       std::string(999, 'n') + ", x: 1, y: 2\n" + kAddress + "\n", {kAddress + ": " + std::string(999, 'n') + " 1 2"}},
      {"an address of 999 characters is fetched",
       lines({kTags, "\"source\": \"" + std::string(999, 'a') + "\""}), std::string(999, 'a') + "\n",
       {std::string(999, 'a') + ":"}},
  });
}

// Each case would have filed a tag or fetched a photo with a value left from another
// tag or photo; the line number is where the skipped tag or photo shows its fault.
TEST(ListingScanner, SkipsTagsAndPhotosWhoseOwnFieldsWereNotRead) {
  expectScans({
      {"an empty name",
       lines({kTags, "\"name\": \"A\",", "\"x\": 1,", "\"y\": 2,", "\"name\": \"\",", "\"x\": 3,", "\"y\": 4,", kSource}),
       "a, x: 1, y: 2\nError: listing:5: tag skipped: the name is empty or not in quotes\n" + kAddress + "\n",
       {kAddress + ": a 1 2"}},
      {"a name not in quotes",
       lines({kTags, "\"x\": 3,", "\"y\": 4,", "\"name\": B", kSource}),
       "Error: listing:4: tag skipped: the name is empty or not in quotes\n" + kAddress + "\n", {kAddress + ":"}},
      {"an x that is not a number, and one with no white space after its key",
       lines({kTags, "\"x\": oops,", "\"y\": 2,", "\"name\": \"A\",", "\"x\":12,", "\"y\": 3,", "\"name\": \"B\"", kSource}),
       "Error: listing:2: tag skipped: x is not a number\nError: listing:5: tag skipped: x is not a number\n" +
           kAddress + "\n",
       {kAddress + ":"}},
      {"a y that is not a number", lines({kTags, "\"name\": \"A\",", "\"x\": 1,", "\"y\": \"high\"", kSource}),
       "Error: listing:4: tag skipped: y is not a number\n" + kAddress + "\n", {kAddress + ":"}},
      {"a tag without x whose record closes: its y does not go to the next tag",
       lines({kTags, "{", "\"name\": \"A\",", "\"y\": 10", "},", "{", "\"x\": 5,", "\"y\": 20,", "\"name\": \"B\"", "}",
              kSource}),
       "Error: listing:3: tag skipped: no x\nb, x: 5, y: 20\n" + kAddress + "\n", {kAddress + ": b 5 20"}},
      {"a key that comes twice ends the tag before it",
       lines({kTags, "\"name\": \"A\",", "\"y\": 10,", "\"name\": \"B\",", "\"x\": 5,", "\"y\": 20", kSource}),
       "Error: listing:2: tag skipped: no x\nb, x: 5, y: 20\n" + kAddress + "\n", {kAddress + ": b 5 20"}},
      {"a pending tag ends with its photo, never completed by the next one",
       lines({kTags, "\"x\": 1,", "\"y\": 2,", kSource, kTags, "\"name\": \"A\"", kSource}),
       "Error: listing:2: tag skipped: no name\n" + kAddress + "\nError: listing:6: tag skipped: no x, no y\n" +
           kAddress + "\n",
       {kAddress + ":", kAddress + ":"}},
      {"a word holding several keys, one of them again",
       lines({kTags, "\"name\": \"A\",", "\"x\":\"y\"name 5", kSource}),
       "Error: listing:2: tag skipped: a key came twice\n"
       "Error: listing:3: tag skipped: the name is empty or not in quotes\n" + kAddress + "\n",
       {kAddress + ":"}},
      {"one-line tags: a line holds one key the patterns can read",
       lines({kTags, "{\"x\": 10, \"y\": 20, \"name\": \"A\"},", "{\"x\": 30, \"y\": 40, \"name\": \"B\"}", kSource}),
       "Error: listing:2: tag skipped: no y, no name\nError: listing:3: tag skipped: no y, no name\n" + kAddress +
           "\n",
       {kAddress + ":"}},
      {"an empty address: the photo is not fetched again under the new tags",
       lines({kTags, "\"x\": 1,", "\"y\": 2,", "\"name\": \"A\"", kSource, kTags, "\"x\": 3,", "\"y\": 4,",
              "\"name\": \"B\"", "\"source\": \"\""}),
       "a, x: 1, y: 2\n" + kAddress + "\nb, x: 3, y: 4\nError: listing:10: photo skipped: no quoted address after \"source\"\n",
       {kAddress + ": a 1 2"}},
      {"an address longer than 999 characters: never cut and fetched",
       lines({kTags, "\"x\": 1,", "\"y\": 2,", "\"name\": \"A\"", "\"source\": \"http://h/" + std::string(992, 'a') + "\""}),
       "a, x: 1, y: 2\nError: listing:5: photo skipped: its address is 1001 characters long, more than 999\n", {}},
      {"a photo without a source: its tags never go to the next photo",
       lines({kTags, "\"x\": 1,", "\"y\": 2,", "\"name\": \"A\"", kTags, "\"x\": 3,", "\"y\": 4,", "\"name\": \"B\"",
              kSource}),
       "a, x: 1, y: 2\nError: listing:1: photo skipped: a \"tags\" key came before its \"source\"\nb, x: 3, y: 4\n" +
           kAddress + "\n",
       {kAddress + ": b 3 4"}},
      {"input ending inside a block: the pending tag and photo are neither fetched nor counted",
       lines({"\"id\": 1", kTags, "\"x\": 1,", "\"y\": 2,", "\"name\": \"A\"", "\"x\": 3"}),
       "a, x: 1, y: 2\nError: listing:6: tag skipped: no y, no name\n"
       "Error: listing:2: photo skipped: the listing ends before its \"source\"\n",
       {}},
  });
}

// White space must stand between the colon and the value, and a tab will do. A quoted text ends at
// the next quote, at a zero byte or at the end of the line; a backslash does not protect a quote,
// so a\"b yields a and the backslash. Empty text counts as not read. A number is read as far as it
// makes sense: 1e+ gives 1.
TEST(ListingScanner, ValuePatterns) {
  struct Case {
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
    // The values -1 and "?" are markers: a failed read must leave its argument untouched, so the
    // rows that expect failure expect the markers back. Both readers run on every line, whichever
    // kind of value it holds.
    double number = -1;
    std::string text = "?";
    EXPECT_EQ(readNumber(c.line, number), c.numberRead) << c.line;
    // Exact comparison works here because -125, 1 and -1 have exact double representations.
    EXPECT_EQ(number, c.number) << c.line;
    EXPECT_EQ(readQuotedText(c.line, text), c.textRead) << c.line;
    EXPECT_EQ(text, c.text) << c.line;
  }
}

// Only the letters A to Z are lowered and only spaces become underscores; a tab, backslash, slash
// or hyphen stays. The row "@AZ[`az{" holds the characters just outside both letter ranges, so a
// range check that is off by one would show.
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
    // normaliseName changes its argument in place, so it works on a copy and the case stays intact
    // for the failure message.
    std::string name = c.name;
    normaliseName(name);
    EXPECT_EQ(name, c.normalised) << c.name;
  }
}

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
  // Three different counts, so a swapped pair of arguments would show in the text.
  printSummary(out, 3, 5, 7);
  std::fclose(out);
  EXPECT_EQ(std::string(buffer, size),
            "Summary statistics: \n\n Total Pictures: 3 \n Total Tags: 5 \n Total Detections: 7 \n");
  // Freed only after the comparison above has copied the bytes into a string.
  std::free(buffer);
}

// A terminal gets the tag and address lines with control bytes escaped; a file or
// pipe gets the bytes the listing holds, as designed. Either way the photo is
// handed on with its own bytes.
TEST(ListingScanner, EchoEscapesControlBytesOnlyWhenAskedFor) {
  // The name is followed by x and y, so the tag is echoed at the y line. Its J becomes j in both
  // rows, since normalising applies with or without escaping.
  const std::string listing = lines({kTags, "         \"name\": \"Evil\x1B[2J\x07 Bob\",", "         \"x\": 1,",
                                     "         \"y\": 2", "      \"source\": \"http://h/\x1B]0;x\x07.jpg\","});
  struct Case {
    bool escape;
    std::string out;
  } cases[] = {
      {false, "evil\x1B[2j\x07_bob, x: 1, y: 2\nhttp://h/\x1B]0;x\x07.jpg\n"},
      {true, "evil\\x1B[2j\\x07_bob, x: 1, y: 2\nhttp://h/\\x1B]0;x\\x07.jpg\n"},
  };
  // Each case gets a new scanner and stream, so no tags, photo state or echoed text carry over
  // from the row before.
  for (const Case& c : cases) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    ListingScanner scanner;
    scanner.out = out;
    scanner.escapeEcho = c.escape;
    std::vector<std::string> handed;
    // The positions are left unnamed because only the address and the names hold control bytes
    // here.
    scanner.downloadStep = [&](const std::string& srcURL, const std::vector<double>&, const std::vector<double>&,
                               const std::vector<std::string>& tags) {
      // The address and then the names go into one flat list, so the single comparison below also
      // shows that the callback ran exactly once.
      handed.push_back(srcURL);
      handed.insert(handed.end(), tags.begin(), tags.end());
    };
    std::istringstream in(listing);
    scanListing(in, scanner);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), c.out) << c.escape;
    std::free(buffer);
    // The expected list is the same for both rows: escapeEcho may change what is printed, but not
    // the bytes handed to the callback.
    EXPECT_EQ(handed, (std::vector<std::string>{"http://h/\x1B]0;x\x07.jpg", "evil\x1B[2j\x07_bob"})) << c.escape;
  }
}
