// The HTML report of the demo run in a real browser (Chromium, headless): it
// loads with no console message, asks for nothing outside the file (its net
// log holds no request of the page beyond file: and data: addresses), shows
// one element with data-track per appearance record of the same run, and
// leaves a screenshot at BUILD/report.png for people to look at. A control page
// with an outside picture shows that the net-log check sees such a request.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/demo_clips.hpp"
#include "testing/headless_chromium.hpp"
#include "testing/photo_folders.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

// A headless run of `page` with its net log; `what` is --dump-dom or --screenshot=FILE.
ProgramRun openInChromium(const std::string& chromium, const std::string& dir, const std::string& page,
                          const std::string& what, const std::string& netLog) {
  return ::openInChromium(chromium, dir, "file://" + page, {"--log-net-log=" + netLog, what});
}

// Addresses the page itself asked for (the browser's own background requests
// are not the page's: only the page's carry the file's site).
std::vector<std::string> pageRequests(const std::string& netLog) {
  std::vector<std::string> urls;
  nlohmann::json log = nlohmann::json::parse(readAll(netLog), nullptr, false);
  if (log.is_discarded() || !log.contains("events")) return {"(no net log)"};
  for (const nlohmann::json& event : log["events"]) {
    if (!event.contains("params")) continue;
    const nlohmann::json& p = event["params"];
    if (!p.contains("url") || !p.contains("site_for_cookies")) continue;
    std::string url = p["url"], site = p["site_for_cookies"];
    if (site.find("site=file://") != std::string::npos && url.rfind("file:", 0) != 0 && url.rfind("data:", 0) != 0) {
      urls.push_back(url);
    }
  }
  return urls;
}

int count(const std::string& text, const std::regex& pattern) {
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

}  // namespace

TEST(ReportInChromium, DemoReportLoadsAloneWithOneElementPerAppearance) {
  std::string chromium = chromiumPath();
  ASSERT_FALSE(chromium.empty()) << "chromium is not installed: the report cannot be opened in a browser "
                                    "(scripts/setup.sh installs it)";
  std::string dir = makeScratchDir("ReportInChromium");
  std::string report = dir + "/report.html";
  ProgramRun run = runProgram({LORVEX_BIN, "--training", kDemoTrainingList, "--video", kDemoVideo, "--format", "jsonl",
                               "--name-by", "track", "--report", report, "--progress=false"},
                              LORVEX_BUILD_DIR, {}, 600);
  ASSERT_EQ(run.status, 0) << run.err;
  int appearances = count(run.out, std::regex("\"type\":\"appearance\""));
  ASSERT_GT(appearances, 0);

  ProgramRun dom = openInChromium(chromium, dir, report, "--dump-dom", dir + "/net.json");
  ASSERT_EQ(dom.status, 0) << dom.err;
  EXPECT_EQ(count(dom.out, std::regex("data-track=\"[0-9]+\"")), appearances);
  EXPECT_EQ(count(dom.out, std::regex("data-name=\"")), appearances);
  // Every address in the page is a picture inside it or a place on it.
  std::regex address("(src|href)=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(dom.out.begin(), dom.out.end(), address); it != std::sregex_iterator(); ++it) {
    std::string value = (*it)[2];
    EXPECT_TRUE(value.rfind("data:image/", 0) == 0 || value.rfind("#", 0) == 0) << value.substr(0, 80);
  }
  EXPECT_EQ(pageRequests(dir + "/net.json"), std::vector<std::string>());
  EXPECT_EQ(dom.err.find(":CONSOLE"), std::string::npos) << dom.err;

  std::string screenshot = std::string(LORVEX_BUILD_DIR) + "/report.png";
  fs::remove(screenshot);
  ProgramRun shot = openInChromium(chromium, dir, report, "--screenshot=" + screenshot, dir + "/net-shot.json");
  EXPECT_EQ(shot.status, 0) << shot.err;
  EXPECT_GT(fs::exists(screenshot) ? fs::file_size(screenshot) : 0, 10000u);

  // The control: a page that asks for an outside picture is caught.
  writeTextFile(dir + "/outside.html", "<html><body><img src=\"http://127.0.0.1:9/face.png\"></body></html>");
  openInChromium(chromium, dir, dir + "/outside.html", "--dump-dom", dir + "/net-outside.json");
  EXPECT_EQ(pageRequests(dir + "/net-outside.json"), std::vector<std::string>{"http://127.0.0.1:9/face.png"});
}

