// lorvex as a tool: the designed run kept byte for byte, the options' runs on
// the demo data, the JSON records, progress, and the training list's errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "testing/demo_clips.hpp"
#include "testing/encoded_images.hpp"
#include "testing/expected_faces.hpp"
#include "testing/lorvex_data.hpp"
#include "testing/run_program.hpp"
#include "testing/synthetic_frames.hpp"

namespace {

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kRecordedDemoOutput = readBytes(std::string(LORVEX_SOURCE_DIR) + "/tests/expected/lorvex-demo.out");

// A run that hangs (a FIFO read as an image, say) ends after `timeoutSeconds`.
ProgramRun lorvex(std::vector<std::string> args, const std::string& workDir = LORVEX_BUILD_DIR,
                  unsigned timeoutSeconds = 600) {
  args.insert(args.begin(), LORVEX_BIN);
  return runProgram(args, workDir, {}, timeoutSeconds);
}

// The names of a text run, frame by frame (a frame opens with "done detecting.").
std::vector<std::vector<std::string>> namesPerFrame(const std::string& out) {
  std::vector<std::vector<std::string>> frames;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line == "done detecting.") frames.emplace_back();
    if (line.rfind("Detected: ", 0) == 0 && !frames.empty()) frames.back().push_back(line.substr(10));
  }
  return frames;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A training list of the demo's own faces: `counts[p]` images of person p.
std::string demoSubsetList(const std::string& dir, const std::vector<std::pair<std::string, int>>& counts) {
  std::string list;
  for (const auto& [person, count] : counts) {
    for (int i = 1; i <= count; i++) list += person + " " + kDemoDir + "/training/" + person + "_" + std::to_string(i) + ".png\n";
  }
  std::string path = dir + "/list.txt";
  writeTextFile(path, list);
  return path;
}

}  // namespace

