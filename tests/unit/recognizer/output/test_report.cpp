// The report and the timeline as files: names escaped where the page and the
// CSV quote them, an appearance's strip capped with its first and last faces
// kept however long the track, and neither written over a file.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "recognizer/output/contact_sheet.hpp"
#include "recognizer/output/report.hpp"
#include "recognizer/output/timeline.hpp"
#include "testing/run_program.hpp"

namespace {

// `faces` frames, 100 ms apart, each with one face of track 1 (a grey crop of its own shade).
std::string reportOfOneTrack(const std::string& path, const std::string& name, int faces) {
  AppearanceConsumer report = htmlReport(path, {{name, {cv::Mat(40, 40, CV_8UC1, cv::Scalar(90))}}});
  for (int f = 0; f < faces; f++) {
    SearchedFrame frame;
    frame.stamp = {f, 100.0 * f};
    FaceResult face;
    face.frameIndex = f;
    face.timeMs = 100.0 * f;
    face.track = 1;
    face.name = name;
    face.crop = cv::Mat(40, 40, CV_8UC3, cv::Scalar(f % 256, 128, 128));
    frame.faces.push_back(face);
    report.take(frame);
  }
  Appearance appearance;
  appearance.track = 1;
  appearance.name = name;
  appearance.lastFrame = faces - 1;
  appearance.endMs = 100.0 * (faces - 1);
  appearance.faces = faces;
  report.ended(appearance);
  return report.finish();
}

int count(const std::string& text, const std::string& pattern) {
  std::regex re(pattern);
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

}  // namespace

TEST(HtmlReport, StripIsCappedKeepsFirstAndLastAndEscapesTheName) {
  std::string dir = makeScratchDir("HtmlReport");
  for (int faces : {1, 5, 16, 1000}) {
    std::string path = dir + "/r" + std::to_string(faces) + ".html";
    ASSERT_EQ(reportOfOneTrack(path, "<a&\"b'>", faces), "");
    std::string page = readAll(path);
    std::string strip = page.substr(page.find("data-track=\"1\""));
    strip = strip.substr(0, strip.find("</div></div></div>"));
    EXPECT_EQ(count(strip, "<img"), 1) << faces;
    EXPECT_NE(strip.find("width=\"" + std::to_string(80 * std::min(faces, kReportFacesPerAppearance)) + "\""),
              std::string::npos) << faces;
    EXPECT_EQ(count(strip, "class=\"t\""), std::min(faces, kReportFacesPerAppearance)) << faces;
    EXPECT_NE(strip.find(">" + videoTime(0) + "<"), std::string::npos) << faces;
    EXPECT_NE(strip.find(">" + videoTime(100.0 * (faces - 1)) + "<"), std::string::npos) << faces;
    EXPECT_EQ(count(page, "data-track="), 1);
    EXPECT_EQ(count(page, "<div"), count(page, "</div>")) << "an element left open nests what follows into it";
    EXPECT_NE(page.find("data-name=\"&lt;a&amp;&quot;b&#39;&gt;\""), std::string::npos);
    // Shown, the name is isolated from the text after it: <bdi> in content, U+2068..U+2069 in a title.
    EXPECT_NE(page.find("<h3>Track 1: <bdi>&lt;a&amp;&quot;b&#39;&gt;</bdi>: "), std::string::npos);
    EXPECT_NE(page.find("title=\"\u2068&lt;a&amp;&quot;b&#39;&gt;\u2069: "), std::string::npos);
    EXPECT_EQ(page.find("<a&"), std::string::npos);
  }
  // Never over a file: the one there stays as it was.
  writeTextFile(dir + "/taken.html", "keep");
  EXPECT_EQ(reportOfOneTrack(dir + "/taken.html", "ada", 3),
            "Error: " + dir + "/taken.html exists already; give --force to replace it, or another name");
  EXPECT_EQ(readAll(dir + "/taken.html"), "keep");
  EXPECT_NE(reportOfOneTrack(dir + "/no/such/dir.html", "ada", 3).find("Error: cannot write the report"),
            std::string::npos);
}

// The axis's steps as a clock reads: whole seconds from 0:00 to the end, at
// most kMostTimelineTicks ticks, m:ss labels and h:mm:ss from an hour on.
TEST(HtmlReport, TimeAxisTicksAtReadableStepsUpToTheEnd) {
  struct Case {
    double lastMs;
    std::vector<std::string> labels;
  } cases[] = {
      {0, {"0:00"}},
      {std::nan(""), {"0:00"}},
      {-5, {"0:00"}},
      {999, {"0:00"}},
      {7400, {"0:00", "0:01", "0:02", "0:03", "0:04", "0:05", "0:06", "0:07"}},
      {10000, {"0:00", "0:01", "0:02", "0:03", "0:04", "0:05", "0:06", "0:07", "0:08", "0:09", "0:10"}},
      {10001, {"0:00", "0:02", "0:04", "0:06", "0:08", "0:10"}},
      {59000, {"0:00", "0:10", "0:20", "0:30", "0:40", "0:50"}},
      {125000, {"0:00", "0:15", "0:30", "0:45", "1:00", "1:15", "1:30", "1:45", "2:00"}},
      {3600000, {"0:00", "10:00", "20:00", "30:00", "40:00", "50:00", "1:00:00"}},
      {5580000, {"0:00", "10:00", "20:00", "30:00", "40:00", "50:00", "1:00:00", "1:10:00", "1:20:00", "1:30:00"}},
      {30 * 86400e3, {"0:00", "72:00:00", "144:00:00", "216:00:00", "288:00:00", "360:00:00", "432:00:00",
                      "504:00:00", "576:00:00", "648:00:00", "720:00:00"}},
  };
  for (const Case& c : cases) {
    std::vector<TimelineTick> ticks = timelineTicks(c.lastMs);
    std::vector<std::string> labels;
    for (const TimelineTick& tick : ticks) labels.push_back(tick.label);
    EXPECT_EQ(labels, c.labels) << c.lastMs;
    EXPECT_LE(static_cast<int>(ticks.size()), kMostTimelineTicks) << c.lastMs;
    for (std::size_t i = 1; i < ticks.size(); i++) {
      EXPECT_EQ(ticks[i].ms - ticks[i - 1].ms, ticks[1].ms - ticks[0].ms) << c.lastMs;
      EXPECT_LE(ticks[i].ms, c.lastMs) << c.lastMs;
    }
  }
}

namespace {

Appearance appearanceOf(int track, const std::string& name, double startMs, double endMs) {
  Appearance a;
  a.track = track, a.name = name, a.startMs = startMs, a.endMs = endMs, a.faces = 1;
  a.firstFrame = static_cast<int>(startMs / 100), a.lastFrame = static_cast<int>(endMs / 100);
  return a;
}

// The texts of `pattern`'s first group in `page`, in order.
std::vector<std::string> allOf(const std::string& page, const std::string& pattern) {
  std::vector<std::string> found;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(page.begin(), page.end(), re); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

}  // namespace

// Lanes, the summary's names and the known people as people sort names, the
// strangers last, whatever order the model holds its people in; under the
// lanes, the ticks, each where its time is on the lanes' scale.
TEST(HtmlReport, PeopleSortedAsNamesAreWithStrangersLastOverATimeAxis) {
  std::string dir = makeScratchDir("HtmlReport.Order");
  const std::string zoe = "zo\xC3\xAB", elodie = "\xC3\x89lodie", asa = "\xC3\x85sa";
  std::vector<ReportPerson> people;
  for (const std::string& name : {zoe, std::string("Bob"), elodie, std::string("ada"), asa}) people.push_back({name, {}});
  AppearanceConsumer report = htmlReport(dir + "/r.html", people);
  const std::vector<Appearance> seen = {appearanceOf(1, "none", 0, 900), appearanceOf(2, zoe, 1000, 2000),
                                        appearanceOf(3, "carl", 2500, 4000), appearanceOf(4, "ada", 4000, 5000),
                                        appearanceOf(5, "Bob", 5000, 6000)};
  for (int f = 0; f <= 60; f++) {
    SearchedFrame frame;
    frame.stamp = {f, 100.0 * f};
    report.take(frame);
  }
  for (const Appearance& a : seen) report.ended(a);
  ASSERT_EQ(report.finish(), "");
  std::string page = readAll(dir + "/r.html");

  EXPECT_EQ(allOf(page, "<span class=\"lane-name\">(?:<bdi>)?([^<]*)(?:</bdi>)?</span>"),
            (std::vector<std::string>{"ada", asa, "Bob", "carl", elodie, zoe, "none (strangers)", ""}));
  EXPECT_EQ(allOf(page, "<tr><td><bdi>([^<]*)</bdi></td>"), (std::vector<std::string>{"ada", "Bob", "carl", zoe, "none"}));
  EXPECT_EQ(allOf(page, "<div class=\"person\"><div><h3><bdi>([^<]*)</bdi></h3>"),
            (std::vector<std::string>{"ada", asa, "Bob", elodie, zoe}));
  // 6 s of video: a tick a second, each at its share of the lanes' width.
  std::vector<std::string> ticks = allOf(page, "<span class=\"tick\" style=\"left:([0-9.]+%\">[0-9:]+)</span>");
  EXPECT_EQ(ticks, (std::vector<std::string>{"0.000%\">0:00", "16.667%\">0:01", "33.333%\">0:02", "50.000%\">0:03",
                                             "66.667%\">0:04", "83.333%\">0:05", "100.000%\">0:06"}));
  EXPECT_NE(page.find("class=\"bar\" href=\"#track-3\" style=\"left:41.667%;width:25.000%\""), std::string::npos);
  EXPECT_NE(page.find("m:ss.s, or h:mm:ss.s from one hour on"), std::string::npos);
}

// A person seen in more appearances than their strip holds: the strip links
// kReportNamedFaces of them spread over all, the first and the last included,
// in time order.
TEST(HtmlReport, APersonsStripSpreadsOverAllTheirAppearances) {
  std::string dir = makeScratchDir("HtmlReport.Spread");
  AppearanceConsumer report = htmlReport(dir + "/r.html", {{"ada", {}}});
  const int appearances = 2 * kReportNamedFaces - 1;
  for (int t = 1; t <= appearances; t++) {
    SearchedFrame frame;
    frame.stamp = {t, 1000.0 * t};
    FaceResult face;
    face.frameIndex = t;
    face.timeMs = 1000.0 * t;
    face.track = t;
    face.name = "ada";
    face.crop = cv::Mat(40, 40, CV_8UC3, cv::Scalar(t, 128, 128));
    frame.faces.push_back(face);
    report.take(frame);
    report.ended(appearanceOf(t, "ada", 1000.0 * t, 1000.0 * t));
  }
  ASSERT_EQ(report.finish(), "");
  std::string page = readAll(dir + "/r.html");
  std::string named = page.substr(page.find("named as <bdi>ada</bdi>"));
  std::vector<std::string> links = allOf(named, "<a href=\"#track-([0-9]+)\">");
  ASSERT_EQ(static_cast<int>(links.size()), kReportNamedFaces);
  EXPECT_EQ(links.front(), "1");
  EXPECT_EQ(links.back(), std::to_string(appearances));
  for (size_t k = 1; k < links.size(); k++) {
    const int gap = std::stoi(links[k]) - std::stoi(links[k - 1]);
    EXPECT_GE(gap, 1) << k;
    EXPECT_LE(gap, 3) << k;  // evenly: 22 steps over 11 gaps
  }
}

// The report of still photos: a section a name (as people sort names, the
// strangers last) holding at most kReportPhotoFaces faces, each captioned with
// its photo's file name, and a row a photo in the order the photos came, with
// its faces' names or "no face found"; every name and file escaped.
TEST(PhotoReport, ANameASectionOfCappedFacesAndAPhotoARow) {
  std::string dir = makeScratchDir("PhotoReport");
  FrameConsumer report = photoReport(dir + "/r.html", {{"zo\xC3\xAB", {}}, {"<b>", {}}});
  auto photo = [](const std::string& file, const std::vector<std::string>& names) {
    SearchedFrame frame;
    frame.stamp = FrameStamp(0, 0, file);
    for (const std::string& name : names) {
      FaceResult face;
      face.name = name;
      face.file = file;
      face.crop = cv::Mat(40, 40, CV_8UC3, cv::Scalar(60, 128, 128));
      frame.faces.push_back(face);
    }
    return frame;
  };
  ASSERT_EQ(report.take(photo("/p/wall.png", {})), "");
  ASSERT_EQ(report.take(photo("/p/a&b/two.jpg", {"none", "<b>"})), "");
  const int many = kReportPhotoFaces + 1;
  for (int k = 0; k < many; k++) ASSERT_EQ(report.take(photo("/p/z" + std::to_string(k) + ".jpg", {"zo\xC3\xAB"})), "");
  ASSERT_EQ(report.finish(), "");
  std::string page = readAll(dir + "/r.html");

  EXPECT_NE(page.find("<p>" + std::to_string(many + 2) + " photos, " + std::to_string(many + 2) + " faces</p>"),
            std::string::npos);
  EXPECT_EQ(allOf(page, "<div class=\"appearance\" data-name=\"([^\"]*)\">"),
            (std::vector<std::string>{"&lt;b&gt;", "zo\xC3\xAB", "none"}));
  std::string zoe = page.substr(page.find("data-name=\"zo\xC3\xAB\""));
  zoe = zoe.substr(0, zoe.find("</div></div>"));
  EXPECT_NE(zoe.find(": " + std::to_string(many) + " faces</h3>"), std::string::npos) << zoe;
  EXPECT_NE(zoe.find("width=\"" + std::to_string(80 * kReportPhotoFaces) + "\""), std::string::npos) << zoe;
  std::vector<std::string> captions = allOf(zoe, "<span class=\"t\"><bdi>([^<]*)</bdi></span>");
  ASSERT_EQ(static_cast<int>(captions.size()), kReportPhotoFaces);
  EXPECT_EQ(captions.front(), "z0.jpg");
  EXPECT_EQ(captions.back(), "z" + std::to_string(kReportPhotoFaces - 1) + ".jpg");
  EXPECT_NE(page.find("the first " + std::to_string(kReportPhotoFaces) + " shown"), std::string::npos);
  EXPECT_NE(page.find("none (strangers): 1 face</h3>"), std::string::npos);
  EXPECT_EQ(count(page, "the first [0-9]+ shown"), 1) << "only a name with more faces than shown says so";

  std::vector<std::string> rows = allOf(page, "<tr><td><bdi>([^<]*)</bdi></td><td>(?:[^<]|<bdi>|</bdi>)*</td></tr>");
  ASSERT_EQ(rows.size(), static_cast<size_t>(many + 2));
  EXPECT_EQ(rows[0], "/p/wall.png");
  EXPECT_EQ(rows[1], "/p/a&amp;b/two.jpg");
  EXPECT_NE(page.find("<td><bdi>/p/wall.png</bdi></td><td>no face found</td>"), std::string::npos);
  EXPECT_NE(page.find("<td><bdi>none</bdi>, <bdi>&lt;b&gt;</bdi></td>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(allOf(page, "<div class=\"person\"><div><h3><bdi>([^<]*)</bdi></h3>"),
            (std::vector<std::string>{"&lt;b&gt;", "zo\xC3\xAB"}));

  // Never over a file unless told to replace it.
  FrameConsumer again = photoReport(dir + "/r.html", {});
  ASSERT_EQ(again.take(photo("/p/one.jpg", {})), "");
  EXPECT_EQ(again.finish(), "Error: " + dir + "/r.html exists already; give --force to replace it, or another name");
  EXPECT_EQ(readAll(dir + "/r.html"), page);
  FrameConsumer replacing = photoReport(dir + "/r.html", {}, true);
  ASSERT_EQ(replacing.take(photo("/p/one.jpg", {})), "");
  ASSERT_EQ(replacing.finish(), "");
  EXPECT_NE(readAll(dir + "/r.html").find("<p>1 photo, 0 faces</p>"), std::string::npos);
}

TEST(Timeline, RowsSortedByStartWithNamesQuotedAsCsv) {
  auto appearance = [](int track, const std::string& name, double start, double end) {
    Appearance a;
    a.track = track, a.name = name, a.startMs = start, a.endMs = end, a.faces = 3;
    return a;
  };
  Appearance scored = appearance(3, "a,\"b\"", 0, 50);
  scored.score = 0.25;
  EXPECT_EQ(timelineCsv({appearance(1, "none", 200, 900), appearance(2, "ada", 100, 150), scored}),
            "name,start_ms,end_ms,duration_ms,faces,score\n"
            "\"a,\"\"b\"\"\",0,50,50,3,0.25\n"
            "ada,100,150,50,3,\n"
            "none,200,900,700,3,\n");
  // Rows that start together come by track, whatever order they ended in.
  EXPECT_EQ(timelineCsv({appearance(7, "chen", 100, 300), appearance(4, "boris", 100, 200),
                         appearance(5, "ada", 100, 400)}),
            "name,start_ms,end_ms,duration_ms,faces,score\n"
            "boris,100,200,100,3,\n"
            "ada,100,400,300,3,\n"
            "chen,100,300,200,3,\n");
}
