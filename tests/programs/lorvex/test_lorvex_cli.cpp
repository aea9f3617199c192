#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/safe_file.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_detect.hpp"
#include "testing/lorvex_data.hpp"
#include "testing/synthetic_frames.hpp"

TEST(LorvexCli, UnopenableListsAreReportedWithStatus1) {
  resetTestData();
  ProgramRun run = runLorvexOnTestData();
  EXPECT_EQ(run.out, "Error: unable to open " + kTrainingList + " \n");  // training list is tested first
  EXPECT_EQ(run.status, 1);

  writeTextFile(kTrainingList, "p " + writeFlatImage("a.png", 0) + "\n");
  run = runLorvexOnTestData();
  EXPECT_EQ(run.out, "Error: unable to open " + kTestList + " \n");
  EXPECT_EQ(run.status, 1);
}

TEST(LorvexCli, BadTrainingInputStopsBeforeNumericWork) {
  struct Case {
    std::string list, expected;
  } cases[] = {
      {"p a.png\n", "Error: " + kTrainingList + ":1: cannot read image \"a.png\"\n"},
      {"", "Error: " + kTrainingList + ": no training samples\n"},
      {"p @a\np @a\np @a\n", "Error: the training set needs at least 2 people, found 3 images of 1 person\n"},
  };
  for (const Case& c : cases) {
    resetTestData();
    std::string image = writeFlatImage("a.png", 0);
    std::string list = c.list;
    for (size_t at; (at = list.find("@a")) != std::string::npos;) list.replace(at, 2, image);
    writeTextFile(kTrainingList, list);
    writeTextFile(kTestList, "");
    ProgramRun run = runLorvexOnTestData();
    EXPECT_EQ(run.out, c.expected) << c.list;
    EXPECT_EQ(run.status, 1) << c.list;
  }
}

// --- Training, then the frame loop -------------------------------------------
// On the synthetic demo people, so that these run without the real datasets.

namespace {

// Three people of different image counts: the set average is the mean of their
// class means, which the mean over all images would miss. All six duels train.
const PeopleSizes kThreePeople = {{"ada", 5}, {"boris", 3}, {"chen", 4}};

// MJPG in an AVI container, which stays readable with no frames at all (a MOV
// container without frames does not); the reader goes by the contents, not the name.
void writeVideo(const std::vector<DrawnFrame>& frames) {
  std::string avi = kVideo + ".avi";
  {
    cv::VideoWriter writer(avi, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(640, 480));
    ASSERT_TRUE(writer.isOpened());
    for (const DrawnFrame& frame : frames) writer.write(frame.image);
  }
  std::filesystem::rename(avi, kVideo);
}

// Splits a run's output after the training part: the set average line and any
// "error" lines of failed SVM trainings.
std::pair<std::string, std::string> splitTrainingOutput(const std::string& out) {
  size_t end = out.find('\n');
  if (end == std::string::npos) return {out, ""};
  end++;
  while (out.compare(end, 6, "error\n") == 0) end += 6;
  return {out.substr(0, end), out.substr(end)};
}

// The training part is the set average with six decimals, then `errors` lines
// "error"; the value is compared within the rounding of its last decimal.
void expectTrainingOutput(const std::string& training, double setAverage, int errors) {
  std::string errorLines;
  for (int i = 0; i < errors; i++) errorLines += "error\n";
  std::smatch line;
  ASSERT_TRUE(std::regex_match(training, line, std::regex("([0-9]\\.[0-9]{6})\n((error\n)*)"))) << training;
  EXPECT_NEAR(std::stod(line[1]), setAverage, 6e-7) << training;
  EXPECT_EQ(line[2].str(), errorLines);
}

}  // namespace

TEST(LorvexCli, VideoWithoutFramesEndsAfterTraining) {
  double average = writeDemoTrainingList(kThreePeople);
  writeVideo({});
  ProgramRun run = runLorvexOnTestData();
  auto [training, rest] = splitTrainingOutput(run.out);
  expectTrainingOutput(training, average, 0);
  EXPECT_EQ(rest, "");
  EXPECT_EQ(run.status, 0);
}

