// The who-appears-where page (lorvex --index OUT.html) of a batch of demo
// clips in two camera folders, in a real browser (Chromium, headless): one
// element per person of the CSV index of the same folder, every link leads to
// a report that is there (two-frame clips: every track is an appearance; the
// result names hold "%", which the links write as
// "%25"), and a link followed opens that report at the appearance.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/batch_fixtures.hpp"
#include "testing/headless_chromium.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

// Decodes each "%XX" in one pass and never rescans its output, so "a%252Fb" gives "a%2Fb" and not
// "a/b". A '%' with fewer than two characters after it is copied as it stands; two that are no hex
// number make std::stoi throw.
std::string urlDecoded(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '%' && i + 2 < text.size()) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// "&amp;" has to come last: "&amp;lt;" then ends as "&lt;", whereas undoing it first would go on
// to make "<" of it.
std::string htmlUnescaped(std::string text) {
  for (const auto& [from, to] : {std::make_pair("&quot;", "\""), std::make_pair("&#39;", "'"),
                                 std::make_pair("&lt;", "<"), std::make_pair("&gt;", ">"), std::make_pair("&amp;", "&")}) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::string(from).size(), to);
  }
  return text;
}

}  // namespace

TEST(IndexInChromium, OneElementPerPersonAndEveryLinkOpensItsReport) {
  std::string chromium = chromiumPath();
  ASSERT_FALSE(chromium.empty()) << "chromium is not installed: the index cannot be opened in a browser "
                                    "(scripts/setup.sh installs it)";
  const std::string dir = makeScratchDir("IndexInChromium");
  const std::string model = saveDemoModel(dir);
  ASSERT_FALSE(model.empty());
  std::vector<std::string> clips = camerasArchive(dir, demoClips(dir, 4));
  ASSERT_EQ(clips.size(), 4u);
  const std::string out = dir + "/results", page = dir + "/pages/index.html";
  fs::create_directories(dir + "/pages");
  ProgramRun run = runProgram({LORVEX_BIN, "--model", model, "--videos", writeVideoList(dir + "/videos.txt", clips),
                               "--out-dir", out, "--report", ".report.html", "--index", page, "--min-track-faces", "1",
                               "--progress=false"},
                              LORVEX_BUILD_DIR, {}, 600);
  ASSERT_EQ(run.status, 0) << run.err;
  // Needs the results of the run above: given no model or videos, this one indexes the same folder
  // as CSV, which supplies the people expected on the page.
  run = runProgram({LORVEX_BIN, "--out-dir", out, "--index", dir + "/index.csv", "--progress=false"}, LORVEX_BUILD_DIR);
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::string> people;
  std::istringstream rows(readAll(dir + "/index.csv"));
  std::string row;
  // Drops the header row, whose first column would otherwise count as a person. The set then folds
  // a person's several rows into one name.
  std::getline(rows, row);
  while (std::getline(rows, row)) people.insert(row.substr(0, row.find(',')));
  ASSERT_GT(people.size(), 1u);

  ProgramRun dom = openInChromium(chromium, dir, "file://" + page, {"--dump-dom"});
  ASSERT_EQ(dom.status, 0) << dom.err;
  // Chromium logs a page's console messages under this mark, so a script error on the page fails
  // here.
  EXPECT_EQ(dom.err.find(":CONSOLE"), std::string::npos) << dom.err;
  std::set<std::string> shown;
  std::regex person("data-person=\"([^\"]*)\"");
  int elements = 0;
  for (auto it = std::sregex_iterator(dom.out.begin(), dom.out.end(), person); it != std::sregex_iterator(); ++it) {
    shown.insert(htmlUnescaped((*it)[1]));
    elements++;
  }
  EXPECT_EQ(shown, people);
  // The set hides repeats: two people shown by three elements would pass the comparison above, and
  // only this count tells.
  EXPECT_EQ(elements, static_cast<int>(people.size()));

  // Group 1 is the path, group 2 the optional anchor: "../a.html#track-2" gives "../a.html" and
  // "#track-2".
  std::regex link("href=\"([^\"#]*)(#track-[0-9]+)?\"");
  std::set<std::string> reports;
  std::string anchored;
  for (auto it = std::sregex_iterator(dom.out.begin(), dom.out.end(), link); it != std::sregex_iterator(); ++it) {
    // The HTML escapes wrap the URL's, so they are undone first. Normalizing turns
    // "pages/../results/x" into "results/x", so that links to one report count once in the set.
    const std::string target = (fs::path(dir + "/pages") / urlDecoded(htmlUnescaped((*it)[1]))).lexically_normal();
    EXPECT_TRUE(fs::is_regular_file(target)) << (*it)[0] << " leads to " << target;
    reports.insert(target);
    if ((*it)[2].matched && anchored.empty()) anchored = (*it)[1].str() + (*it)[2].str();
  }
  EXPECT_EQ(reports.size(), clips.size());  // one report a clip, every one linked
  ASSERT_FALSE(anchored.empty());
  // Only the HTML escapes are undone here, since the browser decodes the URL itself; a "%25"
  // decoded beforehand would be decoded twice.
  ProgramRun followed = openInChromium(chromium, dir, "file://" + dir + "/pages/" + htmlUnescaped(anchored),
                                       {"--dump-dom"});
  ASSERT_EQ(followed.status, 0) << followed.err;
  EXPECT_NE(followed.out.find("<h1>Who appears when</h1>"), std::string::npos) << followed.out.substr(0, 300);
  // The anchor without its '#' must be the id of an element in the report, or the link would have
  // nowhere to land.
  const std::string track = anchored.substr(anchored.find('#') + 1);
  EXPECT_NE(followed.out.find("id=\"" + track + "\""), std::string::npos) << track;
}
