// lorvex --strangers on two videos of real faces (testing/stranger_videos.hpp):
// the two strangers keep one id each across their appearances and across the
// batch, on any --threads, in shards run one after another or at once, and in
// a batch resumed after a run that died; the index's rows are the appearance
// records; a photo finds its person's appearances; people added to a saved
// model, from photos or from a named stranger's tracked faces, are named in a
// video they were not trained on while everyone else keeps their names; and
// the options that cannot work say so before any work.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"
#include "testing/stranger_videos.hpp"

namespace fs = std::filesystem;

namespace {

bool weightsInstalled() { return fs::exists(std::string(LORVEX_BUILD_DIR) + "/face_recognition_model.bin"); }

#define SKIP_WITHOUT_FACES_AND_WEIGHTS()                                                 \
  SKIP_WITHOUT_SHARED_DATA();                                                            \
  if (!weightsInstalled()) GTEST_SKIP() << "no embedding weights (bash scripts/setup.sh)"

ProgramRun lorvex(std::vector<std::string> args) {
  args.insert(args.begin(), LORVEX_BIN);
  args.push_back("--progress=false");
  return runProgram(args, LORVEX_BUILD_DIR, {}, 900);
}

// The videos and a model of s1 and s2, made once for every test here (in a
// folder of the test's own: ctest runs each test in a process of its own, at once).
struct Fixture {
  std::string dir, model, videos[2];
};

const Fixture& fixture() {
  static const Fixture made = [] {
    Fixture f;
    f.dir = makeScratchDir(std::string("LorvexStrangers-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    for (int v : {1, 2}) f.videos[v - 1] = writeStrangerVideo(f.dir, v);
    f.model = f.dir + "/known.yml.gz";
    ProgramRun run = lorvex({"--training", writeKnownPhotos(f.dir + "/known"), "--features", "embedding",
                             "--save-model", f.model});
    EXPECT_EQ(run.status, 0) << run.err;
    return f;
  }();
  return made;
}

std::vector<nlohmann::json> records(const std::string& path) {
  std::vector<nlohmann::json> all;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) all.push_back(nlohmann::json::parse(line));
  return all;
}

std::string recordsOf(const std::string& dir, int video) { return dir + "/strangers-" + std::to_string(video) + ".avi.jsonl"; }

// The records without the one figure that differs between runs.
std::string withoutSeconds(const std::string& path) {
  std::string text = readAll(path);
  return std::regex_replace(text, std::regex("\"seconds\":[-0-9.e]+"), "\"seconds\":0");
}

// Who each appearance of the batch is, with the id (or name) lorvex gave it:
// drawn person -> the stranger ids of their appearances ("name:" for a name).
std::map<std::string, std::multiset<std::string>> givenTo(const std::string& dir) {
  std::map<std::string, std::multiset<std::string>> given;
  for (int video : {1, 2}) {
    std::map<int, std::map<std::string, int>> drawnOfTrack;
    std::vector<nlohmann::json> all = records(recordsOf(dir, video));
    for (const nlohmann::json& r : all) {
      if (r["type"] != "face") continue;
      const cv::Rect rect(r["rect"]["x"], r["rect"]["y"], r["rect"]["width"], r["rect"]["height"]);
      drawnOfTrack[r["track"]][strangerDrawnAt(video, r["frame"], rect)]++;
    }
    for (const nlohmann::json& r : all) {
      if (r["type"] != "appearance") continue;
      const auto& counts = drawnOfTrack[r["track"]];
      EXPECT_EQ(counts.size(), 1u) << "track " << r["track"] << " of video " << video << " holds two people";
      const std::string who = counts.begin()->first;
      given[who].insert(r.contains("stranger") ? std::to_string(r["stranger"].get<int>())
                                               : "name:" + r["name"].get<std::string>());
    }
  }
  return given;
}

// A batch of both videos into `dir`, with `extra` options.
ProgramRun strangersBatch(const std::string& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--model", fixture().model, "--video", fixture().videos[0], "--video",
                                   fixture().videos[1], "--out-dir", dir, "--format", "jsonl", "--strangers"};
  args.insert(args.end(), extra.begin(), extra.end());
  return lorvex(args);
}

// The ids the whole batch gives, made once: stranger s30 and s31 each one id.
const std::string& wholeBatch() {
  static const std::string dir = [] {
    const std::string out = fixture().dir + "/whole";
    ProgramRun run = strangersBatch(out, {"--threads", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    return out;
  }();
  return dir;
}

}  // namespace

TEST(LorvexStrangers, EachStrangerKeepsOneIdAcrossAppearancesAndVideosOnAnyThreads) {
  SKIP_WITHOUT_FACES_AND_WEIGHTS();
  std::map<std::string, std::multiset<std::string>> given = givenTo(wholeBatch());
  EXPECT_EQ(given["s1"], (std::multiset<std::string>{"name:s1", "name:s1"}));
  // s30 and s31: twice in the first video (crossing, then coming back), once in the second.
  ASSERT_EQ(given["s30"].size(), 3u);
  ASSERT_EQ(given["s31"].size(), 3u);
  EXPECT_EQ(std::set<std::string>(given["s30"].begin(), given["s30"].end()).size(), 1u);
  EXPECT_EQ(std::set<std::string>(given["s31"].begin(), given["s31"].end()).size(), 1u);
  EXPECT_NE(*given["s30"].begin(), *given["s31"].begin());
  EXPECT_EQ(given.count(""), 0u);
  // Every face of a stranger's appearance carries the id.
  for (const nlohmann::json& r : records(recordsOf(wholeBatch(), 1))) {
    if (r["type"] == "face" && r["name"] == "none" && r.contains("faceName")) {
      EXPECT_TRUE(r.contains("stranger"));
    }
  }

  const std::string threaded = fixture().dir + "/threads";
  ProgramRun run = strangersBatch(threaded, {"--threads", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (int video : {1, 2}) EXPECT_EQ(withoutSeconds(recordsOf(threaded, video)), withoutSeconds(recordsOf(wholeBatch(), video)));
  EXPECT_EQ(readAll(threaded + "/gallery.jsonl"), readAll(wholeBatch() + "/gallery.jsonl"));
}

TEST(LorvexStrangers, ShardsAndAResumedBatchKeepTheIds) {
  SKIP_WITHOUT_FACES_AND_WEIGHTS();
  // One shard after the other: the second reads the first's strangers.
  const std::string sharded = fixture().dir + "/shards";
  for (const char* shard : {"0/2", "1/2"}) {
    ProgramRun run = strangersBatch(sharded, {"--shard", shard});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  for (int video : {1, 2}) EXPECT_EQ(withoutSeconds(recordsOf(sharded, video)), withoutSeconds(recordsOf(wholeBatch(), video)));

  // Both at once: the numbers are the order they met the strangers in, but
  // each stranger has one id in both videos, and no id is two people's.
  const std::string together = fixture().dir + "/together";
  std::vector<LaunchedProgram> shards;
  for (const char* shard : {"0/2", "1/2"}) {
    shards.push_back(launchProgram({LORVEX_BIN, "--model", fixture().model, "--video", fixture().videos[0], "--video",
                                    fixture().videos[1], "--out-dir", together, "--format", "jsonl", "--strangers",
                                    "--shard", shard, "--progress=false"},
                                   LORVEX_BUILD_DIR));
  }
  for (LaunchedProgram& shard : shards) {
    ProgramRun run = collectProgram(shard);
    EXPECT_EQ(run.status, 0) << run.err;
  }
  std::map<std::string, std::multiset<std::string>> given = givenTo(together);
  for (const char* stranger : {"s30", "s31"}) {
    EXPECT_EQ(std::set<std::string>(given[stranger].begin(), given[stranger].end()).size(), 1u) << stranger;
  }
  EXPECT_NE(*given["s30"].begin(), *given["s31"].begin());

  // A run that died after the second video's first appearance: its records
  // never came, the gallery's last line is cut. Run again, the same records.
  const std::string resumed = fixture().dir + "/resumed";
  fs::copy(wholeBatch(), resumed);
  fs::remove(recordsOf(resumed, 2));
  std::vector<std::string> kept;
  {
    std::ifstream in(resumed + "/gallery.jsonl");
    for (std::string line; std::getline(in, line);) kept.push_back(line);
  }
  std::string cut;
  for (size_t i = 0; i + 2 < kept.size(); i++) cut += kept[i] + "\n";  // the video record and an appearance gone
  cut += kept[kept.size() - 2].substr(0, 40);
  writeTextFile(resumed + "/gallery.jsonl", cut);
  ProgramRun run = strangersBatch(resumed);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("strangers-1.avi: skipped"), std::string::npos) << run.err;
  EXPECT_EQ(withoutSeconds(recordsOf(resumed, 2)), withoutSeconds(recordsOf(wholeBatch(), 2)));
  EXPECT_EQ(readAll(resumed + "/gallery.jsonl"), readAll(wholeBatch() + "/gallery.jsonl"));
}

TEST(LorvexStrangers, TheIndexRowsAreTheAppearanceRecords) {
  SKIP_WITHOUT_FACES_AND_WEIGHTS();
  const std::string index = fixture().dir + "/index.csv";
  fs::remove(index);
  ProgramRun run = lorvex({"--out-dir", wholeBatch(), "--index", index});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected = {"name,video,start,end,faces,score"};
  for (int video : {1, 2}) {
    std::vector<nlohmann::json> appearances;
    for (const nlohmann::json& r : records(recordsOf(wholeBatch(), video))) {
      if (r["type"] == "appearance") appearances.push_back(r);
    }
    std::stable_sort(appearances.begin(), appearances.end(),
                     [](const nlohmann::json& a, const nlohmann::json& b) { return a["start"] < b["start"]; });
    for (const nlohmann::json& r : appearances) {
      char row[256];
      std::snprintf(row, sizeof row, "%s,%s,%.3f,%.3f,%d,%.6g",
                    r.contains("stranger") ? ("stranger-" + std::to_string(r["stranger"].get<int>())).c_str()
                                           : r["name"].get<std::string>().c_str(),
                    fixture().videos[video - 1].c_str(), r["start"].get<double>() / 1000,
                    r["end"].get<double>() / 1000, r["faces"].get<int>(), r["score"].get<double>());
      expected.push_back(row);
    }
  }
  std::vector<std::string> rows;
  std::istringstream lines(readAll(index));
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  EXPECT_EQ(rows, expected);
}

TEST(LorvexStrangers, APhotoFindsItsPersonsAppearancesNearestFirst) {
  SKIP_WITHOUT_FACES_AND_WEIGHTS();
  // s31's third photo: the first video shows photos 1-5, the second 6-10.
  ProgramRun run = lorvex({"--out-dir", wholeBatch(), "--find", kSharedDataDir + "/att_faces/s31/3.pgm", "--format",
                           "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "distance,name,video,start,end,faces,track");
  std::vector<double> distances;
  std::set<std::string> names, videos;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 7u) << line;
    distances.push_back(std::stod(fields[0]));
    names.insert(fields[1]);
    videos.insert(fields[2]);
  }
  const std::multiset<std::string> s31 = givenTo(wholeBatch())["s31"];  // a copy: the map is a temporary
  EXPECT_EQ(names, std::set<std::string>{"stranger-" + *s31.begin()});
  EXPECT_EQ(distances.size(), 3u);
  EXPECT_TRUE(std::is_sorted(distances.begin(), distances.end()));
  EXPECT_EQ(videos.size(), 2u);
  EXPECT_NE(run.err.find("3 appearances within 0.45"), std::string::npos) << run.err;
}

// s30 added from photos 1-5, s31 named from the first video's gallery; the
// second video (photos 6-10) names them, and s1 keeps every face's name.
TEST(LorvexStrangers, AddedAndNamedPeopleAreNamedWhereTheyWereNeverTrainedAndTheOthersKeepTheirNames) {
  SKIP_WITHOUT_FACES_AND_WEIGHTS();
  const std::string dir = fixture().dir + "/enrolment";
  fs::create_directories(dir);
  ProgramRun run = lorvex({"--model", fixture().model, "--video", fixture().videos[0], "--out-dir", dir + "/first",
                           "--format", "jsonl", "--strangers"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string s31;
  for (const nlohmann::json& r : records(dir + "/first/strangers-1.avi.jsonl")) {
    if (r["type"] != "face" || !r.contains("stranger")) continue;
    const cv::Rect rect(r["rect"]["x"], r["rect"]["y"], r["rect"]["width"], r["rect"]["height"]);
    if (strangerDrawnAt(1, r["frame"], rect) == "s31") s31 = std::to_string(r["stranger"].get<int>());
  }
  ASSERT_FALSE(s31.empty());
  fs::create_directories(dir + "/ann");
  for (int photo = 1; photo <= 5; photo++) {
    fs::copy_file(kSharedDataDir + "/att_faces/s30/" + std::to_string(photo) + ".pgm",
                  dir + "/ann/" + std::to_string(photo) + ".pgm");
  }
  const std::string enrolled = dir + "/enrolled.yml.gz";
  run = lorvex({"--model", fixture().model, "--save-model", enrolled, "--add-person", "ann=" + dir + "/ann",
                "--name-stranger", s31 + "=bob", "--out-dir", dir + "/first"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("added ann: 5 faces added"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--name-stranger: stranger " + s31 + " is bob"), std::string::npos) << run.err;

  std::map<std::string, std::vector<std::string>> before, after;  // drawn person -> each face's name
  for (const auto& [model, names] : {std::make_pair(fixture().model, &before), std::make_pair(enrolled, &after)}) {
    run = lorvex({"--model", model, "--video", fixture().videos[1], "--format", "jsonl", "--name-by", "track"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json r = nlohmann::json::parse(line);
      if (r["type"] != "face") continue;
      const cv::Rect rect(r["rect"]["x"], r["rect"]["y"], r["rect"]["width"], r["rect"]["height"]);
      (*names)[strangerDrawnAt(2, r["frame"], rect)].push_back(r["name"]);
    }
  }
  EXPECT_EQ(std::set<std::string>(before["s30"].begin(), before["s30"].end()), std::set<std::string>{"none"});
  EXPECT_EQ(std::set<std::string>(after["s30"].begin(), after["s30"].end()), std::set<std::string>{"ann"});
  EXPECT_EQ(std::set<std::string>(after["s31"].begin(), after["s31"].end()), std::set<std::string>{"bob"});
  ASSERT_FALSE(before["s1"].empty());
  EXPECT_EQ(after["s1"], before["s1"]);
}

TEST(LorvexStrangers, WhatCannotWorkIsSaidBeforeAnyWork) {
  const std::string missing = std::string(LORVEX_BUILD_DIR) + "/no-such-list.txt";
  struct Case {
    std::vector<std::string> args;
    std::string start;
  } cases[] = {
      {{"--training", missing, "--features", "lbp-hog", "--strangers"}, "Error: --strangers tells people apart"},
      {{"--training", missing, "--strangers", "--name-by", "face"}, "Error: --strangers gives each appearance"},
      {{"--model", "m.yml", "--videos", missing, "--out-dir", "o", "--shard", "0/2", "--index", "i.csv"},
       "Error: --index of a sharded batch"},
      {{"--model", "m.yml", "--save-model", "n.yml", "--name-stranger", "2=ann"}, "Error: --name-stranger names a"},
      {{"--model", "m.yml", "--add-person", "ann=dir"}, "Error: --add-person adds people to a saved model"},
      {{"--model", "m.yml", "--save-model", "n.yml", "--add-person", "=dir"}, "Error: --add-person expects NAME=DIR"},
      {{"--model", "m.yml", "--save-model", "n.yml", "--out-dir", "o", "--name-stranger", "x=ann"},
       "Error: --name-stranger expects K=NAME"},
      {{"--out-dir", "o", "--find", "p.jpg", "--find-within", "3"}, "Error: --find-within expects a distance"},
      {{"--out-dir", "o", "--index", "i.csv", "--report", "r.html"}, "Error: --index and --find of a result folder"},
  };
  for (const Case& c : cases) {
    ProgramRun run = lorvex(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind(c.start, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(LorvexStrangers, AModelWithoutLooksAndAGalleryOfOtherLooksAreOneLine) {
  SKIP_WITHOUT_FACES_AND_WEIGHTS();
  const std::string dir = fixture().dir + "/refused";
  fs::create_directories(dir);
  ProgramRun run = lorvex({"--training", fixture().dir + "/known", "--features", "lbp-hog", "--save-model",
                           dir + "/lbp.yml.gz"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = lorvex({"--model", dir + "/lbp.yml.gz", "--video", fixture().videos[0], "--strangers"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Error: --strangers tells people apart by how their faces look, which --features lbp-hog "
                         "does not"), std::string::npos) << run.err;
  // A result folder indexed by the lbp-hog route holds no looks to find a face by.
  run = lorvex({"--model", dir + "/lbp.yml.gz", "--video", fixture().videos[1], "--out-dir", dir + "/lbp",
                "--index", dir + "/lbp-index.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = lorvex({"--out-dir", dir + "/lbp", "--find", kSharedDataDir + "/att_faces/s31/3.pgm"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Error: --find looks for a face by the face network's looks"), std::string::npos) << run.err;
  // Nor can the embedding route add its strangers to that folder's gallery.
  run = lorvex({"--model", fixture().model, "--video", fixture().videos[1], "--out-dir", dir + "/lbp", "--strangers"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the gallery holds no looks"), std::string::npos) << run.err;
  run = lorvex({"--out-dir", wholeBatch(), "--find", dir + "/no-such.jpg"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no-such.jpg: not a photo"), std::string::npos) << run.err;
}
