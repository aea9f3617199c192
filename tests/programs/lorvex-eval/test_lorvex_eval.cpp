#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "recognizer/eval/evaluation.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/output/tradeoff_plot.hpp"
#include "testing/demo_clips.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"

namespace {

const std::string kEvalBin = std::string(LORVEX_BUILD_DIR) + "/lorvex-eval";

// Three drawn people (stripes of their own direction), four noisy 40 x 40 images
// each, plus a stranger and an 80 x 80 copy of one face, in a scratch folder.
struct EvalFixture {
  std::string dir, trainingList, testList;
  std::vector<std::string> images[3];
  std::string stranger, large;

  explicit EvalFixture(const std::string& name) : dir(makeScratchDir(name)) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 12.0);
    for (int person = 0; person < 3; person++) {
      for (int k = 0; k < 4; k++) images[person].push_back(writeFace("p" + std::to_string(person), person, k, random, noise));
    }
    stranger = writeFace("stranger", 3, 0, random, noise);
    cv::Mat face = cv::imread(images[0][0]), bigger;
    cv::resize(face, bigger, cv::Size(80, 80), 0, 0, cv::INTER_CUBIC);
    large = dir + "/large.png";
    cv::imwrite(large, bigger);
    std::string training;
    for (int person = 0; person < 3; person++) {
      for (const std::string& image : images[person]) training += "p" + std::to_string(person) + " " + image + "\n";
    }
    trainingList = dir + "/train.txt";
    writeTextFile(trainingList, training);
    testList = dir + "/test.txt";
    writeTextFile(testList, training + "visitor " + stranger + "\n");
  }

  std::string writeFace(const std::string& name, int person, int k, std::mt19937& random,
                        std::normal_distribution<double>& noise) {
    cv::Mat face(40, 40, CV_8UC3);
    for (int y = 0; y < 40; y++) {
      for (int x = 0; x < 40; x++) {
        int along = person == 0 ? x : person == 1 ? y : person == 2 ? x + y : x - y + 40;
        double value = 128 + 90 * std::sin(along * 0.6) + noise(random);
        face.at<cv::Vec3b>(y, x) = cv::Vec3b::all(cv::saturate_cast<uchar>(value));
      }
    }
    std::string path = dir + "/" + name + "_" + std::to_string(k) + ".png";
    cv::imwrite(path, face);
    return path;
  }

  ProgramRun run(std::vector<std::string> args) const {
    args.insert(args.begin(), kEvalBin);
    return runProgram(args, LORVEX_BUILD_DIR);
  }
};

using nlohmann::json;

const std::string kDemoTestList = kDemoDir + "/testImages3.txt";

// The demo people without emil, whose three test faces are then strangers (the
// other four people have three test faces each).
struct DemoStrangers {
  std::string dir, trainingList, testList = kDemoTestList;

  explicit DemoStrangers(const std::string& name) : dir(makeScratchDir(name)), trainingList(dir + "/train.txt") {
    std::ifstream in(kDemoTrainingList);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("emil ", 0) != 0) kept += line + "\n";
    }
    writeTextFile(trainingList, kept);
  }
};

ProgramRun runEval(std::vector<std::string> args) {
  args.insert(args.begin(), kEvalBin);
  return runProgram(args, LORVEX_BUILD_DIR, {}, 600);
}

// The JSON report of a run that must succeed (null when it did not).
json jsonReport(std::vector<std::string> args) {
  args.push_back("--json");
  ProgramRun run = runEval(args);
  EXPECT_EQ(run.status, 0) << run.out;
  return json::accept(run.out) ? json::parse(run.out) : json();
}

// Each person's tests, right, none and wrong answers, in the report's order.
std::vector<std::vector<int>> peopleTallies(const json& classifier) {
  std::vector<std::vector<int>> tallies;
  for (const json& p : classifier["people"]) tallies.push_back({p["tests"], p["right"], p["none"], p["wrong"]});
  return tallies;
}

json tally(int tests, int right, int none, int wrong) {
  return {{"tests", tests}, {"right", right}, {"none", none}, {"wrong", wrong}};
}

