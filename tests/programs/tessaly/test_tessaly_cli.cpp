#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/alignment/face_alignment.hpp"
#include "harvester/core/fetch.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"
#include "testing/synthetic_frames.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Timings vary from run to run; everything else on the line does not.
std::string withoutTimings(const std::string& out) {
  return std::regex_replace(out, std::regex("detection time = [0-9.e+-]+ ms"), "detection time = T ms");
}

const std::string kSummaryHead = "Summary statistics: \n\n";

// A stand-in for wget that records its arguments and acts on the address (its
// last argument): "fail" exits 8, "signal" kills itself, "text" sends a page,
// "empty" nothing, "hang" waits (its pid in LOG.pids), else the fixture's photo.
const char* kFakeWget = R"sh(#!/bin/sh
printf '%s\0' "$(basename "$0")" "$@" >> "$FAKE_WGET_LOG"
printf '\n' >> "$FAKE_WGET_LOG"
for address; do :; done
case "$address" in
  *fail*) exit 8 ;;
  *signal*) kill -9 $$ ;;
  *text*) echo '<html>not a photo</html>'; exit 0 ;;
  *empty*) exit 0 ;;
  *hang*) echo $$ >> "$FAKE_WGET_LOG.pids"; exec sleep 30 ;;
esac
cat "$FAKE_WGET_PHOTO"
)sh";

class FakeWgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeScratchDir(std::string("TessalyCli.") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    work = dir + "/work";
    bin = dir + "/bin";
    fs::create_directories(work);
    fs::create_directories(bin);
    writeTextFile(bin + "/wget", kFakeWget);
    fs::permissions(bin + "/wget", fs::perms::owner_all);
    photo = dir + "/photo.jpg";
    ASSERT_TRUE(cv::imwrite(photo, drawnPhoto(cv::Size(480, 438), {{"ada", 26.8, 23.9}}).image));
  }
  std::vector<std::string> environment(const std::string& path) const {
    return {"PATH=" + path, "FAKE_WGET_LOG=" + dir + "/wget.log",
            "FAKE_WGET_PHOTO=" + photo};
  }
  std::vector<std::string> command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {TESSALY_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  ProgramRun run(const std::vector<std::string>& args, const std::string& workDir = "") {
    return runProgram(command(args), workDir.empty() ? work : workDir, environment(bin + ":" + std::getenv("PATH")));
  }
  // One entry per start of wget, each its argument vector.
  std::vector<std::vector<std::string>> wgetCalls() const {
    std::vector<std::vector<std::string>> calls;
    std::ifstream log(dir + "/wget.log", std::ios::binary);
    for (std::string record; std::getline(log, record);) {
      std::vector<std::string> args;
      std::istringstream fields(record);
      for (std::string arg; std::getline(fields, arg, '\0');) args.push_back(arg);
      calls.push_back(args);
    }
    return calls;
  }
  std::set<std::string> workFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work)) names.insert(entry.path().filename().string());
    return names;
  }
  std::string dir, work, bin;
  std::string photo;  // what the stand-in sends: 480 x 438, one face centred at 26.8 %, 23.9 %
};

std::vector<std::string> wgetCall(const std::string& address) {
  return {"wget", "--timeout=30", "--tries=3", "-O", "-", "--", address};
}

const std::string kSummaryNone = kSummaryHead + " Total Pictures: 0 \n Total Tags: 0 \n Total Detections: 0 \n";

// One photo whose single tag lies on the face of the stand-in's photo.
const std::string kOneFaceListing = R"({
   "tags": [
      {
         "name": "Mary Ann SMITH",
         "x": 26.8,
         "y": 23.9
      }
   ],
   "source": "http:\/\/127.0.0.1\/a.jpg"
})";

std::string readBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

