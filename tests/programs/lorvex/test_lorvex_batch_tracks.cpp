// Tracked batches: with --out-dir, each video of a batch follows its own
// appearances (tracks numbered afresh) into files of its own, records,
// timeline, report and sheet, each equal to the one its own run writes; a rerun
// skips the videos whose files are all there and redoes the others, keeping
// what an earlier run left whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/batch_fixtures.hpp"
#include "testing/drawn_appearances.hpp"

namespace fs = std::filesystem;

namespace {

ProgramRun lorvex(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {LORVEX_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, LORVEX_BUILD_DIR, {}, 300);
}

// The drawn appearances' frames in the order given, as an MJPG AVI; "" when it could not be written.
std::string writeDrawnFrames(const std::string& path, const std::vector<int>& frames) {
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(640, 480));
  if (!writer.isOpened()) return "";
  for (int f : frames) {
    std::vector<std::pair<std::string, cv::Point2d>> people;
    for (const DrawnPerson& p : drawnAppearancesAt(f)) people.push_back({p.drawn, p.centre});
    writer.write(drawnPeopleAt(cv::Size(640, 480), people, 100).image);
  }
  return path;
}

// A batch's jsonl records without their source and seconds: what a video's own run writes.
std::string withoutSource(const std::string& records, const std::string& source) {
  std::string tag = ",\"source\":\"" + source + "\"";
  std::string kept;
  std::istringstream lines(records);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find(tag);
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) line.erase(at, tag.size());
    kept += withoutSeconds(line) + "\n";
  }
  return kept;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) n++;
  return n;
}

const std::vector<std::string> kTrackedFiles = {".jsonl", ".timeline.csv", ".report.html", ".sheet.png"};

// Three drawn videos (the whole drawing, the same backwards, its first half)
// and a model of the demo people, in a folder of the test's own.
class TrackedBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeScratchDir(std::string("tracked-batch-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    model = saveDemoModel(dir);
    ASSERT_NE(model, "");
    std::vector<int> forward, backward, half;
    for (int f = 0; f < kDrawnFrames; f++) {
      forward.push_back(f);
      backward.insert(backward.begin(), f);
      if (f < kDrawnFrames / 2) half.push_back(f);
    }
    videos = {writeDrawnFrames(dir + "/forward.avi", forward), writeDrawnFrames(dir + "/backward.avi", backward),
              writeDrawnFrames(dir + "/half.avi", half)};
    for (const std::string& video : videos) ASSERT_NE(video, "");
  }

  // The tracked options; `files` is a result folder's base (endings) or one run's (names).
  std::vector<std::string> tracked(const std::string& base, bool batch) const {
    std::vector<std::string> args = {"--model", model, "--format", "jsonl", "--name-by", "track", "--sheet-by",
                                     "appearance"};
    for (const auto& [option, ending] : {std::pair<const char*, int>{"--timeline", 1}, {"--report", 2}, {"--sheet", 3}}) {
      args.insert(args.end(), {option, (batch ? "" : base) + kTrackedFiles[ending]});
    }
    if (batch) args.insert(args.end(), {"--out-dir", base});
    return args;
  }

  static constexpr bool kAnnotated = true;
  static constexpr const char* kAnnotatedEnding = ".annotated.avi";
  static std::vector<std::string> withAnnotated() {
    std::vector<std::string> endings = kTrackedFiles;
    endings.push_back(kAnnotatedEnding);
    return endings;
  }

  // The batch of the three videos, with an annotated video each when asked.
  ProgramRun batch(const std::string& out, bool annotated = false) const {
    std::vector<std::string> args = tracked(out, true);
    if (annotated) args.insert(args.end(), {"--annotate", kAnnotatedEnding});
    for (const std::string& video : videos) args.insert(args.end(), {"--video", video});
    return lorvex(args);
  }

  std::string resultOf(const std::string& out, const std::string& video, const std::string& ending) const {
    return out + "/" + fs::path(video).filename().string() + ending;  // the videos share one folder
  }

  std::string dir, model;
  std::vector<std::string> videos;
};