// The threshold lorvex --reject auto calibrates, as its saved model keeps it.
// The video is missing, so the run stops with status 1, but only after saving.
double lorvexAutoThreshold(const std::string& dir, const std::string& list, const std::string& lighting) {
  std::string model = dir + "/model-" + lighting + ".yml";
  runProgram({LORVEX_BIN, "--training", list, "--video", dir + "/no-video.avi", "--lighting", lighting, "--reject",
              "auto", "--save-model", model},
             LORVEX_BUILD_DIR, {}, 600);
  cv::FileStorage storage(model, cv::FileStorage::READ);
  EXPECT_TRUE(storage.isOpened()) << model;
  EXPECT_EQ(storage["settings"]["rejectionRule"].string(), "fisher-ratio");
  return storage["settings"]["rejectionThreshold"].real();
}

// What computeSetAverage prints for the list's faces lit with `lighting`: the
// mean over the people of their faces' mean first pixel, in [0, 1].
double litSetAverage(const std::string& list, Lighting lighting) {
  std::map<std::string, std::vector<double>> firstPixels;
  std::ifstream in(list);
  for (std::string label, path; in >> label >> path;) {
    firstPixels[label].push_back(litFaceSample(cv::imread(path, cv::IMREAD_COLOR), lighting).at<uchar>(0) / 255.0);
  }
  double sum = 0;
  for (const auto& [label, values] : firstPixels) {
    double personSum = 0;
    for (double v : values) personSum += v;
    sum += personSum / static_cast<double>(values.size());
  }
  return sum / static_cast<double>(firstPixels.size());
}

// The list's faces at `gain` times their brightness, as a new list in `dir`.
std::string dimmedList(const std::string& list, const std::string& dir, double gain) {
  std::ifstream in(list);
  std::string dimmed;
  int k = 0;
  for (std::string label, path; in >> label >> path; k++) {
    cv::Mat face = cv::imread(path, cv::IMREAD_COLOR);
    face.convertTo(face, -1, gain, 0);
    std::string copy = dir + "/dim" + std::to_string(k) + ".png";
    cv::imwrite(copy, face);
    dimmed += label + " " + copy + "\n";
  }
  writeTextFile(dir + "/dimmed.txt", dimmed);
  return dir + "/dimmed.txt";
}

int pixelsOfColor(const cv::Mat& image, const cv::Scalar& color) {
  cv::Mat mask;
  cv::inRange(image, color, color, mask);
  return cv::countNonZero(mask);
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  return {names.begin(), names.end()};
}

}  // namespace

// Beyond 4 workers per core the count is capped, with the line the program
// prints on standard error; the run is unchanged otherwise.
TEST(LorvexEvalArguments, ThreadsBeyondFourPerCoreAreCapped) {
  EvalOptions options;
  ASSERT_EQ(parseEvalArguments({"a", "b", "--threads", "100000"}, options, true), "");
  EXPECT_EQ(options.threads, mostWorkers());
  EXPECT_EQ(options.warning, "Warning: --threads 100000 is more than 4 workers per core; capped to " +
                                 std::to_string(mostWorkers()));
  EvalOptions atTheCap;
  ASSERT_EQ(parseEvalArguments({"a", "b", "--threads", std::to_string(mostWorkers())}, atTheCap, true), "");
  EXPECT_EQ(atTheCap.threads, mostWorkers());
  EXPECT_EQ(atTheCap.warning, "");
  ProgramRun run = runEval({"no-such-training.txt", "no-such-test.txt", "--threads", "100000"});
  EXPECT_EQ(run.err, options.warning + "\n");
  EXPECT_EQ(run.status, 1);
}