// A label holding a right-to-left override (U+202E, which a list or a folder
// name may hold) reorders nothing after it: in every appearance's heading,
// "NAME: 0:00.0 to 0:01.4, ..." still reads left to right after the name, as
// the browser lays it out (a script added to a copy of the page measures where
// the "t" and the "o" of " to " fall).
TEST(ReportInChromium, ALabelsRightToLeftOverrideStaysInsideTheName) {
  std::string chromium = chromiumPath();
  ASSERT_FALSE(chromium.empty()) << "chromium is not installed (scripts/setup.sh installs it)";
  std::string dir = makeScratchDir("ReportInChromium.Bidi");
  std::ifstream demo(kDemoTrainingList);
  std::string list;
  for (std::string label, path; demo >> label >> path;) {
    list += (label == "ada" || label == "boris" ? "\u202E" + label : label) + " " + path + "\n";
  }
  writeTextFile(dir + "/list.txt", list);
  std::string report = dir + "/report.html";
  ProgramRun run = runProgram({LORVEX_BIN, "--training", dir + "/list.txt", "--video", kDemoVideo, "--report", report,
                               "--progress=false"},
                              LORVEX_BUILD_DIR, {}, 600);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string page = readAll(report);
  ASSERT_NE(page.find("\u202E"), std::string::npos) << "no appearance of a person with an override";
  const std::string measure = R"(<script>
const order = [];
for (const heading of document.querySelectorAll('.appearance h3')) {
  const text = document.createTreeWalker(heading, NodeFilter.SHOW_TEXT);
  for (let node; (node = text.nextNode());) {
    const at = node.data.indexOf(' to ');
    if (at < 0) continue;
    const range = document.createRange();
    const left = (i) => { range.setStart(node, i); range.setEnd(node, i + 1); return range.getBoundingClientRect().left; };
    order.push(left(at + 1) < left(at + 2) ? 'ltr' : 'reversed');
  }
}
document.body.setAttribute('data-order', order.join(' '));
</script></body>)";
  page.replace(page.rfind("</body>"), 7, measure);
  writeTextFile(dir + "/measured.html", page);
  ProgramRun dom = openInChromium(chromium, dir, dir + "/measured.html", "--dump-dom", dir + "/net.json");
  ASSERT_EQ(dom.status, 0) << dom.err;
  std::smatch order;
  ASSERT_TRUE(std::regex_search(dom.out, order, std::regex("data-order=\"([a-z ]*)\""))) << dom.out.substr(0, 400);
  const std::string orders = order[1];
  EXPECT_FALSE(orders.empty());
  EXPECT_EQ(orders.find("reversed"), std::string::npos) << orders;
}

// The report of still photos (--images) in the same browser: it loads alone,
// with one element per name given and a row per photo.
TEST(ReportInChromium, PhotoReportLoadsAloneWithOneElementPerName) {
  std::string chromium = chromiumPath();
  ASSERT_FALSE(chromium.empty()) << "chromium is not installed (scripts/setup.sh installs it)";
  std::string dir = makeScratchDir("ReportInChromium.Photos");
  PhotoFolderPlan training;
  training.oddPhotos = false;
  PhotoFolderPlan stills;
  stills.photosEach = 1;
  stills.seed = 23;
  ASSERT_EQ(writeDemoPhotoFolder(dir + "/people", training), "");
  ASSERT_EQ(writeDemoPhotoFolder(dir + "/stills", stills), "");
  std::string report = dir + "/report.html";
  ProgramRun run = runProgram({LORVEX_BIN, "--training", dir + "/people", "--features", "pixels", "--images",
                               dir + "/stills", "--report", report, "--progress=false"},
                              LORVEX_BUILD_DIR, {}, 600);
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::string> names;
  for (const std::string& line : {run.out}) {
    std::regex named(",([^,\n]+),[0-9.]+\n");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), named); it != std::sregex_iterator(); ++it) {
      names.insert((*it)[1]);
    }
  }
  ASSERT_FALSE(names.empty()) << run.out;

  ProgramRun dom = openInChromium(chromium, dir, report, "--dump-dom", dir + "/net.json");
  ASSERT_EQ(dom.status, 0) << dom.err;
  EXPECT_EQ(count(dom.out, std::regex("data-name=\"")), static_cast<int>(names.size()));
  EXPECT_EQ(count(dom.out, std::regex("<tr><td><bdi>")), 7);  // one photo a person, the empty wall, the two people
  EXPECT_EQ(pageRequests(dir + "/net.json"), std::vector<std::string>());
  EXPECT_EQ(dom.err.find(":CONSOLE"), std::string::npos) << dom.err;
}
