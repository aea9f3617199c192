// Batches: lorvex naming many videos in one run with one model: records that
// carry their source and equal each video's own run, a failed video that leaves
// the others, result folders that a rerun resumes (after a SIGKILL too), and
// shards whose results together are one run's, under the same names.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/batch_fixtures.hpp"

namespace fs = std::filesystem;

namespace {

// lorvex with the demo model; its lines, its status.
ProgramRun lorvex(const std::vector<std::string>& args, const std::string& workDir = LORVEX_BUILD_DIR) {
  std::vector<std::string> argv = {LORVEX_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, workDir, {}, 300);
}

// The face and summary records of a jsonl run for one source, without source and seconds.
std::string recordsOfSource(const std::string& out, const std::string& source) {
  std::string tag = ",\"source\":\"" + source + "\"";
  std::string kept;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find(tag);
    if (at == std::string::npos) continue;
    kept += withoutSeconds(line.erase(at, tag.size())) + "\n";
  }
  return kept;
}

// The result name of a clip of one folder: its file name (the videos' common
// folder is that folder).
std::string nameOf(const std::string& clip) { return fs::path(clip).filename().string(); }

// Each test has a folder, a demo model and 20 clips of its own (ctest runs the
// tests of this file side by side).
class LorvexBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeScratchDir(std::string("lorvex-batch-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    model = saveDemoModel(dir);
    ASSERT_NE(model, "");
    clips = demoClips(dir, 20);
    ASSERT_EQ(clips.size(), 20u);
  }
  std::string dir, model;
  std::vector<std::string> clips;
};

TEST_F(LorvexBatch, EveryVideoOfOneRunNamesItsFacesAsItsOwnRunAndAFailedOneLeavesTheRest) {
  const std::vector<std::string> videos = {clips[0], clips[5], dir + "/missing.avi", clips[11]};
  std::vector<std::string> args = {"--model", model, "--format", "jsonl"};
  for (const std::string& video : videos) args.insert(args.end(), {"--video", video});
  ProgramRun batch = lorvex(args);
  EXPECT_EQ(batch.status, 1) << batch.err;
  EXPECT_NE(batch.err.find("Error: unable to open video " + dir + "/missing.avi\n"), std::string::npos) << batch.err;
  EXPECT_NE(batch.err.find("Error: 1 of 4 videos failed"), std::string::npos) << batch.err;
  std::istringstream lines(batch.out);
  int summaries = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.find("{\"type\":\"" + std::string(line.find("summary") != std::string::npos ? "summary" : "face") +
                        "\",\"source\":\""), std::string::npos) << line;
    summaries += line.find("\"type\":\"summary\"") != std::string::npos;
  }
  EXPECT_EQ(summaries, 3);
  for (const std::string& video : {videos[0], videos[1], videos[3]}) {
    SCOPED_TRACE(video);
    ProgramRun one = lorvex({"--model", model, "--format", "jsonl", "--video", video});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("\"type\":\"face\""), std::string::npos);
    EXPECT_EQ(recordsOfSource(batch.out, video), withoutSeconds(one.out));
  }
}

TEST_F(LorvexBatch, TextLinesOfAResultFolderAreEachVideosOwnAndTrainingHappensOnce) {
  std::string out = dir;
  std::vector<std::string> videos = {clips[2], clips[3]};
  ProgramRun batch = lorvex({"--training", kDemoTrainingList, "--videos", writeVideoList(out + "/list.txt", videos),
                             "--out-dir", out + "/results"});
  ASSERT_EQ(batch.status, 0) << batch.err;
  ProgramRun one = lorvex({"--training", kDemoTrainingList, "--video", videos[0]});
  ASSERT_EQ(one.status, 0);
  std::string trainingLines = one.out.substr(0, one.out.find("done detecting."));
  EXPECT_EQ(batch.out, trainingLines);  // the set average once; the frames went to the files
  EXPECT_EQ(readAll(out + "/results/" + nameOf(videos[0]) + ".txt"), one.out.substr(trainingLines.size()));
  EXPECT_EQ(visibleFiles(out + "/results", ".txt"), 2);
}