// The designed run: no arguments, the output recorded before the tool layer
// existed, to the byte; nothing on standard error.
TEST(LorvexDesignedRun, NoArgumentRunIsTheRecordedOutput) {
  if (std::string(LORVEX_DATA_DIR) != kDemoDir) GTEST_SKIP() << "lorvex is built over other data";
  ASSERT_FALSE(kRecordedDemoOutput.empty());
  ProgramRun run = lorvex({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kRecordedDemoOutput);
  EXPECT_EQ(run.err, "");
}

// The options' defaults spelled out are the designed run too.
TEST(LorvexDesignedRun, TrainingAndVideoOptionsNamingTheDemoFilesGiveTheSameBytes) {
  ProgramRun run = lorvex({"--training", kDemoTrainingList, "--video=" + kDemoVideo, "--lighting", "none",
                           "--reject", "off", "--format", "text"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kRecordedDemoOutput);
  EXPECT_EQ(run.err, "");
}

TEST(LorvexJsonl, EveryFaceIsOneRecordNamedAsTheTextRunNamesIt) {
  std::string dir = makeScratchDir("LorvexJsonl");
  std::string clip = demoClip(dir, 5);  // 18 frames at 2 fps
  ASSERT_FALSE(clip.empty());
  ProgramRun text = lorvex({"--training", kDemoTrainingList, "--video", clip});
  ProgramRun json = lorvex({"--training", kDemoTrainingList, "--video", clip, "--format", "jsonl"});
  ASSERT_EQ(text.status, 0) << text.out;
  ASSERT_EQ(json.status, 0) << json.err;
  std::vector<std::vector<std::string>> frames = namesPerFrame(text.out);
  ASSERT_EQ(frames.size(), 18u);

  std::vector<std::string> lines = linesOf(json.out);
  ASSERT_FALSE(lines.empty());
  std::vector<std::pair<int, std::string>> textFaces, jsonFaces;
  std::map<std::string, int> perName;
  for (size_t f = 0; f < frames.size(); f++) {
    for (const std::string& name : frames[f]) textFaces.emplace_back(static_cast<int>(f), name), perName[name]++;
  }
  ASSERT_FALSE(textFaces.empty());
  for (size_t i = 0; i + 1 < lines.size(); i++) {
    SCOPED_TRACE(lines[i]);
    ASSERT_TRUE(nlohmann::json::accept(lines[i]));
    nlohmann::json face = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(face["type"], "face");
    ASSERT_TRUE(face["frame"].is_number_integer());
    int frame = face["frame"];
    EXPECT_NEAR(face["timeMs"].get<double>(), frame * 500.0, 1e-6);
    const nlohmann::json& rect = face["rect"];
    ASSERT_TRUE(rect["x"].is_number_integer() && rect["y"].is_number_integer());
    ASSERT_TRUE(rect["width"].is_number_integer() && rect["height"].is_number_integer());
    ASSERT_TRUE(face["name"].is_string());
    ASSERT_TRUE(face["votes"].is_number_integer());
    ASSERT_TRUE(face["nearestDistance"].is_number());
    jsonFaces.emplace_back(frame, face["name"].get<std::string>());
  }
  EXPECT_EQ(jsonFaces, textFaces);
  expectRecordsAre(std::vector<std::string>(lines.begin(), lines.end() - 1),
                   expectedFaces(kDemoTrainingList, clip, Lighting::none));

  nlohmann::json summary = nlohmann::json::parse(lines.back());
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["frames"], 18);
  EXPECT_EQ(summary["faces"], textFaces.size());
  EXPECT_EQ(summary["names"], nlohmann::json(perName));
  EXPECT_GT(summary["seconds"].get<double>(), 0.0);
  // The training lines are not records: they go to standard error, as designed.
  EXPECT_EQ(json.err, text.out.substr(0, text.out.find('\n') + 1));
}

// --format csv: the same faces as the JSON records, one row each after the
// header, and nothing else on standard output.
TEST(LorvexCsv, OneRowPerFaceAsTheRecordsGiveThem) {
  std::string dir = makeScratchDir("LorvexCsv");
  std::string clip = demoClip(dir, 5);
  ASSERT_FALSE(clip.empty());
  ProgramRun json = lorvex({"--training", kDemoTrainingList, "--video", clip, "--format", "jsonl", "--reject", "auto"});
  ProgramRun csv = lorvex({"--training", kDemoTrainingList, "--video", clip, "--format", "csv", "--reject", "auto"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::vector<std::string> rows = linesOf(csv.out), records = linesOf(json.out);
  ASSERT_GT(records.size(), 1u);
  ASSERT_EQ(rows.size(), records.size());  // the header for the summary
  EXPECT_EQ(rows[0], "frame,timeMs,x,y,width,height,name,score");
  for (size_t i = 0; i + 1 < records.size(); i++) {
    nlohmann::json r = nlohmann::json::parse(records[i]);
    const nlohmann::json& rect = r["rect"];
    std::string expected = std::to_string(r["frame"].get<int>()) + "," + r["timeMs"].dump() + "," +
                           rect["x"].dump() + "," + rect["y"].dump() + "," + rect["width"].dump() + "," +
                           rect["height"].dump() + "," + r["name"].get<std::string>() + "," +
                           (r["score"].is_null() ? "" : r["score"].dump());
    EXPECT_EQ(rows[i + 1], expected);
  }
}

// A standard output that cannot be written (/dev/full, or a file on a disk that
// fills up part way, as a file size limit makes it) ends every program's run
// with status 1 and one line on standard error, whatever the format.
TEST(LorvexStandardOutput, AWriteThatFailsIsStatus1AndOneLineOnStandardError) {
  std::string dir = makeScratchDir("LorvexStandardOutput");
  std::string clip = demoClip(dir, 3);
  ASSERT_FALSE(clip.empty());
  const std::string eval = std::string(LORVEX_BUILD_DIR) + "/lorvex-eval";
  const std::string testList = kDemoDir + "/testImages3.txt";
  const std::string full = "Error: cannot write standard output: No space left on device";
  const std::string tooLarge = "Error: cannot write standard output: File too large";
  struct Case {
    std::string shell;  // runs "$0" "$@" with standard output redirected
    std::vector<std::string> argv;
    std::string lastLine;
  } cases[] = {
      {"exec \"$0\" \"$@\" > /dev/full", {LORVEX_BIN}, full},
      {"exec \"$0\" \"$@\" > /dev/full", {LORVEX_BIN, "--training", kDemoTrainingList, "--video", clip}, full},
      {"exec \"$0\" \"$@\" > /dev/full", {LORVEX_BIN, "--training", kDemoTrainingList, "--video", clip, "--format", "jsonl"},
       full},
      {"exec \"$0\" \"$@\" > /dev/full",
       {LORVEX_BIN, "--training", kDemoTrainingList, "--video", clip, "--format", "jsonl", "--tracks"}, full},
      {"exec \"$0\" \"$@\" > /dev/full", {eval, kDemoTrainingList, testList, "--json"}, full},
      {"exec \"$0\" \"$@\" > /dev/full", {eval, kDemoTrainingList, testList}, full},
      // Half a kilobyte of a file: the lines stop part way through.
      {"trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\" > " + dir + "/faces.jsonl",
       {LORVEX_BIN, "--training", kDemoTrainingList, "--video", clip, "--format", "jsonl"}, tooLarge},
      {"trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\" > " + dir + "/tracked.jsonl",
       {LORVEX_BIN, "--training", kDemoTrainingList, "--video", clip, "--format", "jsonl", "--tracks"}, tooLarge},
      {"trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\" > " + dir + "/faces.txt",
       {LORVEX_BIN, "--training", kDemoTrainingList, "--video", clip}, tooLarge},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/bin/sh", "-c", c.shell};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    ProgramRun run = runProgram(argv, LORVEX_BUILD_DIR, {}, 600);
    SCOPED_TRACE(c.shell + " " + c.argv.back());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    std::vector<std::string> err = linesOf(run.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), c.lastLine);
    EXPECT_EQ(std::count(err.begin(), err.end(), c.lastLine), 1);
  }
  // The same runs with room to write end well.
  EXPECT_EQ(lorvex({"--training", kDemoTrainingList, "--video", clip, "--format", "jsonl"}).status, 0);
}

// Frames of three people: each face its own record, where its drawn
// person is, named as that person.
TEST(LorvexJsonl, EachFaceOfAFrameOfSeveralHasItsOwnRecord) {
  std::string dir = makeScratchDir("LorvexJsonl.Several");
  const std::vector<DrawnFrame> frames = {drawnFrame({"dora", "chen", "emil"}), drawnFrame({"chen", "boris", "ada"}),
                                          drawnFrame({"boris", "emil", "ada"})};
  const std::string clip = dir + "/several.avi";
  {
    cv::VideoWriter writer(clip, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 2, cv::Size(640, 480));
    ASSERT_TRUE(writer.isOpened());
    for (const DrawnFrame& frame : frames) writer.write(frame.image);
  }
  ProgramRun json = lorvex({"--training", kDemoTrainingList, "--video", clip, "--format", "jsonl"});
  ASSERT_EQ(json.status, 0) << json.err;
  std::vector<std::string> lines = linesOf(json.out);
  ASSERT_FALSE(lines.empty());
  lines.pop_back();  // the summary
  std::vector<std::set<int>> seen(frames.size());
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    nlohmann::json face = nlohmann::json::parse(line);
    size_t frame = face["frame"];
    ASSERT_LT(frame, frames.size());
    int k = drawnFaceAt(frames[frame], rectOf(face["rect"]));
    ASSERT_GE(k, 0);
    EXPECT_TRUE(seen[frame].insert(k).second);
    EXPECT_EQ(face["name"], frames[frame].faces[static_cast<size_t>(k)].name);
  }
  for (size_t f = 0; f < frames.size(); f++) EXPECT_EQ(seen[f].size(), frames[f].faces.size()) << "frame " << f;
  expectRecordsAre(lines, expectedFaces(kDemoTrainingList, clip, Lighting::none));
}

TEST(LorvexProgress, TrainingAndFramesAreReportedOnStandardErrorOnly) {
  std::string dir = makeScratchDir("LorvexProgress");
  std::string clip = demoClip(dir, 15);  // 6 frames
  ASSERT_FALSE(clip.empty());
  ProgramRun quiet = lorvex({"--training", kDemoTrainingList, "--video", clip});
  ProgramRun progress = lorvex({"--training", kDemoTrainingList, "--video", clip, "--progress"});
  ASSERT_EQ(progress.status, 0);
  EXPECT_EQ(progress.out, quiet.out);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(std::regex_match(progress.err, std::regex("pairwise machines trained: 0 of 20\n"
                                                        "pairwise machines trained: 20 of 20\n"
                                                        "(frames: [1-5] of 6, [0-9.]+ fps, [0-9]+ s left\n)+"
                                                        "frames: 6 of 6, [0-9.]+ fps, 0 s left\n")))
      << progress.err;
}

// Each bad list stops before the set average with one line naming the list,
// the line and the image; none of them blocks.
TEST(LorvexTrainingList, BadImagesGiveOneLineNamingTheFirst) {
  std::string dir = makeScratchDir("LorvexTrainingList");
  std::string face = kDemoDir + "/training/ada_1.png";
  cv::imwrite(dir + "/wide.png", cv::Mat(40, 48, CV_8UC3, cv::Scalar::all(90)));
  cv::imwrite(dir + "/huge.png", cv::Mat(1000, 1000, CV_8UC3, cv::Scalar::all(90)));
  cv::imwrite(dir + "/small.png", cv::Mat(20, 20, CV_8UC3, cv::Scalar::all(90)));
  // A list image larger than a face is most likely a photo: the error says what takes photos.
  const std::string kPhotoFolderHint = "; for photos of any size give --training a folder, one folder per person";
  std::string fifo = dir + "/fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir + "/folder.png");
  const std::string list = dir + "/list.txt", video = dir + "/missing.avi";
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"ada " + face + "\nboris " + dir + "/wide.png\n",
       "Error: " + list + ":2: image \"" + dir + "/wide.png\" is 48x40, training faces must be 40x40 (the size of "
       "the crops lorvex names)" + kPhotoFolderHint},
      {"a " + dir + "/huge.png\nb " + dir + "/huge.png\nc " + dir + "/huge.png\n",
       "Error: " + list + ":1: image \"" + dir + "/huge.png\" is 1000x1000, training faces must be 40x40 (the size "
       "of the crops lorvex names)" + kPhotoFolderHint},
      {"ada " + face + "\nboris " + dir + "/small.png\n",
       "Error: " + list + ":2: image \"" + dir + "/small.png\" is 20x20, training faces must be 40x40 (the size of "
       "the crops lorvex names)"},
      {"ada " + face + "\nboris " + fifo + "\n",
       "Error: " + list + ":2: cannot read image \"" + fifo + "\": not a regular file"},
      {"ada " + dir + "/folder.png\n", "Error: " + list + ":1: cannot read image \"" + dir + "/folder.png\": not a regular file"},
      {"ada " + dir + "/\x1b[2Jgone.png\n", "Error: " + list + ":1: cannot read image \"" + dir + "/\\x1B[2Jgone.png\""},
  };
  for (const Case& c : cases) {
    writeTextFile(list, c.text);
    ProgramRun run = lorvex({"--training", list, "--video", video}, LORVEX_BUILD_DIR, 120);
    EXPECT_EQ(run.err, c.expected + "\n") << c.text;
    EXPECT_EQ(run.status, 1) << c.text;
    EXPECT_EQ(run.out, "") << c.text;
  }
}