TEST(LorvexCli, UnopenableVideoIsReportedAfterTraining) {
  double average = writeDemoTrainingList(kThreePeople);
  for (const char* contents : {static_cast<const char*>(nullptr), "", "not a video"}) {
    std::filesystem::remove(kVideo);
    if (contents) writeTextFile(kVideo, contents);
    ProgramRun run = runLorvexOnTestData();
    auto [training, rest] = splitTrainingOutput(run.out);
    std::string what = contents ? "\"" + std::string(contents) + "\"" : "missing";
    SCOPED_TRACE(what);
    expectTrainingOutput(training, average, 0);
    EXPECT_EQ(rest, "Error: unable to open video " + kVideo + "\n");
    EXPECT_EQ(run.status, 1);
  }
}

TEST(LorvexCli, UnloadableCascadeIsReportedAfterTraining) {
  double average = writeDemoTrainingList(kThreePeople);
  writeVideo({drawnFrame({"ada"})});
  std::string workDir = makeScratchDir("bad-cascade");
  for (const char* contents : {"", "<?xml version=\"1.0\"?>\n<opencv_storage><cascade>garbage",
                               "<?xml version=\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n"}) {
    SCOPED_TRACE(contents);
    writeTextFile(workDir + "/haarcascade_frontalface_alt.xml", contents);
    ProgramRun run = runLorvexOnTestData(workDir);
    auto [training, rest] = splitTrainingOutput(run.out);
    expectTrainingOutput(training, average, 0);
    EXPECT_EQ(rest, "Error: unable to load face cascade haarcascade_frontalface_alt.xml\n");
    EXPECT_EQ(run.status, 1);
  }
}

// Every frame prints "done detecting.", then one block per face in the order the
// detector returns the faces (not left to right here), naming the person drawn
// there. A person with one image fails every duel's training ("error"): no one
// can then win both of their duels, and the vote names every face "none", where
// the nearest training face (always within the threshold of 100) would name one.
TEST(LorvexCli, EachFrameSaysDoneThenNamesItsFacesInTheDetectorsOrder) {
  struct Case {
    const char* name;
    PeopleSizes people;
    int errors;
    bool everyoneNone;
  };
  const Case cases[] = {
      {"five people of five images", {{"ada", 5}, {"boris", 5}, {"chen", 5}, {"dora", 5}, {"emil", 5}}, 0, false},
      {"a person of one image between two of five", {{"ada", 5}, {"boris", 1}, {"chen", 5}}, 4, true},
  };
  const std::vector<DrawnFrame> frames = {drawnFrame({}), drawnFrame({"ada"}), drawnFrame({"dora", "chen", "emil"}),
                                          drawnFrame({"chen", "boris", "ada"}), drawnFrame({})};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double average = writeDemoTrainingList(c.people);
    writeVideo(frames);
    // Who is where, frame by frame as lorvex reads them, in the detector's order
    // (on one thread, as lorvex runs it: with more, the order can change).
    useSingleThread();
    cv::CascadeClassifier cascade(cascadePath("haarcascade_frontalface_alt.xml"));
    cv::VideoCapture capture(kVideo);
    std::string expected;
    size_t frameIndex = 0;
    for (cv::Mat image; capture.read(image); frameIndex++) {
      ASSERT_LT(frameIndex, frames.size());
      const DrawnFrame& drawn = frames[frameIndex];
      std::vector<cv::Rect> faces = findFaces(image, cascade);
      ASSERT_EQ(faces.size(), drawn.faces.size()) << "frame " << frameIndex;
      expected += "done detecting.\n";
      std::set<int> seen;
      for (const cv::Rect& face : faces) {
        int k = drawnFaceAt(drawn, face);
        ASSERT_GE(k, 0) << "frame " << frameIndex << ": " << face;
        ASSERT_TRUE(seen.insert(k).second) << "frame " << frameIndex << ": " << face;
        expected += "Detected: " + (c.everyoneNone ? "none" : drawn.faces[static_cast<size_t>(k)].name) + "\n\n";
      }
    }
    ASSERT_EQ(frameIndex, frames.size());

    ProgramRun run = runLorvexOnTestData();
    EXPECT_EQ(run.status, 0);
    auto [training, rest] = splitTrainingOutput(run.out);
    expectTrainingOutput(training, average, c.errors);
    EXPECT_EQ(rest, expected);
  }
}

