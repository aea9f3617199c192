/*
 * Turns the scores of a stranger rule into a curve of strangers rejected against known people
 * kept, and draws several such curves as one PNG. tradeoffCurve sweeps the threshold downwards
 * through tradeoffAt; the drawing joins the points in that order and takes the thresholds to print
 * from thresholdMarks. The first point of a curve has an infinite threshold, which thresholdMarks
 * relies on when it skips it.
 */
#include "recognizer/output/tradeoff_plot.hpp"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/safe_file.hpp"

// A score strictly above the threshold is rejected; strangersAnsweredNone counts as rejected at
// any threshold. With strangers 0.2, 0.6, 0.9, one answered none and threshold 0.5,
// strangersRejected is (2 + 1) / 4 = 0.75; knownRight of 0.1 and 0.7 gives knownKept 0.5. Without
// strangers the share is 0, without known scores 1.
TradeoffPoint tradeoffAt(const RuleScores& scores, double threshold) {
  TradeoffPoint point;
  point.threshold = threshold;
  auto above = [&](const std::vector<double>& values) {
    return static_cast<double>(std::count_if(values.begin(), values.end(), [&](double v) { return v > threshold; }));
  };
  double strangers = static_cast<double>(scores.strangers.size() + static_cast<size_t>(scores.strangersAnsweredNone));
  point.strangersRejected = strangers > 0 ? (above(scores.strangers) + scores.strangersAnsweredNone) / strangers : 0;
  double known = static_cast<double>(scores.knownRight.size());
  point.knownKept = known > 0 ? 1.0 - above(scores.knownRight) / known : 1;
  return point;
}

TradeoffCurve tradeoffCurve(const std::string& name, const RuleScores& scores) {
  TradeoffCurve curve;
  curve.name = name;
  std::vector<double> thresholds(scores.knownRight);
  thresholds.insert(thresholds.end(), scores.strangers.begin(), scores.strangers.end());
  // unique removes only neighbouring duplicates, so the sort must come first.
  std::sort(thresholds.begin(), thresholds.end(), std::greater<double>());
  thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
  curve.points.push_back(tradeoffAt(scores, std::numeric_limits<double>::infinity()));
  // Just below t, because a score equal to the threshold is not above it. A known score 0.3 and a
  // stranger 0.8 give, as rejected and kept, (0, 1), then (1, 1) below 0.8 and (1, 0) below 0.3.
  for (double t : thresholds) curve.points.push_back(tradeoffAt(scores, std::nextafter(t, -1e300)));
  return curve;
}

// The result is 0 when no point keeps enough. On a curve from tradeoffCurve the first point keeps
// everyone, so any kept up to 1 finds at least that one.
double strangersRejectedKeeping(const TradeoffCurve& curve, double kept) {
  double best = 0;
  for (const TradeoffPoint& p : curve.points) {
    if (p.knownKept >= kept) best = std::max(best, p.strangersRejected);
  }
  return best;
}

// In OpenCV's blue, green, red order. The callers wrap around, so a tenth curve takes the first
// colour again.
const std::vector<cv::Scalar>& curveColors() {
  static const std::vector<cv::Scalar> colors = {{200, 60, 0},  {0, 140, 255}, {40, 160, 40}, {40, 40, 220},
                                                 {160, 60, 160}, {120, 120, 0}, {0, 200, 200}, {90, 90, 90},
                                                 {180, 0, 255}};
  return colors;
}

std::vector<TradeoffPoint> thresholdMarks(const TradeoffCurve& curve, int count) {
  std::vector<TradeoffPoint> marks;
  // The first point is the rule turned off (an infinite threshold): nothing to write.
  const int finite = static_cast<int>(curve.points.size()) - 1;
  if (finite <= 0 || count <= 0) return marks;
  const int shown = std::min(count, finite);
  for (int k = 1; k <= shown; k++) {
    // Spreads the marks inside the curve, away from its ends: with 20 finite points and 4 marks
    // the indices are 5, 9, 13 and 17.
    int index = 1 + (k * finite) / (shown + 1);
    if (index > finite) index = finite;
    if (!marks.empty() && marks.back().threshold == curve.points[static_cast<size_t>(index)].threshold) continue;
    marks.push_back(curve.points[static_cast<size_t>(index)]);
  }
  return marks;
}