// An exception no check foresaw (OpenCV refuses a PNG that states 40000 x
// 40000 pixels, beyond its own cap, by throwing) ends the run with one line
// naming the file lorvex was reading: on standard error with any option, where
// every other error goes.
TEST(LorvexTrainingList, TheLastResortLineNamesTheFileOnStandardError) {
  std::string dir = makeScratchDir("LorvexTrainingList.LastResort");
  writeTextFile(dir + "/huge.png", pngHeader(40000, 40000, true));
  std::ifstream demo(kDemoTrainingList);
  std::string first;
  std::getline(demo, first);
  writeTextFile(dir + "/list.txt", first + "\nada " + dir + "/huge.png\n");
  ProgramRun run = lorvex({"--training", dir + "/list.txt", "--progress=false"}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: lorvex: reading " + dir + "/huge.png (" + dir + "/list.txt:2): OpenCV: pixels <= "
                     "CV_IO_MAX_IMAGE_PIXELS (in validateInputImageSize)\n");
}

TEST(LorvexTrainingList, CrLfListTrainsLikeTheSameListWithLf) {
  std::string dir = makeScratchDir("LorvexCrLf");
  std::string lf = readBytes(kDemoTrainingList), crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  writeTextFile(dir + "/lf.txt", lf);
  writeTextFile(dir + "/crlf.txt", crlf);
  const std::string video = dir + "/missing.avi";
  ProgramRun withLf = lorvex({"--training", dir + "/lf.txt", "--video", video});
  ProgramRun withCrLf = lorvex({"--training", dir + "/crlf.txt", "--video", video});
  EXPECT_EQ(withCrLf.out, withLf.out);
  EXPECT_EQ(withCrLf.out, kRecordedDemoOutput.substr(0, kRecordedDemoOutput.find('\n') + 1));
  EXPECT_EQ(withCrLf.err, "Error: unable to open video " + video + "\n");
  EXPECT_EQ(withCrLf.status, 1) << withCrLf.err;
}