// A usage error is found before any work: the lists named do not even exist.
TEST(LorvexEval, HelpAndUsageErrors) {
  EvalFixture f("LorvexEval.HelpAndUsageErrors");
  ProgramRun run = f.run({"--help"});
  EXPECT_EQ(run.out, evalUsage());
  EXPECT_EQ(run.status, 0);
  ProgramRun version = f.run({"--version"});
  EXPECT_EQ(version.out, std::string("lorvex-eval ") + LORVEX_VERSION + "\n");
  EXPECT_EQ(version.status, 0);
  const std::string missing = f.dir + "/missing.txt";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--verbose"}, "Error: unknown option --verbose"},
      {{"--lighting", "dim"}, "Error: --lighting expects none, clahe or tan-triggs, found \"dim\""},
      {{"--reject", "x"}, "Error: --reject expects auto, off or a non-negative threshold, found \"x\""},
      {{"--plot", f.dir + "/plot.jpg"},
       "Error: --plot writes a PNG image, its name must end in .png, found \"" + f.dir + "/plot.jpg\""},
#if !__has_include(<opencv2/face.hpp>)
      {{"--peers"},
       "Error: --peers needs OpenCV's face module (libopencv-contrib-dev), which this lorvex-eval was built without"},
#endif
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {missing, missing};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run = f.run(args);
    EXPECT_EQ(run.out, c.error + "\n" + evalUsage()) << c.error;
    EXPECT_EQ(run.status, 2) << c.error;
  }
  EXPECT_FALSE(std::filesystem::exists(f.dir + "/plot.jpg"));
}

TEST(LorvexEval, BadListsNameTheListAndLineAndStopWithStatus1) {
  EvalFixture f("LorvexEval.BadListsNameTheListAndLineAndStopWithStatus1");
  std::string bad = f.dir + "/bad.txt", missing = f.dir + "/missing.txt";
  struct Case {
    std::string training, test, testText, expected;
  } cases[] = {
      {missing, f.testList, "", "Error: unable to open " + missing + " \n"},
      {f.trainingList, missing, "", "Error: unable to open " + missing + " \n"},
      {f.trainingList, bad, "p0 " + f.images[0][0] + "\n\nnospace\n",
       "Error: " + bad + ":3: expected \"label path\", found no space in \"nospace\"\n"},
      {f.trainingList, bad, "p0 " + f.dir + "/none.png\n", "Error: " + bad + ":1: cannot read image \"" + f.dir + "/none.png\"\n"},
      {f.trainingList, bad, "p0 " + f.large + "\n",
       "Error: " + bad + ":1: image \"" + f.large + "\" is 80x80, the training faces are 40x40 (--resize brings it there)\n"},
      {f.trainingList, bad, "", "Error: " + bad + ": no test images\n"},
      {bad, f.testList, "p0 " + f.images[0][0] + "\n",
       "Error: the training set needs at least 2 people, found 1 image of 1 person\n"},
  };
  for (const Case& c : cases) {
    writeTextFile(bad, c.testText);
    ProgramRun run = f.run({c.training, c.test});
    EXPECT_EQ(run.out, c.expected) << c.testText;
    EXPECT_EQ(run.status, 1) << c.testText;
  }
}

TEST(LorvexEval, TextReportStartsWithTheSetAverageAndScoresEveryClassifier) {
  EvalFixture f("LorvexEval.TextReport");
  writeTextFile(f.testList, "p0 " + f.large + "\n" + "p1 " + f.images[1][0] + "\nvisitor " + f.stranger + "\n");
  ProgramRun run = f.run({f.trainingList, f.testList, "--resize"});
  ASSERT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  std::string first;
  std::getline(lines, first);
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9]+\\.[0-9]{6}"))) << first;
  for (const char* expected : {"\ntraining: ", ": 12 images of 3 people, 40x40\n",
                               ": 3 images, 2 of known people, 1 of strangers\n", "\nsuggested NN threshold: ",
                               "\nclassifier ", "\nsvm vote ", "\nnn (threshold 100) ", "\nnn suggested (threshold ",
                               "\np0 1  ", "\nvisitor (stranger) 1  "}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
  // The nearest neighbour names the upscaled training face back (a threshold of 100
  // takes every distance): 2 of 2 known right, the stranger named, never rejected.
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\nnn \\(threshold 100\\) +100\\.0% +0\\.0% +0\\.0% +0\\.0%\n")))
      << run.out;
}