TEST_F(FakeWgetTest, AddressReachesWgetAsOneArgumentAndOnlySearchedPhotosCount) {
  writeTextFile(work + "/listing.txt", R"({
   "tags": {
      "name": "Mary Ann SMITH",
      "x": 26.8,
      "y": 23.9
   },
   "source": "http:\/\/127.0.0.1\/a b.jpg?x=1&y=$HOME;id `id` | cat > ..\/pwned",
   "tags": {
   },
   "source": "-O..\/owned.jpg",
   "tags": {
   "source": "http:\/\/127.0.0.1\/fail",
   "tags": {
   "source": "http:\/\/127.0.0.1\/signal",
   "tags": {
      "name": "A",
      "x": 1,
      "y": 2,
      "name": "B",
      "x": 3,
      "y": 4,
   "source": "http:\/\/127.0.0.1\/text\\x",
   "tags": {
   "source": "http:\/\/127.0.0.1\/empty",
})");
  ProgramRun result = run({"listing.txt"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(withoutTimings(result.out),
            "mary_ann_smith, x: 26, y: 23\n"
            "http:\\/\\/127.0.0.1\\/a b.jpg?x=1&y=$HOME;id `id` | cat > ..\\/pwned\n"
            "detection time = T ms\n"
            "-O..\\/owned.jpg\n"
            "detection time = T ms\n"
            "http:\\/\\/127.0.0.1\\/fail\n"
            "Error: download of http://127.0.0.1/fail failed: wget exit status 8, an error answer from the server "
            "(such as 404 Not Found)\n"
            "http:\\/\\/127.0.0.1\\/signal\n"
            "Error: download of http://127.0.0.1/signal failed: wget ended by signal 9\n"
            "a, x: 1, y: 2\n"
            "b, x: 3, y: 4\n"
            "http:\\/\\/127.0.0.1\\/text\\\\x\n"
            "Error: http://127.0.0.1/text\\x: the download is an HTML page, not an image; no faces searched\n"
            "http:\\/\\/127.0.0.1\\/empty\n"
            "Error: http://127.0.0.1/empty: the download is empty; no faces searched\n" +
                kSummaryHead + " Total Pictures: 2 \n Total Tags: 1 \n Total Detections: 1 \n");
  EXPECT_EQ(wgetCalls(), (std::vector<std::vector<std::string>>{
                             wgetCall("http://127.0.0.1/a b.jpg?x=1&y=$HOME;id `id` | cat > ../pwned"),
                             wgetCall("-O../owned.jpg"), wgetCall("http://127.0.0.1/fail"),
                             wgetCall("http://127.0.0.1/signal"), wgetCall("http://127.0.0.1/text\\x"),
                             wgetCall("http://127.0.0.1/empty")}));
  // No download is left under a temporary name; test.jpg is the last download.
  EXPECT_EQ(workFiles(), (std::set<std::string>{"listing.txt", "test.jpg", "mary_ann_smith0.jpg"}));
  EXPECT_EQ(fs::file_size(work + "/test.jpg"), 0u);
  EXPECT_FALSE(fs::exists(dir + "/owned.jpg"));
  EXPECT_FALSE(fs::exists(dir + "/pwned"));
}

TEST_F(FakeWgetTest, BadInputOneLineAndAStatus) {
  writeTextFile(work + "/listing.txt", "\"tags\": {\n\"source\": \"http://127.0.0.1/a.jpg\"\n");
  fs::create_directories(work + "/a-directory");
  fs::create_directories(dir + "/download-is-a-folder/test.jpg");
  fs::create_directories(dir + "/numbered-too-far");
  writeTextFile(dir + "/numbered-too-far/x1000000000.jpg", "");
  const std::string path = bin + ":" + std::getenv("PATH"), listing = work + "/listing.txt";
  const std::string seeHelp = "; see tessaly --help\n";
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string workDir, path, cascade, out;
    int status;
  } cases[] = {
      {"no argument", {}, work, path, "", "Usage: tessaly PHOTO_LISTING\n", 2},
      {"an unknown option", {"--frobnicate", "listing.txt"}, work, path, "",
       "Error: The following argument was not expected: --frobnicate" + seeHelp, 2},
      {"a missing value", {"listing.txt", "--tries"}, work, path, "", "Error: --tries: 1 required N missing" + seeHelp,
       2},
      {"a value out of range", {"--jobs", "0", "listing.txt"}, work, path, "",
       "Error: --jobs: Value 0 not in range 1 to 64" + seeHelp, 2},
      {"a listing that does not exist", {"missing\x1B[2J.txt"}, work, path, "",
       "Error: unable to open missing\\x1B[2J.txt \n", 1},
      {"a directory as the listing", {"a-directory"}, work, path, "", "Error: unable to open a-directory \n", 1},
      {"a cascade that cannot be loaded, before any download", {"listing.txt"}, work, path, "<opencv_storage>broken",
       "Error: unable to load the face cascade haarcascade_frontalface_alt.xml \n", 1},
      {"a folder where photos are downloaded", {listing}, dir + "/download-is-a-folder", path, "",
       "Error: test.jpg in the working folder is a folder; photos are downloaded under that name\n", 1},
      {"crop numbers that cannot continue", {listing}, dir + "/numbered-too-far", path, "",
       "Error: x1000000000.jpg in the working folder ends in a number above 999999999; crop numbers cannot continue "
       "after it\n",
       1},
      // Not writable even for root, whom plain permissions do not stop.
      {"a working folder that is not writable", {listing}, "/proc/self", path, "",
       "Error: cannot write in the working folder: ", 1},
      {"no wget to start", {"listing.txt"}, work, dir + "/no-such-bin", "",
       "http://127.0.0.1/a.jpg\nError: download of http://127.0.0.1/a.jpg failed: unable to start wget: No such file "
       "or directory\n" +
           kSummaryNone,
       0},
  };
  for (const Case& c : cases) {
    fs::remove(dir + "/wget.log");
    fs::remove(work + "/haarcascade_frontalface_alt.xml");
    if (!c.cascade.empty()) writeTextFile(work + "/haarcascade_frontalface_alt.xml", c.cascade);
    ProgramRun result = runProgram(command(c.args), c.workDir, environment(c.path));
    if (c.out.back() == '\n') {
      EXPECT_EQ(result.out, c.out) << c.what;
    } else {  // a system message ends the line
      EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << c.what << ": " << result.out;
      EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << c.what;
    }
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_TRUE(wgetCalls().empty()) << c.what;
  }
}
TEST_F(FakeWgetTest, HelpAndVersionOnStandardOutput) {
  ProgramRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tessaly [OPTIONS] PHOTO_LISTING"), std::string::npos) << help.out;
  for (const char* option : {"--timeout SECONDS=30", "--tries N=3", "--max-pixels N=40000000", "--jobs N=1"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  ProgramRun version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tessaly ") + LORVEX_VERSION + "\n");
  EXPECT_TRUE(wgetCalls().empty());
}

// The bounds hold a photo of exactly their size (pixels, bytes) and refuse one
// beyond them.
TEST_F(FakeWgetTest, PixelAndDownloadBoundsAndUnwritableCrops) {
  const std::string tagLine = "mary_ann_smith, x: 26, y: 23\nhttp:\\/\\/127.0.0.1\\/a.jpg\n";
  const std::string longName(300, 'n');
  const std::string bytes = std::to_string(fs::file_size(photo)), fewer = std::to_string(fs::file_size(photo) - 1);
  struct Case {
    std::string what;
    std::vector<std::string> options;
    std::string name, out;
    int status;
    std::string afterSummary = "";
  } cases[] = {
      {"no options", {}, "Mary Ann SMITH", tagLine + "detection time = T ms\n", 0},
      {"a photo of more pixels than the bound (480 x 438)", {"--max-pixels", "210239"}, "Mary Ann SMITH",
       tagLine + "Error: http://127.0.0.1/a.jpg: the photo is 480 x 438 pixels, more than --max-pixels 210239; "
                 "no faces searched\n",
       1,  // with an option, a photo not searched fails the run
       "Error: no photo gave a crop (0 photos searched, 1 not fetched or searched)\n"},
      {"a photo of the bound's size", {"--max-pixels=210240"}, "Mary Ann SMITH", tagLine + "detection time = T ms\n", 0},
      {"a download of the bound's size", {"--max-download", bytes}, "Mary Ann SMITH",
       tagLine + "detection time = T ms\n", 0},
      {"a download a byte over the bound", {"--max-download", fewer}, "Mary Ann SMITH",
       tagLine + "Error: download of http://127.0.0.1/a.jpg failed: it grew past --max-download " + fewer + " bytes\n",
       1, "Error: no photo gave a crop (0 photos searched, 1 not fetched or searched)\n"},
      {"a crop that cannot be written", {}, longName,
       longName + ", x: 26, y: 23\nhttp:\\/\\/127.0.0.1\\/a.jpg\ndetection time = T ms\nError: unable to write face "
                  "crop " + longName + "0.jpg: File name too long\n",
       1},
      // A face found whose crop could not be written gave no crop either.
      {"with an option, a crop that cannot be written", {"--jobs", "1"}, longName,
       longName + ", x: 26, y: 23\nhttp:\\/\\/127.0.0.1\\/a.jpg\ndetection time = T ms\nError: unable to write face "
                  "crop " + longName + "0.jpg: File name too long\n",
       1, "Error: no photo gave a crop (1 photos searched, 0 not fetched or searched)\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(work);
    fs::create_directories(work);
    std::string listing = kOneFaceListing;
    listing.replace(listing.find("Mary Ann SMITH"), 14, c.name);
    writeTextFile(work + "/listing.json", listing);
    std::vector<std::string> args = c.options;
    args.push_back("listing.json");
    ProgramRun result = run(args);
    bool searched = c.out.find("detection time") != std::string::npos;
    EXPECT_EQ(withoutTimings(result.out), c.out + kSummaryHead + " Total Pictures: " + (searched ? "1" : "0") +
                                              " \n Total Tags: " + (searched ? "1" : "0") +
                                              " \n Total Detections: " + (searched ? "1" : "0") + " \n" + c.afterSummary)
        << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
  }
}

// A link named like the download or a crop is replaced or passed over, never
// written through; a file already named like a crop, or a crop of a run before,
// is never overwritten: numbering goes on after the highest number there.
TEST_F(FakeWgetTest, NeverOverwritesAFileNorWritesThroughALink) {
  writeTextFile(work + "/listing.json", kOneFaceListing);
  writeTextFile(dir + "/victim.jpg", "victim");
  fs::create_symlink("../victim.jpg", work + "/test.jpg");
  fs::create_symlink("../made-through-a-link.jpg", work + "/mary_ann_smith0.jpg");
  writeTextFile(work + "/ann7.jpg", "a file of the user's");
  const std::string summary = kSummaryHead + " Total Pictures: 1 \n Total Tags: 1 \n Total Detections: 1 \n";

  ProgramRun first = run({"listing.json"});
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find(summary), std::string::npos) << first.out;
  EXPECT_EQ(readBytes(dir + "/victim.jpg"), "victim");
  EXPECT_FALSE(fs::exists(dir + "/made-through-a-link.jpg"));
  EXPECT_FALSE(fs::is_symlink(work + "/test.jpg"));
  EXPECT_EQ(readBytes(work + "/test.jpg"), readBytes(photo));
  EXPECT_EQ(readBytes(work + "/ann7.jpg"), "a file of the user's");
  std::string firstCrop = readBytes(work + "/mary_ann_smith8.jpg");
  EXPECT_EQ(cv::imdecode(std::vector<unsigned char>(firstCrop.begin(), firstCrop.end()), cv::IMREAD_COLOR).size(),
            cv::Size(40, 40));

  ProgramRun second = run({"listing.json"});
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_NE(second.out.find(summary), std::string::npos) << second.out;
  EXPECT_EQ(readBytes(work + "/mary_ann_smith8.jpg"), firstCrop);
  EXPECT_EQ(workFiles(), (std::set<std::string>{"listing.json", "test.jpg", "mary_ann_smith0.jpg", "ann7.jpg",
                                                "mary_ann_smith8.jpg", "mary_ann_smith9.jpg"}));
}

namespace {

// A program started without waiting for it, its standard output on a pipe.
struct StartedProgram {
  pid_t pid = -1;
  int out = -1;
};

StartedProgram startProgram(const std::vector<std::string>& argv, const std::string& workDir,
                            const std::vector<std::string>& env) {
  StartedProgram started;
  int fds[2];
  if (pipe(fds) != 0) return started;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  if (posix_spawn(&started.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) started.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  started.out = fds[0];
  return started;
}

std::vector<pid_t> pidsIn(const std::string& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// Sends `signal`, then reads the program's standard output to its end and reaps
// it: the output and the wait status.
std::pair<std::string, int> signalAndWait(StartedProgram& program, int signal) {
  kill(program.pid, signal);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(program.out, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(program.out);
  int status = 0;
  waitpid(program.pid, &status, 0);
  return {out, status};
}

}  // namespace

// wget waits for ever on a server that never answers: the signal must end it,
// and the run, whichever thread waits for it.
TEST_F(FakeWgetTest, AnInterruptEndsTheDownloadsThenTheRun) {
  writeTextFile(work + "/listing.json", "\"tags\": [\n\"source\": \"http://127.0.0.1/hang1\"\n\"tags\": [\n"
                                        "\"source\": \"http://127.0.0.1/hang2\"\n\"tags\": [\n"
                                        "\"source\": \"http://127.0.0.1/hang3\"\n");
  struct Case {
    int signal;
    std::string jobs;
    std::size_t downloads;
    std::string out;
  } cases[] = {
      {SIGTERM, "1", 1, "http://127.0.0.1/hang1\nError: interrupted by SIGTERM; stopped before the end of the listing\n"},
      {SIGINT, "3", 3, "Error: interrupted by SIGINT; stopped before the end of the listing\n"},
  };
  for (const Case& c : cases) {
    fs::remove(dir + "/wget.log.pids");
    std::vector<std::string> env = environment(bin + ":" + std::getenv("PATH"));
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    StartedProgram tessaly = startProgram(command({"--jobs", c.jobs, "listing.json"}), work, env);
    ASSERT_GT(tessaly.pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pidsIn(dir + "/wget.log.pids").size() < c.downloads && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<pid_t> downloads = pidsIn(dir + "/wget.log.pids");
    EXPECT_EQ(downloads.size(), c.downloads) << c.jobs;
    auto [out, status] = signalAndWait(tessaly, c.signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.jobs << ": status " << status;
    EXPECT_EQ(out, c.out) << c.jobs;
    for (pid_t pid : downloads) EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH) << "wget " << pid << " still runs";
    EXPECT_EQ(workFiles(), std::set<std::string>{"listing.json"}) << c.jobs;  // no download left behind
  }
}

// One run at a time in a folder: a second is refused before any download, with
// one line, and the folder is free again once the first has ended.
TEST_F(FakeWgetTest, ASecondRunInTheFolderIsRefused) {
  writeTextFile(work + "/listing.json", kOneFaceListing);
  int held = open(work.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  ProgramRun refused = run({"listing.json"});
  EXPECT_EQ(refused.out, "Error: another tessaly run is harvesting in this folder; wait for it to end or run elsewhere\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(wgetCalls().empty());
  close(held);
  ProgramRun after = run({"listing.json"});
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_EQ(workFiles(), (std::set<std::string>{"listing.json", "test.jpg", "mary_ann_smith0.jpg"}));
}

namespace {

// Two photos (the stand-in sends the same one): tags whose names end in digits on
// its face, and one on the bare wall.
const std::string kTwoPhotoListing = R"({
   "tags": [
      {
        "name": "Person01",
        "x": 26.8,
        "y": 23.9
      },
      {
        "name": "Nobody",
        "x": 90,
        "y": 90
      }
   ],
   "source": "http:\/\/127.0.0.1\/a.jpg",
   "tags": [
      {
        "name": "Person02",
        "x": 26.8,
        "y": 23.9
      }
   ],
   "source": "http:\/\/127.0.0.1\/b.jpg"
})";

std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

}  // namespace

// The manifest keeps each crop's tag name, digits and all, with its photo, tag
// and face; with an option a tag that no face holds is a line; tessaly-list takes
// the labels from the manifest.
TEST_F(FakeWgetTest, ManifestNamesEveryCropAndTessalyListTakesItsLabels) {
  writeTextFile(work + "/listing.json", kTwoPhotoListing);
  ProgramRun result = run({"--manifest", "faces.csv", "listing.json"});
  const std::string tooFew = " face, too few to train (the recognizer's 10-fold search needs at least 10)\n";
  EXPECT_EQ(withoutTimings(result.out),
            "person01, x: 26, y: 23\nnobody, x: 90, y: 90\nhttp:\\/\\/127.0.0.1\\/a.jpg\ndetection time = T ms\n"
            "Warning: no face found at the tag nobody, x: 90, y: 90\n"
            "person02, x: 26, y: 23\nhttp:\\/\\/127.0.0.1\\/b.jpg\ndetection time = T ms\n" +
                kSummaryHead + " Total Pictures: 2 \n Total Tags: 3 \n Total Detections: 2 \n" + "person01: 1" + tooFew +
                "person02: 1" + tooFew);
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> rows = splitLines(readBytes(work + "/faces.csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "file,name,address,tag_x,tag_y,face_x,face_y,face_width,face_height");
  const char* expected[][4] = {{"person010.jpg", "person01", "http://127.0.0.1/a.jpg", "26.8"},
                               {"person021.jpg", "person02", "http://127.0.0.1/b.jpg", "26.8"}};
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> f = csvFields(rows[i + 1]);
    ASSERT_EQ(f.size(), 9u) << rows[i + 1];
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f[k], expected[i][k]) << rows[i + 1];
    EXPECT_EQ(f[4], "23.9");
    cv::Rect face(std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8]));
    EXPECT_TRUE(face.contains(cv::Point(129, 105))) << rows[i + 1];  // the tag point in the 480 x 438 photo
  }
  // A second run appends, numbering past the digits that end the names there
  // ("person021": 21).
  ASSERT_EQ(run({"--manifest", "faces.csv", "listing.json"}).status, 0);
  EXPECT_EQ(splitLines(readBytes(work + "/faces.csv")).size(), 5u);
  EXPECT_EQ(csvFields(splitLines(readBytes(work + "/faces.csv"))[3])[0], "person0122.jpg");

  ProgramRun listing = runProgram({std::string(LORVEX_BUILD_DIR) + "/tessaly-list", "--manifest", work + "/faces.csv",
                                   work, dir + "/list.txt"},
                                  dir);
  EXPECT_EQ(listing.status, 0) << listing.out;
  EXPECT_EQ(readBytes(dir + "/list.txt"), "person01 " + work + "/person010.jpg\nperson02 " + work +
                                              "/person021.jpg\nperson01 " + work + "/person0122.jpg\nperson02 " +
                                              work + "/person0223.jpg\n");
}

// Names from a listing reach the manifest safely: one a spreadsheet would run
// as a formula starts with an apostrophe there, which tessaly-list and lorvex
// take off (their labels are the tags exactly); a tag holding control bytes
// gets no row, and a line says so.
TEST_F(FakeWgetTest, ManifestNamesAreSafeInASpreadsheetAndReadBackExactly) {
  std::string listing = "{\n";
  for (const char* tag : {"=1+2", "@Eve", "Ann\x1b[31m"}) {
    listing += std::string("   \"tags\": [\n      {\n        \"name\": \"") + tag +
               "\",\n        \"x\": 26.8,\n        \"y\": 23.9\n      }\n   ],\n   \"source\": \"http:\\/\\/127.0.0.1\\/a.jpg\",\n";
  }
  writeTextFile(work + "/listing.json", listing + "}\n");
  ProgramRun harvest = run({"--manifest", "manifest.csv", "listing.json"});
  EXPECT_EQ(harvest.status, 0) << harvest.out;
  EXPECT_NE(harvest.out.find("Warning: the tag ann\\x1B[31m holds control bytes, which a label may not; its crop "
                             "ann_[31m2.jpg is left out of the manifest manifest.csv\n"),
            std::string::npos)
      << harvest.out;
  std::vector<std::string> rows = splitLines(readBytes(work + "/manifest.csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].substr(0, rows[1].find(",http")), "'=1+20.jpg,'=1+2");
  EXPECT_EQ(rows[2].substr(0, rows[2].find(",http")), "'@eve1.jpg,'@eve");
  EXPECT_EQ(readBytes(work + "/manifest.csv").find('\x1b'), std::string::npos);

  ProgramRun listed = runProgram({std::string(LORVEX_BUILD_DIR) + "/tessaly-list", "--manifest",
                                  work + "/manifest.csv", work, dir + "/list.txt"},
                                 dir);
  EXPECT_EQ(listed.status, 0) << listed.out;
  // In run-number order, "=1+20" being number 20 to a folder's reader.
  EXPECT_EQ(readBytes(dir + "/list.txt"), "@eve " + work + "/@eve1.jpg\n=1+2 " + work + "/=1+20.jpg\n");
  ProgramRun trained = runProgram({LORVEX_BIN, "--training", work, "--features", "pixels", "--progress=false"},
                                  LORVEX_BUILD_DIR, {}, 600);
  EXPECT_EQ(trained.err.substr(0, trained.err.find("Error")),
            "=1+2: 1 image read, 1 face used, 0 skipped\n@eve: 1 image read, 1 face used, 0 skipped\n");
}

// --shard K/N takes every N-th photo from the K-th, drops the others' lines, and
// prefixes its crops so that shards never share a name; --cut-size sets the side.
TEST_F(FakeWgetTest, ShardsTakeEveryNthPhotoAndCutSizeSetsTheCropSide) {
  writeTextFile(work + "/listing.json", kTwoPhotoListing);
  ProgramRun first = run({"--shard", "0/2", "--cut-size", "96", "listing.json"});
  EXPECT_EQ(withoutTimings(first.out),
            "person01, x: 26, y: 23\nnobody, x: 90, y: 90\nhttp:\\/\\/127.0.0.1\\/a.jpg\ndetection time = T ms\n"
            "Warning: no face found at the tag nobody, x: 90, y: 90\n" +
                kSummaryHead + " Total Pictures: 1 \n Total Tags: 2 \n Total Detections: 1 \n");
  ProgramRun second = run({"--shard=1/2", "listing.json"});
  EXPECT_EQ(withoutTimings(second.out), "person02, x: 26, y: 23\nhttp:\\/\\/127.0.0.1\\/b.jpg\ndetection time = T ms\n" +
                                            kSummaryHead + " Total Pictures: 1 \n Total Tags: 1 \n Total Detections: 1 \n");
  EXPECT_EQ(wgetCalls().size(), 2u);
  EXPECT_EQ(workFiles(), (std::set<std::string>{"listing.json", "test.jpg", "s0of2-person010.jpg", "s1of2-person0211.jpg"}));
  EXPECT_EQ(cv::imread(work + "/s0of2-person010.jpg").size(), cv::Size(96, 96));
  EXPECT_EQ(cv::imread(work + "/s1of2-person0211.jpg").size(), cv::Size(40, 40));
  for (const char* bad : {"2/2", "1", "-1/2", "a/b", "0/0", "0/1000000"}) {
    ProgramRun refused = run({"--shard", bad, "listing.json"});
    EXPECT_EQ(refused.status, 2) << bad;
    EXPECT_EQ(refused.out.rfind("Error: --shard expects K/N with 0 <= K < N <= 999999 (", 0), 0u) << bad << ": " << refused.out;
  }
}

// --cut-size N writes every crop at N x N, cut from the photo's own pixels at the
// face the manifest gives; tessaly-list lists such crops; a size out of range or
// no number is one line and status 2, before any download.
TEST_F(FakeWgetTest, CutSizeWritesEachCropAtItsSideFromThePhoto) {
  writeTextFile(dir + "/listing.json", kOneFaceListing);
  const cv::Mat sent = cv::imread(photo, cv::IMREAD_COLOR);
  for (int side : {8, 40, 96, 150, 512}) {
    fs::remove_all(work);
    fs::create_directories(work);
    ProgramRun harvest = run({"--cut-size", std::to_string(side), "--manifest", "faces.csv", dir + "/listing.json"});
    ASSERT_EQ(harvest.status, 0) << harvest.out;
    std::vector<std::string> rows = splitLines(readBytes(work + "/faces.csv"));
    ASSERT_EQ(rows.size(), 2u) << side;
    std::vector<std::string> f = csvFields(rows[1]);
    ASSERT_EQ(f.size(), 9u) << rows[1];
    EXPECT_EQ(f[0], "mary_ann_smith0.jpg");
    cv::Mat crop = cv::imread(work + "/" + f[0], cv::IMREAD_COLOR), expected;
    ASSERT_EQ(crop.size(), cv::Size(side, side)) << side;
    cv::Rect face(std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8]));
    cv::resize(sent(face), expected, crop.size(), 0, 0, cv::INTER_CUBIC);
    const double jpegLoss = side < 40 ? 8.0 : 4.0;  // mean per channel; JPEG loses more on a tiny crop
    EXPECT_LT(cv::norm(crop, expected, cv::NORM_L1) / crop.total() / 3, jpegLoss) << side;

    ProgramRun listed = runProgram({std::string(LORVEX_BUILD_DIR) + "/tessaly-list", "--force", "--manifest",
                                    work + "/faces.csv", work, dir + "/list.txt"},
                                   dir);
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_EQ(readBytes(dir + "/list.txt"), f[1] + " " + work + "/" + f[0] + "\n") << side;
    EXPECT_EQ(listed.out.find("Warning: 1 of the crops are not 40x40") != std::string::npos, side != 40) << listed.out;
  }
  for (const char* bad : {"0", "7", "4097", "-40", "abc", "40.5"}) {
    ProgramRun refused = run({"--cut-size", bad, dir + "/listing.json"});
    EXPECT_EQ(refused.status, 2) << bad;
    EXPECT_EQ(refused.out.rfind("Error: --cut-size: ", 0), 0u) << bad << ": " << refused.out;
    EXPECT_EQ(std::count(refused.out.begin(), refused.out.end(), '\n'), 1) << refused.out;
  }
  EXPECT_EQ(wgetCalls().size(), 5u);  // none for a refused size
}

// A compact (one-line) JSON listing is read as if pretty-printed once any option
// is given; without options it is scanned line by line as designed; a one-line
// listing that is no JSON is one line.
TEST_F(FakeWgetTest, ACompactListingIsReadAsIfPrettyPrintedWithAnyOption) {
  const std::string compact =
      R"({"photos":[{"tags":[{"name":"Ann Lee","x":26.8,"y":23.9},{"y":90,"x":90,"name":"Bo"}],)"
      R"("source":"http:\/\/127.0.0.1\/a.jpg"}]})";
  writeTextFile(work + "/listing.json", compact);
  ProgramRun designed = run({"listing.json"});
  EXPECT_EQ(designed.out, "Error: listing.json:1: photo skipped: the listing ends before its \"source\"\n" + kSummaryNone);
  EXPECT_EQ(designed.status, 0);
  ProgramRun read = run({"--jobs", "1", "listing.json"});
  EXPECT_EQ(withoutTimings(read.out), "ann_lee, x: 26, y: 23\nbo, x: 90, y: 90\nhttp://127.0.0.1/a.jpg\ndetection time = T ms\n"
                                      "Warning: no face found at the tag bo, x: 90, y: 90\n" +
                                          kSummaryHead + " Total Pictures: 1 \n Total Tags: 2 \n Total Detections: 1 \n");
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(wgetCalls().back(), wgetCall("http://127.0.0.1/a.jpg"));
  writeTextFile(work + "/listing.json", R"({"photos":[{"tags":[)");
  ProgramRun broken = run({"--jobs", "1", "listing.json"});
  EXPECT_EQ(broken.out, "Error: listing.json is one line but not JSON; nothing read\n");
  EXPECT_EQ(broken.status, 1);
}

// Photos behind a download that hangs wait for their turn: on an interrupt those
// finished are neither committed nor left on disk, and those not started never
// reach wget, also when the scanner waits for room in a full window (2 x jobs).
TEST_F(FakeWgetTest, AnInterruptDropsThePhotosWaitingForTheirTurn) {
  struct Case {
    std::string what, jobs;
    std::vector<std::string> addresses;
    std::size_t hanging, finished;  // downloads under way and done when the signal comes
    int signal;
  } cases[] = {
      {"finished downloads behind a hanging one", "3", {"hang1", "text1", "text2"}, 1, 2, SIGTERM},
      {"a full window", "2", {"hang1", "hang2", "text1", "text2", "text3", "text4", "text5"}, 2, 0, SIGINT},
  };
  for (const Case& c : cases) {
    fs::remove_all(work);
    fs::create_directories(work);
    fs::remove(dir + "/wget.log");
    fs::remove(dir + "/wget.log.pids");
    std::string listing;
    for (const std::string& address : c.addresses) listing += "\"tags\": [\n\"source\": \"http://127.0.0.1/" + address + "\"\n";
    writeTextFile(work + "/listing.json", listing);
    auto finishedDownloads = [&] {
      std::size_t count = 0;
      for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.path().filename().string().rfind(".test.jpg.tmp-", 0) == 0 && fs::file_size(entry.path()) > 0) count++;
      }
      return count;
    };
    std::vector<std::string> env = environment(bin + ":" + std::getenv("PATH"));
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    StartedProgram tessaly = startProgram(command({"--jobs", c.jobs, "listing.json"}), work, env);
    ASSERT_GT(tessaly.pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((pidsIn(dir + "/wget.log.pids").size() < c.hanging || finishedDownloads() < c.finished) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<pid_t> downloads = pidsIn(dir + "/wget.log.pids");
    EXPECT_EQ(downloads.size(), c.hanging) << c.what;
    EXPECT_EQ(finishedDownloads(), c.finished) << c.what;
    auto [out, status] = signalAndWait(tessaly, c.signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.what << ": status " << status;
    EXPECT_EQ(out, std::string("Error: interrupted by ") + (c.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                       "; stopped before the end of the listing\n")
        << c.what;
    EXPECT_EQ(wgetCalls().size(), c.hanging + c.finished) << c.what;
    for (pid_t pid : downloads) EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH) << "wget " << pid << " still runs";
    EXPECT_EQ(workFiles(), std::set<std::string>{"listing.json"}) << c.what;
  }
}

// --align: the crop is cut again from the full photo at the face's detection,
// its eyes at the crop's fixed points (as lorvex --align cuts the faces it
// names); a build without dlib refuses it before any download.
TEST_F(FakeWgetTest, AlignCutsTheCropByTheEyesFromTheFullPhoto) {
  SKIP_WITHOUT_SHARED_DATA();
  cv::Mat canvas(438, 480, CV_8UC3, cv::Scalar::all(0));
  cv::resize(cv::imread(kSharedDataDir + "/att_faces/s2/1.pgm", cv::IMREAD_COLOR), canvas(cv::Rect(32, 0, 184, 224)),
             cv::Size(184, 224));
  ASSERT_TRUE(cv::imwrite(photo, canvas, {cv::IMWRITE_JPEG_QUALITY, 100}));
  writeTextFile(work + "/listing.json", kOneFaceListing);
  ProgramRun bad = run({"--align", "eyes", "listing.json"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("--align expects none, landmarks or landmarks-tight"), std::string::npos) << bad.out;
  ProgramRun aligned = run({"--align", "landmarks", "--manifest", "rows.csv", "listing.json"});
  if (!landmarksBuilt()) {
    EXPECT_EQ(aligned.status, 1);
    EXPECT_NE(aligned.out.find("needs dlib"), std::string::npos) << aligned.out;
    EXPECT_TRUE(wgetCalls().empty());
    return;
  }
  ASSERT_EQ(aligned.status, 0) << aligned.out;
  // The crop is the row's first field, the face's rectangle its last four.
  std::string rows = readBytes(work + "/rows.csv"), row = rows.substr(rows.find('\n') + 1);
  cv::Mat crop = cv::imread(work + "/" + row.substr(0, row.find(',')), cv::IMREAD_COLOR);
  ASSERT_EQ(crop.size(), cv::Size(40, 40));
  std::vector<int> numbers;
  std::regex field(",(-?[0-9]+)");
  for (auto it = std::sregex_iterator(row.begin(), row.end(), field); it != std::sregex_iterator(); ++it) {
    numbers.push_back(std::stoi((*it)[1]));
  }
  ASSERT_GE(numbers.size(), 4u) << rows;
  cv::Rect face(numbers[numbers.size() - 4], numbers[numbers.size() - 3], numbers[numbers.size() - 2],
                numbers.back());
  std::shared_ptr<const LandmarkAligner> aligner;
  ASSERT_EQ(loadLandmarkAligner(aligner), "");
  cv::Mat expected = aligner->alignedFaces(cv::imread(photo, cv::IMREAD_COLOR), {face}, FaceAlign::landmarks)[0];
  EXPECT_LT(cv::norm(crop, expected, cv::NORM_L1) / crop.total() / 3, 3.0) << "JPEG's loss only";
  cv::Mat plain;
  cv::resize(cv::imread(photo, cv::IMREAD_COLOR)(face), plain, cv::Size(40, 40), 0, 0, cv::INTER_CUBIC);
  EXPECT_GT(cv::norm(crop, plain, cv::NORM_L1) / crop.total() / 3, 6.0) << "not the unaligned crop";
}

namespace {

// A listing in album/ with photos on disk beside it, each tagged "Ada" where
// the stand-in's photo has its face; the run's working folder is another.
struct LocalAlbum {
  std::string album, listing;
  std::vector<std::pair<std::string, std::string>> photos;  // address, the line after it (T: searched)
};

std::string localListing(const std::vector<std::pair<std::string, std::string>>& photos) {
  std::string listing;
  for (const auto& photo : photos) {
    listing += "\"tags\": [\n\"name\": \"Ada\",\n\"x\": 26.8,\n\"y\": 23.9\n\"source\": \"" + photo.first + "\"\n";
  }
  return listing;
}

// The lines of a run of the album: each photo's tag, address and what came of it.
std::string localLines(const std::vector<std::pair<std::string, std::string>>& photos) {
  std::string lines;
  for (const auto& [address, result] : photos) {
    lines += "ada, x: 26, y: 23\n" + address + "\n" + (result == "T" ? "detection time = T ms" : result) + "\n";
  }
  return lines;
}

}  // namespace

// Photos kept beside the listing are copied, never handed to wget, with the
// checks and the bound a download gets; a path that leaves the listing's
// folder, a link, or anything but a regular file is refused with a line. An
// http address still goes to wget, and without options the status stays 0.
TEST_F(FakeWgetTest, PhotosOnDiskBesideTheListingAreCopiedNotDownloaded) {
  const std::string album = dir + "/album";
  fs::create_directories(album + "/photos");
  fs::create_directories(album + "/folder.png");
  const cv::Mat face = drawnPhoto(cv::Size(480, 438), {{"ada", 26.8, 23.9}}).image;
  ASSERT_TRUE(cv::imwrite(album + "/photos/ada.png", face));
  ASSERT_TRUE(cv::imwrite(album + "/photos/My Photo.jpg", face));
  ASSERT_TRUE(cv::imwrite(dir + "/outside.png", face));
  writeTextFile(album + "/notes.txt", "not a photo");
  fs::create_symlink(album + "/photos/ada.png", album + "/link.png");
  fs::create_directory_symlink(album + "/photos", album + "/linked");
  ASSERT_EQ(mkfifo((album + "/fifo.png").c_str(), 0644), 0);  // opened, it would wait for a writer
  const std::string copy = "Error: copy of ";
  const std::string dotDot = " failed: it names .., which could lead out of the listing's folder";
  const std::vector<std::pair<std::string, std::string>> photos = {
      {"./photos/ada.png", "T"},
      {"file://" + album + "/photos/My%20Photo.jpg", "T"},
      {album + "/photos/ada.png", "T"},
      {"file://localhost" + album + "/photos/ada.png", "T"},
      {"http://127.0.0.1/a.jpg", "T"},
      {"./notes.txt", "Error: ./notes.txt: the file is not an image; no faces searched"},
      {"../outside.png", copy + "../outside.png" + dotDot},
      {"./photos/../../outside.png", copy + "./photos/../../outside.png" + dotDot},
      {dir + "/outside.png", copy + dir + "/outside.png failed: it lies outside the listing's folder ../album; "
                                          "photos on disk are read only from there and below"},
      {"./link.png", copy + "./link.png failed: it is a link; a photo on disk is read only as a regular file"},
      {"./linked/ada.png", copy + "./linked/ada.png failed: linked is a link; photos on disk are read only through folders"},
      {"./fifo.png", copy + "./fifo.png failed: it is not a regular file"},
      {"./folder.png", copy + "./folder.png failed: it is not a regular file"},
      {"./missing.png", copy + "./missing.png failed: no such file below the listing's folder"},
      {"file://elsewhere/x.png", copy + "file://elsewhere/x.png failed: a file: address of another machine (elsewhere); "
                                        "only this machine's files are read"},
  };
  writeTextFile(album + "/listing.json", localListing(photos));
  const std::string summary = kSummaryHead + " Total Pictures: 5 \n Total Tags: 5 \n Total Detections: 5 \n";
  struct Case {
    std::vector<std::string> options;
    int status;
  } cases[] = {{{}, 0}, {{"--jobs", "3"}, 1}};  // with an option, a photo not read fails the run
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.size());
    fs::remove_all(work);
    fs::create_directories(work);
    fs::remove(dir + "/wget.log");
    std::vector<std::string> args = c.options;
    args.push_back("../album/listing.json");  // relative paths are the listing's folder's, not the working folder's
    ProgramRun result = run(args);
    EXPECT_EQ(withoutTimings(result.out), localLines(photos) + summary);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(wgetCalls(), std::vector<std::vector<std::string>>{wgetCall("http://127.0.0.1/a.jpg")});
    EXPECT_EQ(workFiles(), (std::set<std::string>{"test.jpg", "ada0.jpg", "ada1.jpg", "ada2.jpg", "ada3.jpg", "ada4.jpg"}));
    EXPECT_EQ(readBytes(work + "/test.jpg"), "not a photo");  // the last photo read, as a download stays
  }
  EXPECT_EQ(readBytes(album + "/notes.txt"), "not a photo");

  // A photo on disk is bounded as a download is.
  fs::remove_all(work);
  fs::create_directories(work);
  writeTextFile(album + "/listing.json", localListing({{"./photos/ada.png", ""}}));
  ProgramRun bounded = run({"--max-download", "1000", "../album/listing.json"});
  EXPECT_EQ(bounded.out, localLines({{"./photos/ada.png", copy + "./photos/ada.png failed: it is larger than "
                                                                 "--max-download 1000 bytes"}}) +
                             kSummaryNone + "Error: no photo gave a crop (0 photos searched, 1 not fetched or searched)\n");
  EXPECT_EQ(bounded.status, 1);
  EXPECT_EQ(workFiles(), std::set<std::string>{});
}

// With any option a run that gave no crop at all fails, saying so; without
// options its status stays the designed 0.
TEST_F(FakeWgetTest, WithAnyOptionARunThatGaveNoCropFails) {
  writeTextFile(work + "/listing.json", "\"tags\": [\n\"name\": \"Bo\",\n\"x\": 90,\n\"y\": 90\n"
                                        "\"source\": \"http://127.0.0.1/a.jpg\"\n");
  const std::string lines = "bo, x: 90, y: 90\nhttp://127.0.0.1/a.jpg\ndetection time = T ms\n";
  const std::string summary = kSummaryHead + " Total Pictures: 1 \n Total Tags: 1 \n Total Detections: 0 \n";
  ProgramRun designed = run({"listing.json"});
  EXPECT_EQ(withoutTimings(designed.out), lines + summary);
  EXPECT_EQ(designed.status, 0);
  ProgramRun optioned = run({"--jobs", "1", "listing.json"});
  EXPECT_EQ(withoutTimings(optioned.out), lines + "Warning: no face found at the tag bo, x: 90, y: 90\n" + summary +
                                              "Error: no photo gave a crop (1 photos searched, 0 not fetched or searched)\n");
  EXPECT_EQ(optioned.status, 1);
}
