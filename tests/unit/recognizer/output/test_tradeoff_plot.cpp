#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "recognizer/output/tradeoff_plot.hpp"
#include "testing/run_program.hpp"

namespace {

// Known faces named right score 1..4; two named strangers score 2.5 and 5, one
// more stranger the vote already answered "none".
RuleScores smallScores() {
  RuleScores scores;
  scores.knownRight = {1, 2, 3, 4};
  scores.strangers = {2.5, 5};
  scores.strangersAnsweredNone = 1;
  return scores;
}

int pixelsOfColor(const cv::Mat& image, const cv::Scalar& color) {
  cv::Mat mask;
  cv::inRange(image, color, color, mask);
  return cv::countNonZero(mask);
}

}  // namespace

TEST(TradeoffPlot, PointAtAThreshold) {
  struct Case {
    double threshold, rejected, kept;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : std::vector<Case>{{inf, 1.0 / 3, 1.0},
                                         {5, 1.0 / 3, 1.0},  // strictly above rejects: 5 is kept
                                         {4.9, 2.0 / 3, 1.0},
                                         {3, 2.0 / 3, 0.75},
                                         {2.4, 1.0, 0.5},
                                         {0, 1.0, 0.0}}) {
    SCOPED_TRACE(c.threshold);
    TradeoffPoint p = tradeoffAt(smallScores(), c.threshold);
    EXPECT_DOUBLE_EQ(p.strangersRejected, c.rejected);
    EXPECT_DOUBLE_EQ(p.knownKept, c.kept);
  }
  RuleScores none;  // no faces at all: nothing rejected, nothing lost
  TradeoffPoint p = tradeoffAt(none, 1.0);
  EXPECT_EQ(p.strangersRejected, 0);
  EXPECT_EQ(p.knownKept, 1);
}

// The curve runs from no rejection to rejecting everything, one point per
// distinct score, moving right and down only.
TEST(TradeoffPlot, CurveSweepsEveryDistinctScore) {
  RuleScores scores = smallScores();
  scores.knownRight.push_back(2);  // a tie adds no point
  TradeoffCurve curve = tradeoffCurve("rule", scores);
  ASSERT_EQ(curve.points.size(), 7u);  // infinity + 5, 4, 3, 2.5, 2, 1
  EXPECT_DOUBLE_EQ(curve.points.front().strangersRejected, 1.0 / 3);
  EXPECT_EQ(curve.points.front().knownKept, 1);
  EXPECT_EQ(curve.points.back().strangersRejected, 1);
  EXPECT_EQ(curve.points.back().knownKept, 0);
  for (size_t i = 1; i < curve.points.size(); i++) {
    EXPECT_GE(curve.points[i].strangersRejected, curve.points[i - 1].strangersRejected) << i;
    EXPECT_LE(curve.points[i].knownKept, curve.points[i - 1].knownKept) << i;
  }
  EXPECT_DOUBLE_EQ(strangersRejectedKeeping(curve, 1.0), 2.0 / 3);
  EXPECT_DOUBLE_EQ(strangersRejectedKeeping(curve, 0.75), 2.0 / 3);
  EXPECT_DOUBLE_EQ(strangersRejectedKeeping(curve, 0.6), 1.0);
}

// The thresholds written along a curve are its own points' thresholds, finite,
// spread from the first finite one towards the last and in falling order; a
// curve with fewer points than marks gets one a point.
TEST(TradeoffPlot, ThresholdMarksAreSpreadAlongTheCurve) {
  TradeoffCurve curve = tradeoffCurve("rule", smallScores());  // infinity + 5, 4, 3, 2.5, 2, 1
  struct Case {
    int count;
    std::vector<double> points;  // the thresholds' scores, as tradeoffCurve places them just below
  } cases[] = {{1, {2.5}}, {2, {3, 2}}, {4, {4, 3, 2.5, 2}}, {6, {5, 4, 3, 2.5, 2, 1}}, {10, {5, 4, 3, 2.5, 2, 1}},
               {0, {}}};
  for (const Case& c : cases) {
    std::vector<TradeoffPoint> marks = thresholdMarks(curve, c.count);
    ASSERT_EQ(marks.size(), c.points.size()) << c.count;
    for (size_t i = 0; i < marks.size(); i++) {
      EXPECT_DOUBLE_EQ(marks[i].threshold, std::nextafter(c.points[i], -1e300)) << c.count << " mark " << i;
      TradeoffPoint on = tradeoffAt(smallScores(), marks[i].threshold);
      EXPECT_EQ(marks[i].strangersRejected, on.strangersRejected);
      EXPECT_EQ(marks[i].knownKept, on.knownKept);
    }
  }
  EXPECT_TRUE(thresholdMarks(TradeoffCurve{}).empty());
}

// The PNG decodes to the plot, every curve is drawn in its own colour, and the
// file is written whole where asked and refused, with its name, where it cannot be.
TEST(TradeoffPlot, WritesADecodablePngWithEveryCurve) {
  std::string dir = makeScratchDir("TradeoffPlotPng");
  std::vector<TradeoffCurve> curves = {tradeoffCurve("first", smallScores()),
                                       tradeoffCurve("second", RuleScores{{0.5, 0.6}, {0.55, 0.9}, 0})};
  curves[0].hasAuto = true;
  curves[0].autoPoint = tradeoffAt(smallScores(), 3);
  std::string path = dir + "/plot.png";
  ASSERT_EQ(writeTradeoffPlot(path, curves, "two rules"), "");
  cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  ASSERT_EQ(image.size(), cv::Size(640, 480));
  EXPECT_EQ(cv::norm(image, drawTradeoffPlot(curves, "two rules"), cv::NORM_INF), 0);
  for (size_t c = 0; c < curves.size(); c++) {
    EXPECT_GT(pixelsOfColor(image, curveColors()[c]), 200) << curves[c].name;
  }
  EXPECT_EQ(pixelsOfColor(image, curveColors()[2]), 0);

  cv::Mat empty = drawTradeoffPlot({}, "nothing");
  EXPECT_EQ(empty.size(), cv::Size(640, 480));
  EXPECT_EQ(pixelsOfColor(empty, curveColors()[0]), 0);

  std::string missing = dir + "/no-such-dir/plot.png";
  std::string error = writeTradeoffPlot(missing, curves, "x");
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(missing));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"plot.png"});
}
