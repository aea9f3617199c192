/*
 * Checks how a person's name becomes a label: the name reduced to drawable ASCII, the key it sorts
 * by, its fit to a width, the patch it is drawn on and the pasting of that patch into an image.
 * Most tests run a table of cases through one function. Drawn results are judged by pixel counts
 * and sizes instead of a stored picture, so they do not pin the exact shape of the glyphs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/output/label_text.hpp"

namespace {

const TextStyle kStyle{0.8, 2, cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255)};

// With kStyle's black on white, ink is whatever falls below mid-grey, so the paler smoothed edges
// of a stroke do not count.
int inkPixels(const cv::Mat& patch) {
  cv::Mat gray;
  cv::cvtColor(patch, gray, cv::COLOR_BGR2GRAY);
  return cv::countNonZero(gray < 128);
}

}  // namespace

TEST(LabelText, HersheyTextIsPrintableAsciiForAnyBytes) {
  // Some literals are split after a hex escape because the escape takes in every hex digit that
  // follows: "\x9F" "e" in one piece would read as \x9Fe.
  struct Case {
    std::string name, drawn;
  } cases[] = {
      {"ada", "ada"},
      {"Ann-Marie O'Neil 2", "Ann-Marie O'Neil 2"},
      {"Zo\xC3\xAB", "Zoe"},                            // precomposed ë
      {"Zoe\xCC\x88", "Zoe"},                           // e + combining diaeresis
      {"\xC5\x81ukasz \xC3\x98ster", "Lukasz Oster"},   // Ł, Ø
      {"\xC3\x86sa Stra\xC3\x9F" "e", "AEsa Strasse"},  // Æ, ß
      {"\xC8\x98tefan \xC5\xA0imon", "Stefan Simon"},   // Ș (comma below), Š
      {"\xC3\x97", "?"},                                // × is no letter
      {"\xE6\x9D\x8E\xE5\xB0\x8F", "??"},               // one ? per character, not per byte
      {"\xF0\x9F\x98\x80", "?"},                        // emoji
      {"a\x01" "b\x7F" "c\td", "a?b?c?d"},              // control bytes
      {"\xC2\x85", "?"},                                // C1 control
      {"x\xFFy\xC3", "x?y?"},                           // invalid and cut-off UTF-8
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hersheyText(c.name), c.drawn) << printableText(c.name);
}

// Names sort without case and with the common accents folded; what does not
// fold keeps its bytes and so comes after every Latin letter.
TEST(LabelText, NamesSortAsPeopleSortThem) {
  struct Case {
    std::string name, key;
  } cases[] = {
      {"ada", "ada"},
      {"Ann-Marie O'Neil", "ann-marie o'neil"},
      {"\xC3\x89lodie", "elodie"},                       // É
      {"Zoe\xCC\x88", "zoe"},                           // e + combining diaeresis
      {"\xC3\x86SA Stra\xC3\x9F" "e", "aesa strasse"},  // Æ, ß
      {"\xC5\x81ukasz", "lukasz"},                      // Ł
      {"\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81", "\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81"},  // Борис as it is
      {"a\xC3\x97" "B", "a\xC3\x97" "b"},                  // × is no letter: kept
      {"x\xFFY", "x\xFFy"},                              // an invalid byte kept
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(nameSortKey(c.name), c.key) << printableText(c.name);

  // "Ann" and "ann" share the key "ann" and stand here in the opposite order to the expected one.
  // As std::sort promises nothing for equal elements, sortsBefore itself has to break the tie.
  std::vector<std::string> names = {"zo\xC3\xAB", "\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81", "Bob", "ann",
                                    "\xC3\x85sa", "\xC3\x89lodie", "Ann", "ada", "carl"};
  std::sort(names.begin(), names.end(), sortsBefore);
  EXPECT_EQ(names, (std::vector<std::string>{"ada", "Ann", "ann", "\xC3\x85sa", "Bob", "carl", "\xC3\x89lodie",
                                             "zo\xC3\xAB", "\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81"}));
}

TEST(LabelText, FitTextShrinksThenCutsToTheWidth) {
  std::string longName(400, 'W');
  // The scale needed is about 0.6 * 0.8 = 0.48, still above the 0.4 minimum passed below, so
  // shrinking alone is enough and the text stays whole.
  int shrinkable = textWidth("Maximilian Alexander", kStyle) * 6 / 10;  // fits at 0.6 x scale
  struct Case {
    std::string text;
    int maxWidth;
    bool kept, cut;
  } cases[] = {
      {"ada", 1000, true, false},
      {"Maximilian Alexander", shrinkable, true, false},
      {longName, 120, false, true},
      {longName, 3, false, true},  // not even "..." fits: no crash
  };
  for (const Case& c : cases) {
    FittedText fitted = fitText(c.text, kStyle, c.maxWidth, 0.4);
    EXPECT_EQ(fitted.text == c.text, c.kept) << c.text.size();
    // The size test comes first because size() - 3 would wrap on a shorter text and substr would
    // throw.
    EXPECT_EQ(fitted.text.size() >= 3 && fitted.text.substr(fitted.text.size() - 3) == "...", c.cut);
    EXPECT_GE(fitted.style.scale, 0.4 - 1e-9);
    EXPECT_GE(fitted.style.thickness, 1);
    // The width is a promise only where "..." itself fits; the 3-pixel case is excused from it.
    if (textWidth("...", fitted.style) <= c.maxWidth) {
      EXPECT_LE(textWidth(fitted.text, fitted.style), c.maxWidth);
    }
  }
  EXPECT_EQ(fitText("ada", kStyle, 1000, 0.4).style.scale, kStyle.scale);
}

TEST(LabelText, PatchHoldsTheTextInkOnPaper) {
  cv::Mat empty = textPatch("", kStyle);
  cv::Mat word = textPatch("ada", kStyle);
  cv::Mat longer = textPatch("ada boris", kStyle);
  EXPECT_EQ(inkPixels(empty), 0);
  EXPECT_GT(inkPixels(word), 20);
  EXPECT_GT(longer.cols, word.cols);
  EXPECT_EQ(word.rows, longer.rows);
  // The margin is paper all round.
  for (const cv::Mat& patch : {word, longer}) {
    EXPECT_EQ(inkPixels(patch.row(0)) + inkPixels(patch.row(patch.rows - 1)), 0);
    EXPECT_EQ(inkPixels(patch.col(0)) + inkPixels(patch.col(patch.cols - 1)), 0);
  }
}

TEST(LabelText, PastePatchClipsToTheImage) {
  cv::Mat patch(10, 10, CV_8UC3, cv::Scalar(0, 0, 255));
  struct Case {
    cv::Point at;
    // Pixels of the 10 x 10 patch that land on the 20 x 20 image: at x = -5 five columns are lost,
    // leaving 5 * 10 = 50; at (15, 15) a 5 * 5 corner remains.
    int pasted;
  } cases[] = {{{5, 5}, 100}, {{-5, 0}, 50}, {{15, 15}, 25}, {{-20, 0}, 0}, {{30, 30}, 0}};
  for (const Case& c : cases) {
    cv::Mat img(20, 20, CV_8UC3, cv::Scalar(0, 0, 0));
    pastePatch(img, patch, c.at);
    cv::Mat red;
    cv::inRange(img, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), red);
    EXPECT_EQ(cv::countNonZero(red), c.pasted) << c.at;
  }
}
