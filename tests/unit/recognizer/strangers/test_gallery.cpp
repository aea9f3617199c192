// The gallery as runs over one result folder share it: ids that survive a
// resumed run and the runs of shards at once, an appearance kept again that
// keeps its id, a line cut short by a run that died, and files that are no
// gallery of these looks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recognizer/strangers/gallery.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

GalleryHeader header() { return {"embedding", 2, "abc", "none", "haar"}; }

cv::Mat look(double x, double y) { return (cv::Mat_<float>(1, 2) << static_cast<float>(x), static_cast<float>(y)); }

GalleryAppearance appearance(const std::string& source, int track, const cv::Mat& mean, const std::string& name = "none") {
  GalleryAppearance a;
  a.source = source;
  a.track = track;
  a.name = name;
  a.startMs = 100.0 * track;
  a.endMs = 100.0 * track + 50;
  a.firstFrame = track;
  a.lastFrame = track + 5;
  a.faces = 6;
  a.score = 0.5;
  a.look = mean;
  a.samples = name == "none" ? cv::Mat(cv::Mat::ones(3, 2, CV_32F)) : cv::Mat();
  return a;
}

int kept(Gallery& gallery, GalleryAppearance a) {
  std::string error = gallery.keep(a, true);
  EXPECT_EQ(error, "");
  return a.stranger;
}

std::size_t lines(const std::string& path) {
  std::ifstream in(path);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n++;
  return n;
}

const cv::Mat kAnn = look(0, 0), kBob = look(1, 0);

}  // namespace

TEST(Gallery, IdsOutliveTheRunAndSurviveAResumedVideo) {
  const std::string path = makeScratchDir("GalleryResume") + "/gallery.jsonl";
  {
    Gallery first(header());
    ASSERT_EQ(first.open(path), "");
    EXPECT_EQ(kept(first, appearance("a.avi", 1, kAnn)), 1);
    EXPECT_EQ(kept(first, appearance("a.avi", 2, look(0, 5), "ada")), 0);  // known people get no id
    EXPECT_EQ(kept(first, appearance("a.avi", 3, kBob)), 2);
    ASSERT_EQ(first.finishVideo({"a.avi", {1, 2, 3}, "a.avi.report.html"}), "");
    // The next video dies after its first appearance.
    EXPECT_EQ(kept(first, appearance("b.avi", 1, look(1.01, 0))), 2);
  }
  const std::size_t before = lines(path);
  Gallery resumed(header());
  ASSERT_EQ(resumed.open(path), "");
  ASSERT_NE(resumed.video("a.avi"), nullptr);
  EXPECT_EQ(resumed.video("a.avi")->report, "a.avi.report.html");
  EXPECT_EQ(resumed.video("b.avi"), nullptr);
  // b.avi again: the appearance kept before keeps its id and no line is added.
  EXPECT_EQ(kept(resumed, appearance("b.avi", 1, look(1.01, 0))), 2);
  EXPECT_EQ(lines(path), before);
  EXPECT_EQ(kept(resumed, appearance("b.avi", 2, look(0, 1))), 3);
  ASSERT_EQ(resumed.finishVideo({"b.avi", {1, 2}, ""}), "");
  std::vector<GalleryAppearance> b = resumed.appearancesOf(*resumed.video("b.avi"));
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].stranger, 2);
  EXPECT_EQ(resumed.strangerAppearances(2).size(), 2u);
  EXPECT_EQ(resumed.strangerAppearances(2)[0].samples.rows, 3);  // a stranger's faces, for --name-stranger
  // An appearance of the same track that is another (the video named by
  // another model) stands for the earlier one.
  EXPECT_EQ(kept(resumed, appearance("a.avi", 1, kAnn, "ann")), 0);
  EXPECT_EQ(resumed.strangerAppearances(1).size(), 0u);
  EXPECT_EQ(kept(resumed, appearance("c.avi", 1, look(-1, 0))), 4);  // id 1 is never given again

  std::unique_ptr<Gallery> read;
  ASSERT_EQ(Gallery::read(path, read), "");
  EXPECT_EQ(read->header().detector, "haar");
  ASSERT_EQ(read->videos().size(), 2u);
  EXPECT_EQ(read->videos()[1].source, "b.avi");
  EXPECT_EQ(read->highestStranger(), 4);
  EXPECT_EQ(cv::norm(read->appearancesOf(read->videos()[0])[2].look, kBob, cv::NORM_INF), 0);
}