// CSV rows of a result folder: each video's file is its own run's CSV, header included.
TEST_F(LorvexBatch, CsvRowsOfAResultFolderAreEachVideosOwn) {
  std::string out = dir + "/results";
  ProgramRun batch = lorvex({"--model", model, "--format", "csv", "--out-dir", out, "--video", clips[6], "--video",
                             clips[9]});
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(batch.out, "");
  EXPECT_EQ(visibleFiles(out, ".csv"), 2);
  for (const std::string& video : {clips[6], clips[9]}) {
    SCOPED_TRACE(video);
    ProgramRun one = lorvex({"--model", model, "--format", "csv", "--video", video});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find('\n'), one.out.size() - 1);  // rows beyond the header
    EXPECT_EQ(readAll(out + "/" + nameOf(video) + ".csv"), one.out);
  }
}

TEST_F(LorvexBatch, ARerunSkipsCompleteVideosAndMakesOnlyWhatIsMissing) {
  std::string out = dir + "/results";
  std::vector<std::string> base = {"--model", model, "--format", "jsonl", "--out-dir", out,
                                   "--video", clips[1], "--video", clips[4]};
  ProgramRun first = lorvex(base);
  ASSERT_EQ(first.status, 0) << first.err;
  std::string records = out + "/" + nameOf(clips[1]) + ".jsonl";
  std::string before = readAll(records);
  ASSERT_NE(before, "");

  ProgramRun again = lorvex(base);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find(clips[1] + ": skipped, its results are complete"), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find(": done,"), std::string::npos) << again.err;
  EXPECT_EQ(readAll(records), before);  // not run, so not even its seconds changed

  // A sheet asked later: each video is run for it, its records kept as they are.
  std::vector<std::string> withSheet = base;
  withSheet.insert(withSheet.end(), {"--sheet", ".sheet.png"});
  ProgramRun sheets = lorvex(withSheet);
  EXPECT_EQ(sheets.status, 0) << sheets.err;
  EXPECT_TRUE(fs::is_regular_file(out + "/" + nameOf(clips[1]) + ".sheet.png"));
  EXPECT_TRUE(fs::is_regular_file(out + "/" + nameOf(clips[4]) + ".sheet.png"));
  EXPECT_EQ(readAll(records), before);

  // --force runs every video again and replaces its files.
  std::vector<std::string> forced = withSheet;
  forced.push_back("--force");
  ProgramRun replaced = lorvex(forced);
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(replaced.err.find("skipped"), std::string::npos) << replaced.err;
  EXPECT_EQ(withoutSeconds(readAll(records)), withoutSeconds(before));
  EXPECT_EQ(leftBehind(out), std::vector<std::string>());
}

