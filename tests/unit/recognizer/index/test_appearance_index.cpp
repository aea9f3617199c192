// The who-appears-where index of a gallery: its rows in the batch's order of
// videos and by start within each, as CSV and as a page whose names are
// escaped and whose links lead from the page's folder to each report, a
// result name's "%" written as "%25".
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "recognizer/index/appearance_index.hpp"
#include "testing/run_program.hpp"

namespace {

// An appearance kept as lorvex --strangers keeps it; a stranger with `look`
// set gets an id.
void keep(Gallery& gallery, const std::string& source, int track, const std::string& name, double startMs,
          float look = -1) {
  GalleryAppearance a;
  a.source = source;
  a.track = track;
  a.name = name;
  a.startMs = startMs;
  a.endMs = startMs + 1250;
  a.faces = 4 + track;
  if (name != "none") a.score = 0.25;
  if (look >= 0) a.look = (cv::Mat_<float>(1, 2) << look, 0);
  ASSERT_EQ(gallery.keep(a, true), "");
}

// Two videos, done in the other order than the batch's, with known people, a
// stranger in both, one "none" without a look (no id) and an appearance that
// no video record lists.
void fill(Gallery& gallery) {
  keep(gallery, "cam2/b.avi", 1, "Ann, \"A\"", 500);
  keep(gallery, "cam2/b.avi", 2, "none", 0, 0.0f);
  ASSERT_EQ(gallery.finishVideo({"cam2/b.avi", {1, 2}, "cam2%2Fb.avi.report.html"}), "");
  keep(gallery, "cam1/a.avi", 1, "<b>&", 100);
  keep(gallery, "cam1/a.avi", 2, "none", 2000, 0.1f);
  keep(gallery, "cam1/a.avi", 3, "none", 2500);
  keep(gallery, "cam1/a.avi", 9, "left out", 0);
  ASSERT_EQ(gallery.finishVideo({"cam1/a.avi", {1, 2, 3}, ""}), "");
}

int count(const std::string& text, const std::string& pattern) {
  std::regex re(pattern);
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

}  // namespace

TEST(AppearanceIndex, RowsInTheBatchOrderAsCsv) {
  Gallery gallery(GalleryHeader{"test", 2, "", "none", "haar"});
  fill(gallery);
  const std::string dir = makeScratchDir("AppearanceIndexCsv");
  std::vector<IndexRow> rows = indexRows(gallery, {"cam1/a.avi", "cam2/b.avi", "cam3/never.avi"}, dir + "/out", dir);
  EXPECT_EQ(indexCsv(rows),
            "name,video,start,end,faces,score\n"
            "<b>&,cam1/a.avi,0.100,1.350,5,0.25\n"
            "stranger-1,cam1/a.avi,2.000,3.250,6,\n"
            "none,cam1/a.avi,2.500,3.750,7,\n"
            "stranger-1,cam2/b.avi,0.000,1.250,6,\n"
            "\"Ann, \"\"A\"\"\",cam2/b.avi,0.500,1.750,5,0.25\n");
  // Without the batch's list, the gallery's own order of videos.
  rows = indexRows(gallery, {}, dir + "/out", dir);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.front().video, "cam2/b.avi");
  EXPECT_EQ(rows.front().report, "out/cam2%2Fb.avi.report.html");
}

TEST(AppearanceIndex, APageOfOneElementPerPersonWithEscapedNamesAndReportLinks) {
  Gallery gallery(GalleryHeader{"test", 2, "", "none", "haar"});
  fill(gallery);
  const std::string dir = makeScratchDir("AppearanceIndexHtml");
  const std::string html = indexHtml(indexRows(gallery, {"cam1/a.avi", "cam2/b.avi"}, dir + "/out", dir + "/pages"));
  EXPECT_EQ(count(html, "data-person=\""), 4);  // <b>&, Ann, stranger-1, none
  EXPECT_EQ(count(html, "data-person=\"&lt;b&gt;&amp;\""), 1);
  EXPECT_EQ(count(html, "data-person=\"Ann, &quot;A&quot;\""), 1);
  EXPECT_EQ(html.find("<b>&<"), std::string::npos);
  // Known people as people sort names, then the stranger, then none.
  EXPECT_LT(html.find("data-person=\"&lt;b&gt;"), html.find("data-person=\"Ann"));
  EXPECT_LT(html.find("data-person=\"Ann"), html.find("data-person=\"stranger-1\""));
  EXPECT_LT(html.find("data-person=\"stranger-1\""), html.find("data-person=\"none\""));
  // The stranger is in both videos; only b.avi has a report to link.
  EXPECT_EQ(count(html, "href=\"../out/cam2%252Fb.avi.report.html#track-2\""), 1);
  EXPECT_EQ(count(html, "href=\"../out/cam2%252Fb.avi.report.html\""), 2);
  EXPECT_EQ(count(html, "href=\""), 4);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("left out"), std::string::npos);
}

TEST(AppearanceIndex, WrittenOnlyUnderAFreeNameByItsEnding) {
  Gallery gallery(GalleryHeader{"test", 2, "", "none", "haar"});
  fill(gallery);
  const std::string dir = makeScratchDir("AppearanceIndexWrite");
  std::vector<IndexRow> rows = indexRows(gallery, {}, dir, dir);
  EXPECT_EQ(writeIndex(dir + "/index.HTML", rows, false), "");
  EXPECT_EQ(readAll(dir + "/index.HTML").rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(writeIndex(dir + "/index.HTML", rows, false).find("exists already"), std::string::npos);
  EXPECT_EQ(writeIndex(dir + "/index.HTML", rows, true), "");
  EXPECT_EQ(writeIndex(dir + "/index.csv", rows, false), "");
  EXPECT_EQ(readAll(dir + "/index.csv").rfind("name,video,", 0), 0u);
}