TEST_F(TrackedBatch, EachVideosFilesAreThoseOfItsOwnRun) {
  std::string out = dir + "/results";
  ProgramRun run = batch(out);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  for (const std::string& ending : kTrackedFiles) EXPECT_EQ(visibleFiles(out, ending), 3) << ending;
  for (const std::string& video : videos) {
    SCOPED_TRACE(video);
    std::string own = dir + "/own-" + fs::path(video).stem().string();
    std::vector<std::string> args = tracked(own, false);
    args.insert(args.end(), {"--video", video});
    ProgramRun one = lorvex(args);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_GE(count(one.out, "\"type\":\"appearance\""), 2u);  // the test needs appearances
    EXPECT_EQ(withoutSource(readAll(resultOf(out, video, ".jsonl")), video), withoutSeconds(one.out));
    for (const char* ending : {".timeline.csv", ".report.html", ".sheet.png"}) {
      EXPECT_EQ(readAll(resultOf(out, video, ending)), readAll(own + ending)) << ending;
    }
  }
  EXPECT_EQ(leftBehind(out), std::vector<std::string>());
}

// A run that stopped part way leaves some of a video's files: the rerun skips
// the complete video, keeps what is whole and makes what is missing, and the
// folder ends as one uninterrupted run's. Any one file missing, the records,
// the timeline, the report, the sheet or the annotated video, makes its video
// run again.
TEST_F(TrackedBatch, ARerunRedoesOnlyTheVideosWhoseFilesAreMissing) {
  std::string out = dir + "/results";
  ASSERT_EQ(batch(out, kAnnotated).status, 0);
  std::map<std::string, std::string> whole;
  for (const std::string& ending : withAnnotated()) {
    for (const std::string& video : videos) whole[resultOf(out, video, ending)] = readAll(resultOf(out, video, ending));
  }
  fs::remove(resultOf(out, videos[1], ".jsonl"));        // stopped before its records
  fs::remove(resultOf(out, videos[2], ".report.html"));  // a report asked for later

  ProgramRun again = batch(out, kAnnotated);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find(videos[0] + ": skipped, its results are complete"), std::string::npos) << again.err;
  EXPECT_EQ(count(again.err, ": skipped,"), 1u) << again.err;
  EXPECT_NE(again.err.find(videos[1] + ": keeping " + resultOf(out, videos[1], ".timeline.csv")), std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find(videos[2] + ": done"), std::string::npos) << again.err;
  for (const auto& [path, bytes] : whole) EXPECT_EQ(withoutSeconds(readAll(path)), withoutSeconds(bytes)) << path;

  for (const std::string& ending : withAnnotated()) {
    SCOPED_TRACE(ending);
    const std::string missing = resultOf(out, videos[2], ending);
    fs::remove(missing);
    ProgramRun redone = batch(out, kAnnotated);
    ASSERT_EQ(redone.status, 0) << redone.err;
    EXPECT_EQ(count(redone.err, ": skipped,"), 2u) << redone.err;
    EXPECT_NE(redone.err.find(videos[2] + ": done"), std::string::npos) << redone.err;
    EXPECT_EQ(withoutSeconds(readAll(missing)), withoutSeconds(whole[missing]));
  }

  // --force runs every video again and replaces each file, the timeline,
  // report, sheet and annotated video too: none of an earlier run is kept.
  for (const auto& [path, bytes] : whole) writeTextFile(path, "an earlier run's\n");
  std::vector<std::string> forced = tracked(out, true);
  forced.insert(forced.end(), {"--annotate", kAnnotatedEnding});
  for (const std::string& video : videos) forced.insert(forced.end(), {"--video", video});
  forced.push_back("--force");
  ProgramRun replaced = lorvex(forced);
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(count(replaced.err, ": done,"), 3u) << replaced.err;
  EXPECT_EQ(count(replaced.err, ": keeping"), 0u) << replaced.err;
  for (const auto& [path, bytes] : whole) EXPECT_EQ(withoutSeconds(readAll(path)), withoutSeconds(bytes)) << path;
}

TEST_F(TrackedBatch, TrackingABatchNeedsAResultFolder) {
  for (const char* option : {"--tracks", "--timeline", "--report"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> args = {"--model", model, "--video", videos[0], "--video", videos[1], option};
    if (std::string(option) != "--tracks") args.push_back(dir + "/x");
    ProgramRun run = lorvex(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("Error: the tracking options of a batch need --out-dir", 0), 0u) << run.err;
  }
}

}  // namespace