// A rerun trusts a video's files only as far as its completion record vouches
// for them: an emptied or truncated file, one without a record, or files made
// with another model or other options are written again, saying why.
TEST_F(LorvexBatch, ARerunRedoesWhatTheCompletionRecordDoesNotVouchFor) {
  std::string out = dir + "/results";
  std::vector<std::string> base = {"--model", model, "--format", "jsonl", "--out-dir", out};
  for (int k = 0; k < 4; k++) base.insert(base.end(), {"--video", clips[k]});
  ProgramRun first = lorvex(base);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::map<std::string, std::string> reference = recordsIn(out);
  auto records = [&](int k) { return out + "/" + nameOf(clips[k]) + ".jsonl"; };
  writeTextFile(records(0), "");
  std::string whole = readAll(records(1));
  writeTextFile(records(1), whole.substr(0, whole.size() / 2));
  fs::remove(out + "/." + nameOf(clips[2]) + ".done");

  ProgramRun rerun = lorvex(base);
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  for (int k : {0, 1}) {
    EXPECT_NE(rerun.err.find(nameOf(clips[k]) + ".jsonl again: its size is not the one its completion record has"),
              std::string::npos) << rerun.err;
  }
  EXPECT_NE(rerun.err.find(nameOf(clips[2]) + ".jsonl again: it has no completion record"), std::string::npos)
      << rerun.err;
  EXPECT_NE(rerun.err.find(clips[3] + ": skipped, its results are complete"), std::string::npos) << rerun.err;
  EXPECT_EQ(recordsIn(out), reference);

  // Another model, or an option that changes what is found: every video again.
  std::string other = dir + "/other.yml.gz";
  ASSERT_EQ(lorvex({"--training", kDemoTrainingList, "--lighting", "clahe", "--save-model", other}).status, 0);
  std::vector<std::string> otherModel = base;
  otherModel[1] = other;
  std::vector<std::string> narrower = base;
  narrower.insert(narrower.end(), {"--search-width", "200"});
  for (const std::vector<std::string>& changed : {otherModel, narrower}) {
    ProgramRun again = lorvex(changed);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("skipped"), std::string::npos) << again.err;
    for (int k = 0; k < 4; k++) {
      EXPECT_NE(again.err.find(nameOf(clips[k]) + ".jsonl again: it was made with another model, other options or "
                                                  "another lorvex"),
                std::string::npos) << again.err;
    }
  }
  EXPECT_EQ(leftBehind(out), std::vector<std::string>());
}

// Two batches of one list into one folder at once share its videos out, each
// video written by one of them: both end well, with one run's files.
TEST_F(LorvexBatch, TwoBatchesIntoOneFolderAtOnceBothEndWithEveryVideoDone) {
  std::string list = writeVideoList(dir + "/list.txt", clips);
  auto args = [&](const std::string& out) {
    return std::vector<std::string>{LORVEX_BIN, "--model", model, "--format", "jsonl", "--videos", list, "--out-dir", out};
  };
  ProgramRun reference = runProgram(args(dir + "/reference"), LORVEX_BUILD_DIR, {}, 300);
  ASSERT_EQ(reference.status, 0) << reference.err;
  LaunchedProgram a = launchProgram(args(dir + "/shared"), LORVEX_BUILD_DIR);
  LaunchedProgram b = launchProgram(args(dir + "/shared"), LORVEX_BUILD_DIR);
  ProgramRun ranA = collectProgram(a), ranB = collectProgram(b);
  for (const ProgramRun* ran : {&ranA, &ranB}) {
    EXPECT_EQ(ran->status, 0) << ran->err;
    EXPECT_EQ(ran->err.find("Error"), std::string::npos) << ran->err;
  }
  EXPECT_EQ(recordsIn(dir + "/shared"), recordsIn(dir + "/reference"));
  EXPECT_EQ(leftBehind(dir + "/shared"), std::vector<std::string>());
}

// A video whose result names (with the ".NAME.tmp-XXXXXX" they are written
// under first) would pass the folder's NAME_MAX stops that video, naming
// the video and the bytes; a name of exactly the bound runs.
TEST_F(LorvexBatch, AResultNameTooLongForTheFolderStopsThatVideoAlone) {
  const std::string ending = fs::path(clips[0]).extension().string(), records = ".jsonl", temporary = ".tmp-XXXXXX.";
  const std::size_t longest = NAME_MAX - records.size() - temporary.size();
  fs::create_directories(dir + "/long");
  const std::string fits = dir + "/long/" + std::string(longest - ending.size(), 'f') + ending;
  const std::string over = dir + "/long/" + std::string(longest + 1 - ending.size(), 'o') + ending;
  fs::copy_file(clips[0], fits);
  fs::copy_file(clips[1], over);
  const std::string out = dir + "/long-results";
  ProgramRun batch = lorvex({"--model", model, "--format", "jsonl", "--out-dir", out, "--video", over, "--video", fits});
  EXPECT_EQ(batch.status, 1) << batch.err;
  EXPECT_NE(batch.err.find("the result names of " + over + " would be " + std::to_string(NAME_MAX + 1) +
                           " bytes with their temporary, at most " + std::to_string(NAME_MAX)),
            std::string::npos) << batch.err;
  EXPECT_TRUE(fs::exists(out + "/" + fs::path(fits).filename().string() + records)) << batch.err;
  EXPECT_FALSE(fs::exists(out + "/" + fs::path(over).filename().string() + records));
}