// A person with one image against two with five: four of the six machines
// cannot be trained. With options the run names the person and stops before
// training; --allow-untrained trains anyway: the bare "error" lines stay, and
// standard error says which machine and why, in lorvex's words.
TEST(LorvexTrainingFailures, ErrorLinesAreExplainedOnStandardErrorWhenOptionsAreGiven) {
  std::string dir = makeScratchDir("LorvexTrainingFailures");
  std::string list = demoSubsetList(dir, {{"ada", 5}, {"boris", 1}, {"chen", 5}});
  const std::string video = dir + "/missing.avi";
  const std::string tooFew = "error: boris has 1 face; the pairwise machines' 10-fold search needs at least 2 (next "
                             "to ada's 5)\n";
  ProgramRun stopped = lorvex({"--training", list, "--video", video});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.out, "");
  EXPECT_EQ(stopped.err, tooFew + "Error: 1 person has too few faces to train every pairwise machine (give more, "
                                  "--allow-untrained, or --features embedding, which names from one face a person)\n");
  ProgramRun text = lorvex({"--training", list, "--video", video, "--allow-untrained"});
  std::vector<std::string> out = linesOf(text.out);
  ASSERT_EQ(out.size(), 5u) << text.out;
  EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.end()),
            (std::vector<std::string>{"error", "error", "error", "error"}));
  EXPECT_EQ(text.status, 1);
  ASSERT_EQ(text.err.rfind(tooFew, 0), 0u) << text.err;
  std::vector<std::string> explained = linesOf(text.err.substr(tooFew.size()));
  ASSERT_EQ(explained.size(), 5u) << text.err;
  EXPECT_EQ(explained.back(), "Error: unable to open video " + video);
  const std::string expectedModels[] = {"0 (ada against boris)", "2 (boris against ada)", "3 (boris against chen)",
                                        "5 (chen against boris)"};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(explained[i].rfind("error: pairwise machine " + expectedModels[i] + " was not trained: ", 0), 0u)
        << explained[i];
    EXPECT_EQ(explained[i].find("k_fold"), std::string::npos) << explained[i];  // the library's own words stay out
  }
  // In jsonl mode standard output holds records only: everything else is on standard error.
  ProgramRun json = lorvex({"--training", list, "--video", video, "--format", "jsonl", "--allow-untrained"});
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, tooFew + text.out + text.err.substr(tooFew.size()));
}