TEST(LorvexEval, JsonReportIsOneObjectWithTheCounts) {
  EvalFixture f("LorvexEval.JsonReport");
  // Labels with a quote, a backslash, a control byte and bytes that are not
  // UTF-8 must still give a report that parses.
  const std::string oddLabel = "o\"d\\d\x01", notUtf8 = "caf\xE9\xFF";
  writeTextFile(f.testList, "p2 " + f.images[2][1] + "\n" + oddLabel + " " + f.stranger + "\n" + notUtf8 + " " +
                                f.stranger + "\n");
  ProgramRun run = f.run({"--json", f.trainingList, f.testList, "--nn-threshold", "0"});
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_TRUE(nlohmann::json::accept(run.out)) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
  nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["training"]["images"], 12);
  EXPECT_EQ(report["training"]["people"], 3);
  EXPECT_EQ(report["training"]["width"], 40);
  EXPECT_EQ(report["training"]["height"], 40);
  EXPECT_EQ(report["test"], nlohmann::json({{"list", f.testList}, {"images", 3}, {"known", 1}, {"strangers", 2}}));
  EXPECT_TRUE(report["suggestedThreshold"]["value"].is_number());
  const nlohmann::json& nn = report["classifiers"][1];
  EXPECT_EQ(nn["name"], "nn");
  EXPECT_EQ(nn["threshold"], 0);
  // Threshold 0 rejects everything: the strangers are right, the known face is "none".
  EXPECT_EQ(nn["accuracy"], 0);
  EXPECT_EQ(nn["noneRate"], 1);
  EXPECT_EQ(nn["wrongRate"], 0);
  EXPECT_EQ(nn["strangerRejection"], 1);
  EXPECT_TRUE(report["classifiers"][0]["threshold"].is_null());
  ASSERT_EQ(nn["people"].size(), 3u);
  EXPECT_EQ(nn["people"][1]["label"], oddLabel);
  EXPECT_EQ(nn["people"][1]["stranger"], true);
  EXPECT_EQ(nn["people"][2]["label"], "caf\uFFFD\uFFFD");  // each stray byte replaced
}

// Each list is read once, so a pipe serves as well as a file.
TEST(LorvexEval, ListsMayBePipes) {
  EvalFixture f("LorvexEval.ListsMayBePipes");
  ProgramRun run = runProgram({"/bin/bash", "-c", "cat \"$1\" | \"$0\" /dev/stdin <(cat \"$2\") --resize", kEvalBin,
                               f.trainingList, f.testList},
                              LORVEX_BUILD_DIR, {}, 300);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\ntraining: /dev/stdin: 12 images of 3 people, 40x40\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(": 13 images, 12 of known people, 1 of strangers\n"), std::string::npos) << run.out;
}

// Training faces are bounded in size (the projection needs pixels x pixels
// matrices), and only regular files are read as images: a FIFO never blocks.
TEST(LorvexEval, OversizedFacesAndFifosAreRefusedWithOneLine) {
  EvalFixture f("LorvexEval.OversizedFacesAndFifos");
  std::string fifo = f.dir + "/fifo.png", bad = f.dir + "/bad.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cv::imwrite(f.dir + "/huge.png", cv::Mat(1000, 1000, CV_8UC3, cv::Scalar::all(70)));
  struct Case {
    std::string training, test, badText, expected;
  } cases[] = {
      {bad, f.testList, "a " + f.dir + "/huge.png\nb " + f.dir + "/huge.png\nc " + f.dir + "/huge.png\n",
       "Error: " + bad + ":1: image \"" + f.dir + "/huge.png\" is 1000x1000, 1000000 pixels; at most 4096 are accepted "
       "(training needs pixels x pixels matrices)"},
      {bad, f.testList, "p0 " + f.images[0][0] + "\np1 " + f.large + "\n",
       "Error: " + bad + ":2: image \"" + f.large + "\" is 80x80, 6400 pixels; at most 4096 are accepted "
       "(training needs pixels x pixels matrices)"},
      {bad, f.testList, "p0 " + fifo + "\n", "Error: " + bad + ":1: cannot read image \"" + fifo + "\": not a regular file"},
      {f.trainingList, bad, "p0 " + f.images[0][0] + "\r\np1 " + fifo + "\r\n",
       "Error: " + bad + ":2: cannot read image \"" + fifo + "\": not a regular file"},
  };
  for (const Case& c : cases) {
    writeTextFile(bad, c.badText);
    ProgramRun run = runProgram({kEvalBin, c.training, c.test}, LORVEX_BUILD_DIR, {}, 120);
    EXPECT_EQ(run.out, c.expected + "\n") << c.badText;
    EXPECT_EQ(run.status, 1) << c.badText;
  }
}

