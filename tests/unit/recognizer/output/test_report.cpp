// The report and the timeline as files: names escaped where the page and the
// CSV quote them, an appearance's strip capped with its first and last faces
// kept however long the track, and neither written over a file.
#include <gtest/gtest.h>

#include <regex>
#include <string>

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

TEST(Timeline, RowsSortedByStartWithNamesQuotedAsCsv) {
  auto appearance = [](int track, const std::string& name, double start, double end) {
    Appearance a;
    a.track = track, a.name = name, a.startMs = start, a.endMs = end, a.faces = 3;
    return a;
  };
  Appearance scored = appearance(3, "a,\"b\"", 0, 50);
  scored.score = 0.25;
  EXPECT_EQ(timelineCsv({appearance(1, "none", 200, 900), appearance(2, "ada", 100, 150), scored}),
            "name,start,end,duration,faces,score\n"
            "\"a,\"\"b\"\"\",0,50,50,3,0.25\n"
            "ada,100,150,50,3,\n"
            "none,200,900,700,3,\n");
}