// The designed binary over a data directory of its own: without options no
// explanation, and nothing at all on standard error.
TEST(LorvexTrainingFailures, TheNoArgumentRunKeepsStandardErrorEmpty) {
  resetTestData();
  demoSubsetList(kTestDataDir, {{"ada", 5}, {"boris", 1}, {"chen", 5}});
  std::filesystem::rename(kTestDataDir + "/list.txt", kTrainingList);
  writeTextFile(kTestList, "");
  ProgramRun run = runProgram({LORVEX_TEST_DATA_BIN}, LORVEX_BUILD_DIR, {}, 600);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 6) << run.out;
  EXPECT_EQ(run.err, "");
  // With --training no test list is needed.
  std::filesystem::remove(kTestList);
  EXPECT_EQ(runProgram({LORVEX_TEST_DATA_BIN}, LORVEX_BUILD_DIR).out, "Error: unable to open " + kTestList + " \n");
  ProgramRun given = runProgram({LORVEX_TEST_DATA_BIN, "--training", kTrainingList, "--allow-untrained"},
                                LORVEX_BUILD_DIR, {}, 600);
  EXPECT_EQ(given.out, run.out.substr(0, run.out.rfind("Error: ")));
  EXPECT_EQ(linesOf(given.err).size(), 7u) << given.err;  // too few, 4 machines, the video read, its error
}