// Defaults given are no options: the report stays the designed one, byte for
// byte; the rows of --reject come after the designed rows, which keep their counts.
TEST(LorvexEval, WithoutOptionsOrWithTheirDefaultsTheReportIsTheDesignedOne) {
  DemoStrangers f("LorvexEval.Defaults");
  ProgramRun plain = runEval({f.trainingList, f.testList});
  ASSERT_EQ(plain.status, 0) << plain.out;
  ProgramRun defaults = runEval({f.trainingList, f.testList, "--lighting", "none", "--reject", "off"});
  EXPECT_EQ(defaults.out, plain.out);
  // Any worker count trains the same machines: the same report.
  EXPECT_EQ(runEval({f.trainingList, f.testList, "--threads", "4"}).out, plain.out);
  EXPECT_EQ(plain.out.find("lighting"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("stranger rule"), std::string::npos) << plain.out;
  json plainJson = jsonReport({f.trainingList, f.testList});
  EXPECT_EQ(jsonReport({f.trainingList, f.testList, "--lighting", "none", "--reject", "off"}), plainJson);
  EXPECT_FALSE(plainJson.contains("lighting"));
  EXPECT_FALSE(plainJson.contains("rejection"));

  json rejecting = jsonReport({f.trainingList, f.testList, "--reject", "auto"});
  ASSERT_EQ(rejecting["classifiers"].size(), 4u) << rejecting;
  rejecting["classifiers"].erase(3);
  rejecting.erase("rejection");
  EXPECT_EQ(rejecting, plainJson);

  // The text report: the rule under the suggestion, the row under the designed
  // ones, the title column widened to fit it.
  ProgramRun text = runEval({f.trainingList, f.testList, "--reject", "auto"});
  ASSERT_EQ(text.status, 0) << text.out;
  std::string head = plain.out.substr(0, plain.out.find("\n\nclassifier "));
  ASSERT_EQ(text.out.substr(0, head.size() + 1), head + "\n") << text.out;
  std::smatch rule;
  std::string rest = text.out.substr(head.size() + 1);
  ASSERT_TRUE(std::regex_search(rest, rule,
                                std::regex("^stranger rule: fisher-ratio, a score above ([0-9.]+) is answered none "
                                           "\\(auto: percentile 95 of the scores of held-out training faces against "
                                           "their own person, the projection retrained without one face per person "
                                           "at a time\\)\n\n")))
      << rest;
  std::istringstream table(rule.suffix().str());
  std::vector<std::string> rows;
  for (std::string line; std::getline(table, line) && !line.empty();) rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u) << text.out;
  EXPECT_EQ(rows[4].rfind("svm vote, reject auto (threshold " + rule[1].str() + ") ", 0), 0u) << rows[4];
  for (const std::string& row : rows) EXPECT_EQ(row.size(), rows[0].size()) << row;  // one column layout
}