// --- Labels the list reader refuses ------------------------------------------

namespace {

// The three people's list with boris renamed `label`; boris's first line is 6.
void writeListWithLabel(const std::string& label) {
  writeDemoTrainingList(kThreePeople);
  std::string list = readAll(kTrainingList);
  for (size_t at; (at = list.find("boris ")) != std::string::npos;) list.replace(at, 5, label);
  writeTextFile(kTrainingList, list);
  writeVideo({});
}

}  // namespace

// With any option, a label holding control bytes is refused on its line, as is
// (when the model is to be saved) a label too long for the model file; the
// line shows the label escaped. Labels that fit are trained and saved, up to
// the exact limit, in every format.
TEST(LorvexCli, LabelsAreRefusedOnTheirLineWhenAnyOptionIsGiven) {
  const std::string where = "Error: " + kTrainingList + ":6: label ";
  const std::string tooLong = " is too long to save: ";
  const std::string limit = " in the model file (a byte outside printable ASCII and UTF-8 letters takes 3), at most 4095\n";
  struct Case {
    std::string what, label, saveAs, error;  // error "": trained (and saved)
  } cases[] = {
      {"ESC", "bo\x1b[2Jris", "", where + "\"bo\\x1B[2Jris\" holds control bytes, which a label may not\n"},
      {"BEL", "bob\a", "", where + "\"bob\\x07\" holds control bytes, which a label may not\n"},
      {"tab", "bo\tris", "", where + "\"bo\\x09ris\" holds control bytes, which a label may not\n"},
      {"DEL", "bo\x7f", "", where + "\"bo\\x7F\" holds control bytes, which a label may not\n"},
      {"C1 CSI in UTF-8", "bo\xc2\x9b", "", where + "\"bo\\xC2\\x9B\" holds control bytes, which a label may not\n"},
      {"a letter beyond ASCII", "bor\xc3\xads", "m.yml", ""},
      {"bytes that are not UTF-8", "bo\xff\xfe", "m.yml", ""},
      {"the longest that fits, YAML", std::string(4095, 'b'), "m.yml", ""},
      {"the longest that fits, XML", std::string(4095, 'b'), "m.xml", ""},
      {"the longest that fits, JSON", std::string(2047, 'b') + "%" + std::string(2045, 'b'), "m.json", ""},
      {"one byte more", std::string(4096, 'b'), "m.yml",
       where + "\"" + std::string(40, 'b') + "...\"" + tooLong + "4096 bytes, 4096" + limit},
      {"bytes stored as %XX", std::string(1366, '\xff'), "m.yml.gz",
       where + "\"" + std::string(40, '\xff') + "...\"" + tooLong + "1366 bytes, 4098" + limit},
      {"long but not saved", std::string(10000, 'b'), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeListWithLabel(c.label);
    std::vector<std::string> argv = {LORVEX_TEST_DATA_BIN, "--training", kTrainingList, "--video", kVideo};
    std::string model = kTestDataDir + "/" + c.saveAs;
    if (!c.saveAs.empty()) argv.insert(argv.end(), {"--save-model", model});
    ProgramRun run = runProgram(argv, LORVEX_BUILD_DIR);
    std::string expected = c.error;
    if (!c.error.empty()) {
      for (size_t at; (at = expected.find('\xff')) != std::string::npos;) expected.replace(at, 1, "\\xFF");
      EXPECT_EQ(run.err, expected);
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(c.saveAs.empty() || !nameIsTaken(model));
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.out;
    if (c.saveAs.empty()) continue;
    ProgramRun loaded = runProgram({LORVEX_TEST_DATA_BIN, "--model", model, "--video", kVideo}, LORVEX_BUILD_DIR);
    EXPECT_EQ(loaded.status, 0) << loaded.out;
  }
}

// A model file is read as a list is: a person named in it with control bytes
// (a line end would forge a "Detected:" line, ESC act on the terminal) or
// named none is refused before the video, naming the model, on every route
// that keeps people there.
TEST(LorvexCli, AModelsPeopleAreHeldToWhatTrainingAccepts) {
  writeDemoTrainingList(kThreePeople);
  writeVideo({});
  const std::string model = kTestDataDir + "/people.yml", edited = kTestDataDir + "/edited.yml";
  ASSERT_EQ(runProgram({LORVEX_TEST_DATA_BIN, "--training", kTrainingList, "--video", kVideo, "--save-model", model},
                       LORVEX_BUILD_DIR).status, 0);
  const std::string text = readAll(model);
  ASSERT_NE(text.find("- boris\n"), std::string::npos);
  const struct {
    std::string stored, error;
  } cases[] = {
      {"\"boris%0ADetected: mallory%1B[31m\"",
       "label \"boris\\x0ADetected: mallory\\x1B[31m\" holds control bytes, which a label may not"},
      {"none", "label \"none\" is the answer for a face of no known person, which no person may be named (tessaly "
               "writes a tag \"None\" as none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string changed = text;
    for (size_t at = 0; (at = changed.find("- boris\n", at)) != std::string::npos; at += c.stored.size()) {
      changed.replace(at + 2, 5, c.stored);
    }
    writeTextFile(edited, changed);
    ProgramRun run = runProgram({LORVEX_TEST_DATA_BIN, "--model", edited, "--video", kVideo}, LORVEX_BUILD_DIR);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: " + edited + ": " + c.error + "\n");
  }
}

// The designed run reads its own list as designed: a label with control bytes
// trains there as any other.
TEST(LorvexCli, TheDesignedRunKeepsItsLabelsAsTheyAre) {
  writeListWithLabel("bo\x1b[2Jris");
  ProgramRun run = runLorvexOnTestData();
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;  // the set average alone
}

// --- Endings of the outputs ----------------------------------------------------

// An output that cannot be finished after the last frame (the sheet's folder
// is not there) fails the run with its line, after every frame was printed and
// after the outputs before it were finished, and leaves no file under its name.
TEST(LorvexCli, AnOutputThatCannotBeFinishedFailsTheRun) {
  const std::string sheet = kTestDataDir + "/gone/sheet.png";
  const std::string error = "Error: cannot write the contact sheet " + sheet + ": No such file or directory\n";
  struct Case {
    std::string what;
    std::vector<DrawnFrame> frames;
    std::vector<std::string> before;  // options of the outputs finished first
  } cases[] = {
      {"no frame", {}, {}},
      {"frames and a video finished first", {drawnFrame({"ada"}), drawnFrame({"boris"})},
       {"--annotate", kTestDataDir + "/out.avi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeDemoTrainingList(kThreePeople);
    writeVideo(c.frames);
    std::vector<std::string> argv = {LORVEX_TEST_DATA_BIN, "--training", kTrainingList, "--video", kVideo};
    argv.insert(argv.end(), c.before.begin(), c.before.end());
    argv.insert(argv.end(), {"--sheet", sheet});
    ProgramRun run = runProgram(argv, LORVEX_BUILD_DIR);
    EXPECT_EQ(run.status, 1);
    auto [training, frameLines] = splitTrainingOutput(run.out);
    ASSERT_GE(run.err.size(), error.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - error.size()), error);
    size_t frames = 0;
    for (size_t at = 0; (at = frameLines.find("done detecting.\n", at)) != std::string::npos; at++) frames++;
    EXPECT_EQ(frames, c.frames.size()) << frameLines;
    EXPECT_FALSE(nameIsTaken(sheet));
  }
}
