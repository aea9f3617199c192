// Text on the pictures (annotated frames, contact sheet). OpenCV's Hershey fonts
// draw printable ASCII only, so a name is first brought to ASCII (hersheyText),
// then fitted to a width (fitText) and rendered as a small patch of ink on paper
// (textPatch) that the caller copies where it belongs.
//
// Requires: nothing of the text: any bytes (invalid UTF-8, control bytes, any
// script, any length) give a drawable result.
// Ensures: hersheyText returns printable ASCII only: common Latin letters with
// accents become their base letter (ß → ss, Æ → AE), combining accents are
// dropped, every other character or invalid byte becomes one '?'. fitText's
// text is at most `maxWidth` pixels wide whenever "..." alone fits.
#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>  // the Hershey font names

#include "common/printable_text.hpp"

struct TextStyle {
  double scale;
  int thickness;
  cv::Scalar ink;
  cv::Scalar paper;
  int font = cv::FONT_HERSHEY_SIMPLEX;
};

std::string hersheyText(const std::string& text);

// The key names sort by as people sort them: without case, the common Latin
// accents folded to their base letter as hersheyText folds them (é → e,
// ß → ss, Ł → l); a character that does not fold (another script, an invalid
// byte) keeps its own bytes, so it sorts after the Latin letters, by code point.
std::string nameSortKey(const std::string& name);

// Names in that order; names of one key (Ada, ada) by their bytes.
bool sortsBefore(const std::string& a, const std::string& b);

int textWidth(const std::string& text, const TextStyle& style);

struct FittedText {
  std::string text;
  TextStyle style;
};

// Shrinks the text (ASCII, as hersheyText gives it) down to `minScale` to fit
// `maxWidth`, then cuts it with "..." where even that is too wide.
FittedText fitText(const std::string& text, TextStyle style, int maxWidth, double minScale);

// The text rendered on its paper with a margin of a few pixels all round.
cv::Mat textPatch(const std::string& text, const TextStyle& style);

// Copies `patch` into `img` with its top left corner at `at`, clipped to `img`.
void pastePatch(cv::Mat& img, const cv::Mat& patch, cv::Point at);

// Any 8-bit picture as three-channel BGR (gray and BGRA converted); false for
// an empty picture or another depth.
bool toBgr(const cv::Mat& picture, cv::Mat& bgr);