// The row of --reject is the vote with lorvex's stranger rule: it keeps the
// vote's name or answers none; 0 rejects every face, a threshold beyond every
// score none; auto is the threshold lorvex itself calibrates, with the same
// lighting, and naming it gives the same answers.
TEST(LorvexEval, RejectRowIsTheVoteWithLorvexsStrangerRule) {
  DemoStrangers f("LorvexEval.RejectRow");
  json zero = jsonReport({f.trainingList, f.testList, "--reject", "0"});
  ASSERT_EQ(zero["classifiers"].size(), 4u) << zero;
  EXPECT_EQ(zero["rejection"], json({{"rule", "fisher-ratio"}, {"threshold", 0}, {"auto", false}}));
  const json& rejectAll = zero["classifiers"][3];
  EXPECT_EQ(rejectAll["name"], "svm vote, reject");
  EXPECT_EQ(rejectAll["threshold"], 0);
  EXPECT_EQ(rejectAll["known"], tally(12, 0, 12, 0));
  EXPECT_EQ(rejectAll["strangers"], tally(3, 3, 3, 0));
  json far = jsonReport({f.trainingList, f.testList, "--reject", "1e9"});
  EXPECT_EQ(peopleTallies(far["classifiers"][3]), peopleTallies(far["classifiers"][0]));
  EXPECT_EQ(far["classifiers"][0]["strangers"], tally(3, 0, 0, 3));  // the vote names every stranger

  for (const char* lighting : {"none", "clahe"}) {
    SCOPED_TRACE(lighting);
    json automatic = jsonReport({f.trainingList, f.testList, "--reject", "auto", "--lighting", lighting});
    ASSERT_EQ(automatic["classifiers"].size(), 4u) << automatic;
    const json& rejection = automatic["rejection"];
    EXPECT_EQ(rejection["rule"], "fisher-ratio");
    EXPECT_EQ(rejection["auto"], true);
    EXPECT_EQ(rejection["percentile"], 95);
    double threshold = rejection["threshold"];
    EXPECT_DOUBLE_EQ(threshold, lorvexAutoThreshold(f.dir, f.trainingList, lighting));
    const json &vote = automatic["classifiers"][0], &row = automatic["classifiers"][3];
    EXPECT_EQ(row["name"], "svm vote, reject auto");
    EXPECT_EQ(row["threshold"], threshold);
    std::vector<std::vector<int>> voted = peopleTallies(vote), rejected = peopleTallies(row);
    ASSERT_EQ(rejected.size(), voted.size());
    for (size_t p = 0; p < voted.size(); p++) {
      EXPECT_EQ(rejected[p][0], voted[p][0]) << p;
      EXPECT_LE(rejected[p][1] - rejected[p][2], voted[p][1] - voted[p][2]) << p;  // right names only lost
      EXPECT_LE(rejected[p][3], voted[p][3]) << p;
    }
    EXPECT_GT(row["strangers"]["right"], 0);
    json given = jsonReport({f.trainingList, f.testList, "--reject", rejection["threshold"].dump(), "--lighting",
                             lighting});
    EXPECT_EQ(peopleTallies(given["classifiers"][3]), rejected);
  }
}

// Training faces are lit before the set average (the printed average is that
// of the lit faces), and every test face is lit too: under Tan-Triggs, which a
// global gain does not change, a dimmed copy of the test list gets every answer
// of every row the original gets, where without lighting it does not.
TEST(LorvexEval, LightingCleansEveryTrainingAndTestFace) {
  DemoStrangers f("LorvexEval.Lighting");
  std::string dimmed = dimmedList(f.testList, f.dir, 0.45);
  std::vector<std::string> rows = {"--reject", "auto"};
#if __has_include(<opencv2/face.hpp>)
  rows.push_back("--peers");
#endif
  for (Lighting lighting : {Lighting::none, Lighting::clahe, Lighting::tanTriggs}) {
    const std::string name = lightingName(lighting);
    SCOPED_TRACE(name);
    std::vector<std::string> args = {f.trainingList, f.testList, "--lighting", name};
    args.insert(args.end(), rows.begin(), rows.end());
    json report = jsonReport(args);
    ASSERT_TRUE(report.is_object());
    EXPECT_NEAR(std::stod(report["training"]["setAverage"].get<std::string>()),
                litSetAverage(f.trainingList, lighting), 2e-6);
    EXPECT_EQ(report.value("lighting", "none"), name);
    EXPECT_EQ(report.contains("lighting"), lighting != Lighting::none);
    EXPECT_GE(report["classifiers"][0]["known"]["right"], 11);  // of 12
    args[1] = dimmed;
    json dim = jsonReport(args);
    ASSERT_EQ(dim["classifiers"].size(), report["classifiers"].size());
    bool sameAnswers = true;
    for (size_t c = 0; c < report["classifiers"].size(); c++) {
      sameAnswers = sameAnswers && peopleTallies(dim["classifiers"][c]) == peopleTallies(report["classifiers"][c]);
    }
    if (lighting == Lighting::tanTriggs) {
      EXPECT_TRUE(sameAnswers) << report << "\n" << dim;
    } else if (lighting == Lighting::none) {
      EXPECT_FALSE(sameAnswers);  // the dimmed faces do fool the plain vote
    }
  }
  ProgramRun text = runEval({f.trainingList, f.testList, "--lighting", "clahe"});
  EXPECT_NE(text.out.find(": 20 images of 4 people, 40x40\nlighting: clahe, on every training and test face before it "
                          "becomes a face sample\ntest: "),
            std::string::npos)
      << text.out;
}

