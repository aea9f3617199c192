// lorvex-eval --features as parsed: pixels, lbp-hog or embedding, and nothing else.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recognizer/eval/evaluation.hpp"

TEST(EvalFeatures, ParsesPixelsAndLbpHogAndRefusesOtherNames) {
  struct Case { std::vector<std::string> args; std::string error; std::string route; };
  const Case cases[] = {
      {{"a", "b"}, "", "pixels"},
      {{"a", "b", "--features", "lbp-hog"}, "", "lbp-hog"},
      {{"a", "b", "--features=lbp-hog", "--features", "pixels"}, "", "pixels"},
      {{"a", "b", "--features", "embedding"}, "", "embedding"},
      {{"a", "b", "--features", "hog"}, "Error: --features expects pixels, lbp-hog or embedding, found \"hog\"", "pixels"},
      {{"a", "b", "--features"}, "Error: --features needs a value", "pixels"},
  };
  // When --features is repeated the last one wins, so lbp-hog followed by pixels ends as pixels.
  for (const Case& c : cases) {
    EvalOptions options;
    EXPECT_EQ(parseEvalArguments(c.args, options, true), c.error) << c.args.back();
    // Checked after errors too: a refused or missing name must leave the default route, pixels, in
    // place, so the pointer has to be valid even when parsing fails.
    EXPECT_EQ(options.route->name, c.route) << c.args.back();
  }
}

