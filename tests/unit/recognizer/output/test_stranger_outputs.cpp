// What each output makes of strangers with ids (--strangers): the records
// carry "stranger" beside "none", the lines, the CSV and the timeline say
// stranger-K, the report gives each a lane and a place of their own, the
// sheet a row; and a run without ids writes what it always did.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "recognizer/output/appearance_records.hpp"
#include "recognizer/output/csv_output.hpp"
#include "recognizer/output/picture_output.hpp"
#include "recognizer/output/report.hpp"
#include "recognizer/output/text_output.hpp"
#include "recognizer/output/timeline.hpp"
#include "testing/run_program.hpp"

namespace {

struct Drawn {
  int track;
  std::string name;
  int stranger;
  int first, last;  // frames
};

// ada, and two strangers, stranger 2 seen twice: one face a frame each.
const std::vector<Drawn> kDrawn = {{1, "ada", 0, 0, 2}, {2, "none", 2, 1, 3}, {3, "none", 5, 4, 6}, {4, "none", 2, 8, 9}};

FaceResult faceOf(const Drawn& d, int frame) {
  FaceResult face;
  face.frameIndex = frame;
  face.timeMs = 100.0 * frame;
  face.rect = cv::Rect(10 + 50 * d.track, 10, 40, 40);
  face.track = d.track;
  face.name = d.name;
  face.stranger = d.stranger;
  face.faceName = d.name;
  face.crop = cv::Mat(40, 40, CV_8UC3, cv::Scalar(60 * d.track, 90, 120));
  return face;
}

Appearance appearanceOf(const Drawn& d) {
  Appearance a;
  a.track = d.track;
  a.name = d.name;
  a.stranger = d.stranger;
  a.firstFrame = d.first;
  a.lastFrame = d.last;
  a.startMs = 100.0 * d.first;
  a.endMs = 100.0 * d.last;
  a.faces = d.last - d.first + 1;
  return a;
}

// The frames and the ended appearances, in order, through `output`.
void feed(const AppearanceConsumer& output, const std::vector<Drawn>& drawn) {
  for (int f = 0; f <= 9; f++) {
    SearchedFrame frame;
    frame.stamp = {f, 100.0 * f};
    for (const Drawn& d : drawn) {
      if (f >= d.first && f <= d.last) frame.faces.push_back(faceOf(d, f));
    }
    EXPECT_EQ(output.take(frame), "");
    for (const Drawn& d : drawn) {
      if (d.last == f && output.ended) {
        EXPECT_EQ(output.ended(appearanceOf(d)), "");
      }
    }
  }
  if (output.finish) {
    EXPECT_EQ(output.finish(), "");
  }
}

int count(const std::string& text, const std::string& pattern) {
  std::regex re(pattern);
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

}  // namespace

TEST(StrangerOutputs, RecordsLinesCsvAndTimelineSayWhichStranger) {
  const FaceResult stranger = faceOf(kDrawn[1], 1), known = faceOf(kDrawn[0], 1);
  SearchedFrame frame{{1, 100}, cv::Mat(), {known, stranger}};
  EXPECT_EQ(designedLines(frame), "done detecting.\nDetected: ada\n\nDetected: stranger-2\n\n");
  EXPECT_EQ(csvRow(stranger, true), "1,100.0,110,10,40,40,stranger-2,,2\n");
  EXPECT_EQ(csvRow(known, true), "1,100.0,60,10,40,40,ada,,1\n");

  const std::string record = trackedFaceRecord(stranger).dump();
  EXPECT_NE(record.find("\"name\":\"none\""), std::string::npos);
  EXPECT_NE(record.find("\"track\":2,\"stranger\":2,\"faceName\":\"none\""), std::string::npos) << record;
  EXPECT_EQ(trackedFaceRecord(known).dump().find("stranger"), std::string::npos);
  EXPECT_NE(appearanceRecord(appearanceOf(kDrawn[1])).dump().find("\"name\":\"none\",\"stranger\":2,\"start\""),
            std::string::npos);
  EXPECT_EQ(appearanceRecord(appearanceOf(kDrawn[0])).dump().find("stranger"), std::string::npos);

  std::vector<Appearance> appearances;
  for (const Drawn& d : kDrawn) appearances.push_back(appearanceOf(d));
  EXPECT_EQ(timelineCsv(appearances),
            "name,start_ms,end_ms,duration_ms,faces,score\n"
            "ada,0,200,200,3,\n"
            "stranger-2,100,300,200,3,\n"
            "stranger-5,400,600,200,3,\n"
            "stranger-2,800,900,100,2,\n");
}

TEST(StrangerOutputs, TheReportGivesEachStrangerALaneAndTheirFaces) {
  const std::string dir = makeScratchDir("StrangerReport");
  feed(htmlReport(dir + "/strangers.html", {{"ada", {}}}), kDrawn);
  const std::string page = readAll(dir + "/strangers.html");
  // Lanes: ada, then the strangers by id (each name isolated); no lane for "none", as every stranger has an id.
  std::regex lane("<span class=\"lane-name\"><bdi>([^<]*)</bdi></span>");
  std::vector<std::string> lanes;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), lane); it != std::sregex_iterator(); ++it) {
    if (!(*it)[1].str().empty()) lanes.push_back((*it)[1]);
  }
  EXPECT_EQ(lanes, (std::vector<std::string>{"ada", "stranger-2", "stranger-5"}));
  EXPECT_EQ(count(page, "<div class=\"lane strangers\">"), 2);
  EXPECT_EQ(count(page, "data-name=\"stranger-2\" data-stranger=\"2\""), 2);
  EXPECT_EQ(count(page, "data-track=\""), 4);
  // Their own section: one element per stranger, a face of each appearance linked.
  const std::string strangers = page.substr(page.find("<section id=\"strangers\">"));
  EXPECT_EQ(count(strangers, "<div class=\"person\" data-stranger=\"[0-9]+\">"), 2);
  EXPECT_EQ(count(strangers, "href=\"#track-[24]\""), 2);
  EXPECT_NE(page.find("<td><bdi>stranger-2</bdi></td><td>2</td>"), std::string::npos);

  // The same appearances without ids: the strangers' one "none" lane, no such section.
  std::vector<Drawn> unnamed = kDrawn;
  for (Drawn& d : unnamed) d.stranger = 0;
  feed(htmlReport(dir + "/none.html", {{"ada", {}}}), unnamed);
  const std::string before = readAll(dir + "/none.html");
  EXPECT_NE(before.find("none (strangers)"), std::string::npos);
  EXPECT_EQ(before.find("stranger-"), std::string::npos);
  EXPECT_EQ(before.find("id=\"strangers\""), std::string::npos);
}

TEST(StrangerOutputs, TheSheetHasARowPerStranger) {
  for (SheetRows by : {SheetRows::byName, SheetRows::byAppearance}) {
    auto sheet = std::make_shared<ContactSheet>(kSheetCropsPerPerson, by);
    const std::string path = makeScratchDir("StrangerSheet") + "/sheet.png";
    feed(appearanceSheet(sheet, path, true), kDrawn);
    std::vector<std::string> names;
    for (const SheetRow& row : sheet->rows()) names.push_back(row.name);
    const std::vector<std::string> byName = {"ada", "stranger-2", "stranger-5"};
    const std::vector<std::string> byAppearance = {"ada", "stranger-2", "stranger-5", "stranger-2"};
    EXPECT_EQ(names, by == SheetRows::byName ? byName : byAppearance);
  }
}