// The plot leaves the report as it is, decodes, and holds one curve (and its
// legend line) per stranger rule, each in its own colour.
TEST(LorvexEval, PlotDrawsOneCurvePerStrangerRule) {
  DemoStrangers f("LorvexEval.Plot");
  std::string plot = f.dir + "/tradeoff.png";
  ProgramRun without = runEval({f.trainingList, f.testList, "--reject", "auto"});
  ProgramRun with = runEval({f.trainingList, f.testList, "--reject", "auto", "--plot", plot});
  ASSERT_EQ(with.status, 0) << with.out;
  EXPECT_EQ(with.out, without.out);
  cv::Mat image = cv::imread(plot, cv::IMREAD_COLOR);
  ASSERT_EQ(image.size(), cv::Size(640, 480));
  ASSERT_GT(curveColors().size(), allRejectionRules().size());
  for (size_t c = 0; c < allRejectionRules().size(); c++) {
    EXPECT_GT(pixelsOfColor(image, curveColors()[c]), 40) << rejectionRuleName(allRejectionRules()[c]);
  }
  EXPECT_EQ(pixelsOfColor(image, curveColors()[allRejectionRules().size()]), 0);  // the lbp-hog curve's
  EXPECT_EQ(filesIn(f.dir), (std::vector<std::string>{"tradeoff.png", "train.txt"}));
}

namespace {

// ORL people at 40 x 40: s1-s10 known (images 1-3 to train, 4-10 to test), the
// test images of s11-s14 as strangers. Three training faces each leave the auto
// point well inside the plot.
struct OrlStrangers {
  std::string dir, trainingList, testList;