TEST(LorvexSources, ImageSequencesCamerasAndCascades) {
  std::string dir = makeScratchDir("LorvexSources");
  std::filesystem::create_directories(dir + "/frames");
  cv::VideoCapture capture(kDemoVideo);
  cv::Mat frame;
  for (int i = 0, written = 0; written < 3 && capture.read(frame); i++) {
    if (i % 30 == 0) cv::imwrite(dir + "/frames/" + std::to_string(1000 + written++).substr(1) + ".png", frame);
  }
  // Run where no cascade lies: the one named by --cascade is read as it stands.
  const std::string cascade = std::string(LORVEX_BUILD_DIR) + "/haarcascade_frontalface_alt.xml";
  ProgramRun run = lorvex({"--training", kDemoTrainingList, "--video", dir + "/frames/%03d.png", "--cascade", cascade}, dir);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(namesPerFrame(run.out).size(), 3u) << run.out;
  EXPECT_NE(run.out.find("Detected: "), std::string::npos) << run.out;

  // A sequence of frames of two sizes, which the capture would stretch or repeat.
  std::filesystem::create_directories(dir + "/mixed");
  for (const char* name : {"000.png", "001.png", "002.png"}) {
    cv::Mat written = cv::imread(dir + "/frames/" + name);
    if (std::string(name) == "002.png") cv::resize(written, written, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    cv::imwrite(dir + "/mixed/" + name, written);
  }
  writeTextFile(dir + "/empty.xml", "");
  struct Case {
    std::vector<std::string> args;
    std::string lastLine;
  } cases[] = {
      {{"--video", dir + "/mixed/%03d.png"},
       "Error: " + dir + "/mixed/%03d.png: the frame " + dir + "/mixed/002.png is 320x240, the first, " + dir +
           "/mixed/000.png, 640x480; the frames of an image sequence must share one size (the capture would stretch "
           "or repeat the others)"},
      {{"--video", dir + "/frames/%03d.png", "--cascade", dir + "/empty.xml"},
       "Error: unable to load face cascade " + dir + "/empty.xml"},
      {{"--video", dir + "/frames/%03d.png", "--cascade", "empty.xml"}, "Error: unable to load face cascade empty.xml"},
      {{"--camera", "57"}, "Error: unable to open camera 57"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--training", kDemoTrainingList};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run = lorvex(args, dir);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(linesOf(run.out).size(), 1u) << run.out;  // the set average; the error goes to standard error
    std::vector<std::string> lines = linesOf(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.lastLine);
  }
}