// The clips in two camera folders, so that a shard holding only one camera's
// clips would name them below that folder if it named its own share of the list.
TEST_F(LorvexBatch, ShardsTogetherWriteOneRunsResultsUnderTheNamesOfTheWholeList) {
  std::string scratch = dir;
  std::vector<std::string> videos;
  for (int k = 0; k < 7; k++) {
    std::string camera = scratch + "/archive/" + (k == 1 || k == 4 ? "cam1" : "cam2");
    fs::create_directories(camera);
    videos.push_back(camera + "/" + nameOf(clips[k]));
    fs::rename(clips[k], videos.back());
  }
  std::string list = writeVideoList(scratch + "/list.txt", videos);
  ProgramRun whole = lorvex({"--model", model, "--format", "jsonl", "--videos", list, "--out-dir", scratch + "/one"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (int k = 0; k < 3; k++) {
    std::string shard = std::to_string(k) + "/3";
    ProgramRun run = lorvex({"--model", model, "--format", "jsonl", "--videos", list, "--shard", shard, "--out-dir",
                             scratch + "/shards"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("shard " + shard + ": " + std::to_string(k == 0 ? 3 : 2) + " of the 7 videos"),
              std::string::npos) << run.err;
  }
  std::map<std::string, std::string> one = recordsIn(scratch + "/one");
  std::set<std::string> names;
  for (const auto& [name, records] : one) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"cam2%2Fclip0.avi.jsonl", "cam1%2Fclip1.avi.jsonl", "cam2%2Fclip2.avi.jsonl",
                                          "cam2%2Fclip3.avi.jsonl", "cam1%2Fclip4.avi.jsonl", "cam2%2Fclip5.avi.jsonl",
                                          "cam2%2Fclip6.avi.jsonl"}));
  EXPECT_EQ(recordsIn(scratch + "/shards"), one);

  // Below a folder given, and for a single video, its file name.
  ProgramRun below = lorvex({"--model", model, "--format", "jsonl", "--videos", list, "--shard", "1/3", "--names-below",
                             scratch, "--out-dir", scratch + "/below"});
  ASSERT_EQ(below.status, 0) << below.err;
  EXPECT_EQ(visibleFiles(scratch + "/below"), 2);
  EXPECT_TRUE(fs::is_regular_file(scratch + "/below/archive%2Fcam1%2Fclip4.avi.jsonl"));
  ProgramRun single = lorvex({"--model", model, "--format", "jsonl", "--video", videos[1], "--out-dir", scratch + "/single"});
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(recordsIn(scratch + "/single"), (std::map<std::string, std::string>{
                                                {"clip1.avi.jsonl", one.at("cam1%2Fclip1.avi.jsonl")}}));
}

