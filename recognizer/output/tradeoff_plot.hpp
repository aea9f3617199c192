// The strangers-against-known trade-off of the rejection rules, as numbers and
// as a picture.
//
// A curve sweeps one rule's threshold: x is the share of strangers answered
// "none" (those the vote already answered "none" count at every threshold), y the
// share of the known faces the vote names right that keep their name. Lowering
// the threshold moves right and down. Each curve may carry its `auto` point.
//
// drawTradeoffPlot requires nothing of the curves (empty ones draw nothing) and
// returns a 640 x 480 BGR image; writeTradeoffPlot writes it as a PNG, whole
// or not at all, and returns an error line or "".
#pragma once

#include <limits>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct TradeoffPoint {
  double strangersRejected = 0;  // 0..1
  double knownKept = 1;          // 0..1
  double threshold = std::numeric_limits<double>::infinity();
};

// The scores of one rule over a test list. A face is rejected when its score
// exceeds the threshold.
struct RuleScores {
  std::vector<double> knownRight;  // known faces the vote names right
  std::vector<double> strangers;   // strangers the vote gave a name
  int strangersAnsweredNone = 0;   // strangers the vote already answered "none"
};

TradeoffPoint tradeoffAt(const RuleScores& scores, double threshold);

struct TradeoffCurve {
  std::string name;
  std::vector<TradeoffPoint> points;  // from no rejection to rejecting every face
  bool hasAuto = false;
  TradeoffPoint autoPoint;
};

// Every distinct trade-off: a threshold at infinity, then just below each score.
TradeoffCurve tradeoffCurve(const std::string& name, const RuleScores& scores);

// The strangers rejected at the lowest threshold that still keeps `kept` of the known faces.
double strangersRejectedKeeping(const TradeoffCurve& curve, double kept);

// The points of `curve` whose thresholds the plot writes along it: up to
// `count` of its finite thresholds, evenly spaced along the curve's points,
// from the highest threshold (right of no rejection) to the lowest.
std::vector<TradeoffPoint> thresholdMarks(const TradeoffCurve& curve, int count = 4);

const std::vector<cv::Scalar>& curveColors();

cv::Mat drawTradeoffPlot(const std::vector<TradeoffCurve>& curves, const std::string& title);

std::string writeTradeoffPlot(const std::string& path, const std::vector<TradeoffCurve>& curves,
                              const std::string& title);