  explicit OrlStrangers(const std::string& name)
      : dir(makeScratchDir(name)), trainingList(dir + "/train.txt"), testList(dir + "/test.txt") {
    std::string training, test;
    for (int person = 1; person <= 14; person++) {
      for (int image = person <= 10 ? 1 : 4; image <= 10; image++) {
        std::string label = "s" + std::to_string(person), file = label + "_" + std::to_string(image) + ".png";
        cv::Mat face = cv::imread(kSharedDataDir + "/att_faces/" + label + "/" + std::to_string(image) + ".pgm");
        cv::resize(face, face, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
        cv::imwrite(dir + "/" + file, face);
        (image <= 3 ? training : test) += label + " " + dir + "/" + file + "\n";
      }
    }
    writeTextFile(trainingList, training);
    writeTextFile(testList, test);
  }
};

}  // namespace

// The auto point is marked (the black cross at the centre of its ring) where
// the row of --reject auto lies: its strangers answered none, and the share of
// the faces the vote names right that it still names right.
TEST(LorvexEval, PlotMarksTheAutoPointWhereTheRejectRowLies) {
  SKIP_WITHOUT_SHARED_DATA();
  OrlStrangers f("LorvexEval.PlotAutoPoint");
  std::string plot = f.dir + "/tradeoff.png";
  json report = jsonReport({f.trainingList, f.testList, "--reject", "auto", "--plot", plot});
  ASSERT_EQ(report["classifiers"].size(), 4u) << report;
  const json &vote = report["classifiers"][0], &row = report["classifiers"][3];
  double x = row["strangers"]["right"].get<double>() / row["strangers"]["tests"].get<double>();
  double y = row["known"]["right"].get<double>() / vote["known"]["right"].get<double>();
  const cv::Rect area(70, 40, 540, 370);  // the plot's unit square
  cv::Point at(area.x + cvRound(x * area.width), area.y + cvRound((1 - y) * area.height));
  // Away from the frame, the legend and the "o auto" label, black is the cross alone.
  ASSERT_TRUE(cv::Rect(area.x + 4, area.y + 4, area.width - 8, area.height - 8).contains(at)) << x << " " << y;
  ASSERT_FALSE(at.x > 540 && at.y < 70) << x << " " << y;
  ASSERT_FALSE(at.x < 230 && at.y > 250) << x << " " << y;
  cv::Mat image = cv::imread(plot, cv::IMREAD_COLOR);
  ASSERT_EQ(image.size(), cv::Size(640, 480));
  EXPECT_GT(pixelsOfColor(image(cv::Rect(at - cv::Point(1, 1), cv::Size(3, 3))), cv::Scalar::all(0)), 0);
}

// A plot needs strangers and a free name: either failing is one line and status
// 1, before any training for a taken name, and no file is written or changed.
TEST(LorvexEval, PlotIsRefusedWithoutStrangersOrUnderATakenName) {
  DemoStrangers f("LorvexEval.PlotRefused");
  const std::string taken = f.dir + "/taken.png", link = f.dir + "/link.png", fresh = f.dir + "/fresh.png",
                    nowhere = f.dir + "/no-dir/plot.png";
  writeTextFile(taken, "kept");
  std::filesystem::create_symlink(f.dir + "/target.png", link);
  const std::string free = "; lorvex-eval writes only under names that are free";
  struct Case {
    std::string training, plot, expected;
  } cases[] = {
      {kDemoTrainingList, fresh,
       "Error: " + f.testList + " holds no stranger (a test label that is no training label); the trade-off plot "
       "needs some"},
      {f.trainingList, taken, "Error: " + taken + " exists already" + free},
      {f.trainingList, link, "Error: " + link + " exists already" + free},
      {f.trainingList, nowhere, "Error: cannot write " + nowhere + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    ProgramRun run = runEval({c.training, f.testList, "--plot", c.plot});
    EXPECT_EQ(run.out, c.expected + "\n");
    EXPECT_EQ(run.status, 1) << c.expected;
  }
  EXPECT_EQ(readAll(taken), "kept");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(filesIn(f.dir), (std::vector<std::string>{"link.png", "taken.png", "train.txt"}));
}

// --peers adds OpenCV's LBPH and Fisherface recognizers, trained on the lit
// training faces: asked about those very faces, lit alike, both find each one
// at distance 0; they never answer "none", so every stranger gets a name.
TEST(LorvexEval, PeersAreOpenCvsRecognizersOnTheSameLitFaces) {
#if !__has_include(<opencv2/face.hpp>)
  GTEST_SKIP() << "built without OpenCV's face module; HelpAndUsageErrors checks that --peers is refused";
#else
  DemoStrangers f("LorvexEval.Peers");
  for (const char* lighting : {"none", "tan-triggs"}) {
    SCOPED_TRACE(lighting);
    json own = jsonReport({f.trainingList, f.trainingList, "--peers", "--lighting", lighting});
    json strangers = jsonReport({f.trainingList, f.testList, "--peers", "--lighting", lighting});
    ASSERT_EQ(own["classifiers"].size(), 5u) << own;
    ASSERT_EQ(strangers["classifiers"].size(), 5u) << strangers;
    for (size_t c = 3; c < 5; c++) {
      EXPECT_EQ(own["classifiers"][c]["name"], c == 3 ? "opencv lbph" : "opencv fisherface");
      EXPECT_TRUE(own["classifiers"][c]["threshold"].is_null());
      EXPECT_EQ(own["classifiers"][c]["known"], tally(20, 20, 0, 0));
      EXPECT_EQ(strangers["classifiers"][c]["name"], own["classifiers"][c]["name"]);
      EXPECT_EQ(strangers["classifiers"][c]["strangers"], tally(3, 0, 0, 3));
      EXPECT_EQ(strangers["classifiers"][c]["known"]["tests"], 12);
    }
  }
#endif
}