// A batch of 20 videos killed (SIGKILL) midway, then run again, ends with the
// records of a run that was never stopped.
TEST_F(LorvexBatch, ABatchKilledMidwayAndRunAgainEndsWithTheUninterruptedRecords) {
  std::string scratch = dir;
  std::string list = writeVideoList(scratch + "/list.txt", clips);
  auto batchArgs = [&](const std::string& out) {
    return std::vector<std::string>{LORVEX_BIN, "--model", model, "--format", "jsonl", "--videos", list, "--out-dir", out};
  };
  ProgramRun reference = runProgram(batchArgs(scratch + "/reference"), LORVEX_BUILD_DIR, {}, 300);
  ASSERT_EQ(reference.status, 0) << reference.err;
  ASSERT_EQ(visibleFiles(scratch + "/reference"), 20);

  std::string out = scratch + "/killed";
  LaunchedProgram killed = launchProgram(batchArgs(out), LORVEX_BUILD_DIR);
  ASSERT_GT(killed.pid, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((!fs::is_directory(out) || visibleFiles(out) < 5) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(killed.pid, SIGKILL);
  ProgramRun stopped = collectProgram(killed);
  EXPECT_EQ(stopped.signal, SIGKILL);
  int recordsBeforeKill = visibleFiles(out);
  EXPECT_GE(recordsBeforeKill, 5);
  EXPECT_LT(recordsBeforeKill, 20) << "the batch ended before the kill; the test needs longer videos";
  // A video is complete once its completion record follows its records; the
  // kill may fall between the two, and that video is written again.
  int doneBeforeKill = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    std::string name = entry.path().filename().string();
    if (name[0] == '.' && name.size() > 5 && name.compare(name.size() - 5, 5, ".done") == 0) doneBeforeKill++;
  }
  EXPECT_GE(doneBeforeKill, recordsBeforeKill - 1);

  ProgramRun resumed = runProgram(batchArgs(out), LORVEX_BUILD_DIR, {}, 300);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  auto count = [&](const std::string& words) {
    std::size_t found = 0;
    for (std::size_t at = 0; (at = resumed.err.find(words, at)) != std::string::npos; at++) found++;
    return found;
  };
  EXPECT_EQ(count(": skipped,"), static_cast<std::size_t>(doneBeforeKill)) << resumed.err;
  EXPECT_EQ(count(" again: it has no completion record"), static_cast<std::size_t>(recordsBeforeKill - doneBeforeKill))
      << resumed.err;
  EXPECT_EQ(recordsIn(out), recordsIn(scratch + "/reference"));
}

TEST_F(LorvexBatch, WhatABatchCannotTakeIsAUsageErrorOrOneLineBeforeTraining) {
  std::string scratch = dir;
  std::string repeated = writeVideoList(scratch + "/repeated.txt", {clips[0], clips[1], clips[0]});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  } cases[] = {
      {{"--out-dir", scratch + "/o", "--camera", "0"}, 2, "Error: --camera cannot be used with several videos"},
      {{"--video", clips[0], "--video", clips[1], "--sheet", "s.png"}, 2,
       "Error: --sheet and --annotate of a batch need --out-dir"},
      {{"--out-dir", scratch + "/o", "--annotate", scratch + "/"}, 2, "Error: with --out-dir, --annotate gives the ending"},
      {{"--videos", clips[0], "--shard", "2/2"}, 2, "Error: --shard expects K/N"},
      {{"--video", clips[0], "--video", clips[1], "--format", "csv"}, 2, "Error: --format csv of a batch needs --out-dir"},
      {{"--video", clips[0], "--video", clips[1], "--tracks"}, 2, "Error: the tracking options of a batch need --out-dir"},
      {{"--videos", repeated}, 1, "Error: " + repeated + ":3: the video " + clips[0] + " is given twice (first by " +
                                      repeated + ":1)"},
      {{"--videos", scratch + "/none.txt"}, 1, "Error: unable to open the video list " + scratch + "/none.txt"},
      {{"--video", clips[0], "--names-below", scratch}, 2, "Error: --names-below gives the folder below which"},
      {{"--video", clips[0], "--out-dir", scratch + "/o", "--names-below", scratch + "/elsewhere"}, 1,
       "Error: --video: the video " + clips[0] + " is not below --names-below " + scratch + "/elsewhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"--training", kDemoTrainingList};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = lorvex(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;  // the first line: nothing was trained before it
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