cv::Mat drawTradeoffPlot(const std::vector<TradeoffCurve>& curves, const std::string& title) {
  const cv::Size size(640, 480);
  const cv::Rect area(70, 40, 540, 370);  // the unit square of the axes
  cv::Mat image(size, CV_8UC3, cv::Scalar::all(255));
  // Maps shares from 0 to 1 to pixels. Image rows grow downwards, so y is flipped: (0, 0) lands on
  // (70, 410) and (1, 1) on (610, 40).
  auto at = [&](double x, double y) {
    return cv::Point(area.x + cvRound(x * area.width), area.y + cvRound((1 - y) * area.height));
  };
  const int font = cv::FONT_HERSHEY_SIMPLEX;
  for (int tick = 0; tick <= 10; tick++) {
    double v = tick / 10.0;
    cv::line(image, at(v, 0), at(v, 1), cv::Scalar::all(tick % 5 ? 235 : 210), 1);
    cv::line(image, at(0, v), at(1, v), cv::Scalar::all(tick % 5 ? 235 : 210), 1);
    if (tick % 2 == 0) {
      std::string label = std::to_string(tick * 10);
      cv::putText(image, label, at(v, 0) + cv::Point(-8, 18), font, 0.4, cv::Scalar::all(60), 1, cv::LINE_AA);
      cv::putText(image, label, at(0, v) + cv::Point(-30, 4), font, 0.4, cv::Scalar::all(60), 1, cv::LINE_AA);
    }
  }
  cv::rectangle(image, area, cv::Scalar::all(0), 1);
  cv::putText(image, "strangers answered none (%)", cv::Point(area.x + 160, size.height - 22), font, 0.5,
              cv::Scalar::all(0), 1, cv::LINE_AA);
  cv::putText(image, "known named right kept (%)", cv::Point(4, area.y - 10), font, 0.5, cv::Scalar::all(0), 1,
              cv::LINE_AA);
  // Centred over the axes, smaller when it would not fit beside the axis label.
  double titleScale = 0.5;
  int baseline = 0;
  cv::Size titleSize = cv::getTextSize(title, font, titleScale, 1, &baseline);
  const int room = size.width - 240;
  if (titleSize.width > room) {
    // A title 500 pixels wide in a room of 400 gets scale 0.4; it is measured again because the
    // centring needs the new width.
    titleScale *= static_cast<double>(room) / titleSize.width;
    titleSize = cv::getTextSize(title, font, titleScale, 1, &baseline);
  }
  cv::putText(image, title, cv::Point(240 + (room - titleSize.width) / 2, 20), font, titleScale, cv::Scalar::all(0),
              1, cv::LINE_AA);
  for (size_t c = 0; c < curves.size(); c++) {
    const TradeoffCurve& curve = curves[c];
    cv::Scalar color = curveColors()[c % curveColors().size()];
    for (size_t i = 1; i < curve.points.size(); i++) {
      const TradeoffPoint &a = curve.points[i - 1], &b = curve.points[i];
      cv::line(image, at(a.strangersRejected, a.knownKept), at(b.strangersRejected, b.knownKept), color, 2,
               cv::LINE_AA);
    }
    // The legend is stacked upwards from the bottom of the axes, with the last curve lowest: three
    // curves stand at y = 360, 378 and 396.
    cv::Point legend(area.x + 12, area.y + area.height - 14 - 18 * static_cast<int>(curves.size() - 1 - c));
    cv::line(image, legend, legend + cv::Point(24, 0), color, 2, cv::LINE_AA);
    cv::putText(image, curve.name, legend + cv::Point(30, 4), font, 0.45, cv::Scalar::all(0), 1, cv::LINE_AA);
  }
  // Each curve's thresholds written along it, so that a point can be turned
  // into the --reject T that gives it.
  for (size_t c = 0; c < curves.size(); c++) {
    cv::Scalar color = curveColors()[c % curveColors().size()];
    for (const TradeoffPoint& mark : thresholdMarks(curves[c])) {
      cv::Point p = at(mark.strangersRejected, mark.knownKept);
      cv::circle(image, p, 3, color, cv::FILLED, cv::LINE_AA);
      char text[32];
      std::snprintf(text, sizeof text, "%.3g", mark.threshold);
      // Labels sit 5, 16 or 27 pixels above their point by curve, which keeps those of
      // neighbouring curves apart where their points meet.
      cv::putText(image, text, p + cv::Point(5, -5 - 11 * static_cast<int>(c % 3)), font, 0.35, color, 1, cv::LINE_AA);
    }
  }
  // Over every curve, so that no later curve hides an auto point.
  for (size_t c = 0; c < curves.size(); c++) {
    if (!curves[c].hasAuto) continue;
    cv::Point p = at(curves[c].autoPoint.strangersRejected, curves[c].autoPoint.knownKept);
    cv::circle(image, p, 6, curveColors()[c % curveColors().size()], 2, cv::LINE_AA);
    cv::drawMarker(image, p, cv::Scalar::all(0), cv::MARKER_CROSS, 8, 1);
  }
  if (!curves.empty()) {
    cv::putText(image, "o auto", cv::Point(area.x + area.width - 60, area.y + 18), font, 0.45, cv::Scalar::all(0), 1,
                cv::LINE_AA);
  }
  return image;
}

std::string writeTradeoffPlot(const std::string& path, const std::vector<TradeoffCurve>& curves,
                              const std::string& title) {
  std::vector<unsigned char> png;
  // The picture is encoded in memory first, so a failed encoding leaves the file at path
  // untouched.
  if (!cv::imencode(".png", drawTradeoffPlot(curves, title), png)) return "Error: cannot encode the plot as PNG";
  if (!writeFileAtomically(path, std::string(png.begin(), png.end()))) {
    return "Error: cannot write " + path + ": " + std::strerror(errno);
  }
  return "";
}
