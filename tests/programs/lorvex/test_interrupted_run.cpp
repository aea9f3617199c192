// lorvex ended by SIGINT, SIGTERM or SIGPIPE: what it named so far is on its
// standard output in whole lines, no temporary is left beside its outputs, one
// line on standard error says so, and it ends by that signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "testing/demo_clips.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The size of the annotated video's hidden temporary in `dir`, -1 while there is none.
long long temporarySize(const std::string& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(".a.avi.tmp-", 0) == 0) return static_cast<long long>(entry.file_size());
  }
  return -1;
}

bool waitUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

std::vector<std::string> lorvexArgs(const std::string& dir, const std::string& format) {
  return {LORVEX_BIN, "--training", kDemoTrainingList, "--video", kDemoVideo, "--annotate", dir + "/a.avi",
          "--save-model", dir + "/m.yml", "--format", format, "--progress=false"};
}

std::string interruptedLine(int signal) {
  return std::string("Error: interrupted by ") + (signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGPIPE") +
         "; stopped before the end of the run\n";
}

// Every line of `out` a JSON face record, the last one whole.
void expectWholeFaceRecords(const std::string& out) {
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << line;
    EXPECT_EQ(record.value("type", ""), "face") << line;
  }
}

}  // namespace

// The signal comes once the annotated video is being written: the model was
// finished before the frames and stays, the video's temporary goes; the text
// lines are the designed run's first lines, cut after a whole line.
TEST(LorvexInterrupted, ASignalInTheFrameLoopKeepsWholeLinesAndLeavesNoTemporary) {
  const std::string designed = readAll(std::string(LORVEX_SOURCE_DIR) + "/tests/expected/lorvex-demo.out");
  ASSERT_FALSE(designed.empty());
  struct Case {
    int signal;
    std::string format;
  } cases[] = {{SIGINT, "text"}, {SIGTERM, "text"}, {SIGINT, "jsonl"}, {SIGTERM, "jsonl"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + " " + std::to_string(c.signal));
    std::string dir = makeScratchDir("LorvexInterrupted.FrameLoop");
    LaunchedProgram lorvex = launchProgram(lorvexArgs(dir, c.format), LORVEX_BUILD_DIR);
    ASSERT_GT(lorvex.pid, 0);
    bool writing = waitUntil([&] { return temporarySize(dir) > 0; });
    kill(lorvex.pid, c.signal);
    ProgramRun run = collectProgram(lorvex);
    ASSERT_TRUE(writing) << run.out << run.err;
    EXPECT_EQ(run.signal, c.signal) << run.err;
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"m.yml"});
    EXPECT_TRUE(run.err.size() >= interruptedLine(c.signal).size() &&
                run.err.compare(run.err.size() - interruptedLine(c.signal).size(), std::string::npos,
                                interruptedLine(c.signal)) == 0)
        << run.err;
    if (c.format == "jsonl") {
      expectWholeFaceRecords(run.out);
      continue;
    }
    EXPECT_NE(run.out.find("done detecting.\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(designed.compare(0, run.out.size(), run.out), 0) << run.out;
    EXPECT_LT(run.out.size(), designed.size());
  }
}

// A signal at any time, the first ones while it loads or trains: it still ends
// by the signal and leaves nothing unfinished (the model only when it was done).
TEST(LorvexInterrupted, ASignalAtAnyTimeLeavesNoTemporary) {
  for (int delayMs : {0, 100, 300, 600, 1000}) {
    SCOPED_TRACE(delayMs);
    std::string dir = makeScratchDir("LorvexInterrupted.AnyTime");
    LaunchedProgram lorvex = launchProgram(lorvexArgs(dir, "text"), LORVEX_BUILD_DIR);
    ASSERT_GT(lorvex.pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(lorvex.pid, SIGTERM);
    ProgramRun run = collectProgram(lorvex);
    EXPECT_EQ(run.signal, SIGTERM);
    std::set<std::string> left = namesIn(dir);
    left.erase("m.yml");
    EXPECT_EQ(left, std::set<std::string>{});
    EXPECT_TRUE(run.out.empty() || run.out.back() == '\n') << run.out;
  }
}

// With a sheet, a timeline and a report, SIGINT or SIGTERM in the frame loop
// ends the frames there: the three are written with what was seen, each marked
// as cut short, and the run still ends by the signal.
TEST(LorvexInterrupted, ASignalInTheFrameLoopWritesTheSheetTimelineAndReportOfWhatWasSeen) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::string dir = makeScratchDir("LorvexInterrupted.CutShort");
    std::vector<std::string> args = lorvexArgs(dir, "jsonl");
    args.insert(args.end(), {"--sheet", dir + "/s.png", "--timeline", dir + "/t.csv", "--report", dir + "/r.html"});
    LaunchedProgram lorvex = launchProgram(args, LORVEX_BUILD_DIR);
    ASSERT_GT(lorvex.pid, 0);
    bool writing = waitUntil([&] { return temporarySize(dir) > 100000; });  // some frames into the video
    kill(lorvex.pid, signal);
    ProgramRun run = collectProgram(lorvex);
    ASSERT_TRUE(writing) << run.err;
    EXPECT_EQ(run.signal, signal) << run.err;
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"m.yml", "s.png", "t.csv", "r.html"}));
    std::string note = std::string("cut short by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM");
    std::string timeline = readAll(dir + "/t.csv");
    EXPECT_EQ(timeline.rfind("name,start_ms,end_ms,duration_ms,faces,score\n", 0), 0u) << timeline;
    EXPECT_GE(std::count(timeline.begin(), timeline.end(), '\n'), 3) << "a row at least: " << timeline;
    EXPECT_EQ(timeline.substr(timeline.size() - note.size() - 3), "# " + note + "\n") << timeline;
    EXPECT_NE(readAll(dir + "/r.html").find("This run was " + note + ": it shows what was seen up to "),
              std::string::npos);
    EXPECT_FALSE(cv::imread(dir + "/s.png").empty());
    expectWholeFaceRecords(run.out.substr(0, run.out.find("{\"type\":\"appearance\"")));
    EXPECT_TRUE(run.err.size() >= interruptedLine(signal).size() &&
                run.err.compare(run.err.size() - interruptedLine(signal).size(), std::string::npos,
                                interruptedLine(signal)) == 0)
        << run.err;
  }
}

// A reader that takes one line and goes away, as `| head -1` does.
TEST(LorvexInterrupted, AReaderThatGoesAwayEndsTheRunBySigpipe) {
  std::string dir = makeScratchDir("LorvexInterrupted.Sigpipe");
  LaunchedProgram lorvex = launchProgram(lorvexArgs(dir, "jsonl"), LORVEX_BUILD_DIR);
  ASSERT_GT(lorvex.pid, 0);
  std::string first;
  char c = 0;
  while (read(lorvex.out, &c, 1) == 1 && c != '\n') first += c;
  close(lorvex.out);
  lorvex.out = -1;
  ProgramRun run = collectProgram(lorvex);
  EXPECT_EQ(first.rfind("{\"type\":\"face\"", 0), 0u) << first;
  EXPECT_EQ(run.signal, SIGPIPE) << run.err;
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"m.yml"});
  EXPECT_NE(run.err.find(interruptedLine(SIGPIPE)), std::string::npos) << run.err;
}