// Two runs (two shards) keep appearances in turn into one file: each reads
// what the other appended before it gives an id.
TEST(Gallery, ShardsSharingTheFileShareTheirStrangers) {
  const std::string path = makeScratchDir("GalleryShards") + "/gallery.jsonl";
  Gallery zero(header()), one(header());
  ASSERT_EQ(zero.open(path), "");
  ASSERT_EQ(one.open(path), "");
  EXPECT_EQ(kept(zero, appearance("a.avi", 1, kAnn)), 1);
  EXPECT_EQ(kept(one, appearance("b.avi", 1, look(0.02, 0))), 1);
  EXPECT_EQ(kept(one, appearance("b.avi", 2, kBob)), 2);
  EXPECT_EQ(kept(zero, appearance("a.avi", 2, look(1, 0.01))), 2);
  EXPECT_EQ(kept(zero, appearance("a.avi", 3, look(5, 5))), 3);
  EXPECT_EQ(kept(one, appearance("b.avi", 3, look(9, 9))), 4);
}

TEST(Gallery, ALineCutShortByARunThatDiedIsDropped) {
  const std::string path = makeScratchDir("GalleryCut") + "/gallery.jsonl";
  {
    Gallery gallery(header());
    ASSERT_EQ(gallery.open(path), "");
    kept(gallery, appearance("a.avi", 1, kAnn));
    kept(gallery, appearance("a.avi", 2, kBob));
  }
  fs::resize_file(path, fs::file_size(path) - 20);
  Gallery gallery(header());
  ASSERT_EQ(gallery.open(path), "");
  EXPECT_EQ(lines(path), 2u);  // the header and a.avi's track 1
  EXPECT_EQ(kept(gallery, appearance("a.avi", 2, kBob)), 2);
  std::unique_ptr<Gallery> read;
  ASSERT_EQ(Gallery::read(path, read), "");
  EXPECT_EQ(read->appearances().size(), 2u);
  // Cut short under a run that uses it, the gallery's ids could be given again:
  // the next read of it says so.
  fs::resize_file(path, fs::file_size(path) - 20);
  EXPECT_EQ(gallery.refresh(), "Error: the gallery " + path + " was cut short while lorvex used it");
}

TEST(Gallery, FilesThatAreNoGalleryOfTheseLooksAreRefusedOnTheirLine) {
  const std::string dir = makeScratchDir("GalleryRefused");
  const std::string good = dir + "/good.jsonl";
  {
    Gallery gallery(header());
    ASSERT_EQ(gallery.open(good), "");
  }
  const std::string head = readAll(good);
  struct Case {
    std::string what, text, error;
    GalleryHeader header = ::header();
  } cases[] = {
      {"looks of other weights", head, "the gallery holds the looks of --features embedding (weights abc)",
       {"embedding", 2, "def", "none", "haar"}},
      {"looks cut otherwise", head, "--align none", {"embedding", 2, "abc", "landmarks", "haar"}},
      {"no header first", R"({"type":"video","source":"a","tracks":[],"report":""})" "\n", ":1: the gallery's first line"},
      {"not JSON", head + "{oops\n", ":2: not a gallery record"},
      {"a look that is not base64", head +
           R"({"type":"appearance","source":"a","track":1,"name":"none","stranger":1,"start":0,"end":1,"firstFrame":0,"lastFrame":1,"faces":2,"score":null,"look":"!!!!"})" "\n",
       ":2: its look is not base64"},
      {"a look of another size", head +
           R"({"type":"appearance","source":"a","track":1,"name":"none","stranger":1,"start":0,"end":1,"firstFrame":0,"lastFrame":1,"faces":2,"score":null,"look":"AAAAAA=="})" "\n",
       ":2: its look holds 4 bytes, not rows of 2 numbers"},
      // A NaN would be no distance from anyone: no look could ever join it, or leave it.
      {"a look holding a NaN", head +
           R"({"type":"appearance","source":"a","track":1,"name":"none","stranger":1,"start":0,"end":1,"firstFrame":0,"lastFrame":1,"faces":2,"score":null,"look":"AADAfwAAAAA="})" "\n",
       ":2: its look holds a number that is not finite"},
      {"an appearance without its track", head +
           R"({"type":"appearance","source":"a","name":"none","stranger":1,"start":0,"end":1,"firstFrame":0,"lastFrame":1,"faces":2,"score":null})" "\n",
       ":2: an appearance record without"},
      {"a stranger id below 0", head +
           R"({"type":"appearance","source":"a","track":1,"name":"none","stranger":-3,"start":0,"end":1,"firstFrame":0,"lastFrame":1,"faces":2,"score":null})" "\n",
       ":2: an appearance with a stranger id below 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/case.jsonl";
    fs::remove(path);
    writeTextFile(path, c.text);
    Gallery gallery(c.header);
    std::string error = gallery.open(path);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.rfind("Error: " + path, 0), 0u) << error;
  }
  std::unique_ptr<Gallery> read;
  EXPECT_NE(Gallery::read(dir + "/none.jsonl", read).find("cannot open the gallery"), std::string::npos);
  writeTextFile(dir + "/empty.jsonl", "");
  EXPECT_NE(Gallery::read(dir + "/empty.jsonl", read).find("holds no gallery"), std::string::npos);
}
