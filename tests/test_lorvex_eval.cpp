#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <regex>

#include <nlohmann/json.hpp>

#include "recognizer/evaluation.hpp"
#include "tests/run_program.hpp"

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

}  // namespace

TEST(LorvexEvalArguments, ParsesOptionsAndRejectsBadOnes) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    bool help, resize, json;
    double threshold;
  } cases[] = {
      {{"a", "b"}, "", false, false, false, 100},
      {{"--json", "a", "--resize", "b", "--nn-threshold", "2.5"}, "", false, true, true, 2.5},
      {{"a", "--nn-threshold=0.5", "b", "--nn-threshold", "3"}, "", false, false, false, 3},  // the last one wins
      {{"--", "-a", "b"}, "", false, false, false, 100},
      {{"--help"}, "", true, false, false, 100},
      {{"a"}, "Error: expected TRAINING_LIST and TEST_LIST, found 1 file argument(s)", false, false, false, 100},
      {{"a", "b", "c"}, "Error: expected TRAINING_LIST and TEST_LIST, found 3 file argument(s)", false, false, false, 100},
      {{"a", "b", "--fast"}, "Error: unknown option --fast", false, false, false, 100},
      {{"a", "b", "--nn-threshold"}, "Error: --nn-threshold needs a value", false, false, false, 100},
      {{"a", "b", "--nn-threshold", "x1"},
       "Error: --nn-threshold expects a non-negative number, found \"x1\"", false, false, false, 100},
      {{"a", "b", "--nn-threshold", "-1"},
       "Error: --nn-threshold expects a non-negative number, found \"-1\"", false, false, false, 100},
      {{"a", "b", "--nn-threshold", "inf"},
       "Error: --nn-threshold expects a non-negative number, found \"inf\"", false, false, false, 100},
  };
  for (const Case& c : cases) {
    EvalOptions options;
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    EXPECT_EQ(parseEvalArguments(c.args, options), c.error) << joined;
    if (!c.error.empty()) continue;
    EXPECT_EQ(options.help, c.help) << joined;
    EXPECT_EQ(options.resize, c.resize) << joined;
    EXPECT_EQ(options.json, c.json) << joined;
    EXPECT_EQ(options.nnThreshold, c.threshold) << joined;
    if (!c.help) {
      EXPECT_EQ(options.trainingList + "|" + options.testList, c.args[0] == "--" ? "-a|b" : "a|b") << joined;
    }
  }
}

TEST(LorvexEvalTally, StrangersAreRightOnlyWhenRejected) {
  ClassifierTally tally;
  tally.add("ann", false, "ann");
  tally.add("ann", false, "none");
  tally.add("bob", false, "ann");
  tally.add("eve", true, "none");
  tally.add("eve", true, "ann");
  PersonTally known = tally.total(false), strangers = tally.total(true);
  EXPECT_EQ((std::vector<int>{known.tests, known.correct, known.none, known.wrong}), (std::vector<int>{3, 1, 1, 1}));
  EXPECT_EQ((std::vector<int>{strangers.tests, strangers.correct, strangers.none, strangers.wrong}),
            (std::vector<int>{2, 1, 1, 1}));
  ASSERT_EQ(tally.people.size(), 3u);  // in order of first appearance
  EXPECT_EQ(tally.people[1].label, "bob");
  EXPECT_EQ(nearestRankPercentile({5, 1, 4, 2, 3}, 0.95), 5);
  EXPECT_EQ(nearestRankPercentile({5, 1, 4, 2, 3}, 0.5), 3);
  EXPECT_EQ(nearestRankPercentile({}, 0.95), 0);
}

TEST(LorvexEval, HelpAndUsageErrors) {
  EvalFixture f("LorvexEval.HelpAndUsageErrors");
  ProgramRun run = f.run({"--help"});
  EXPECT_EQ(run.out, kEvalUsage);
  EXPECT_EQ(run.status, 0);
  run = f.run({f.trainingList, f.testList, "--verbose"});
  EXPECT_EQ(run.out, std::string("Error: unknown option --verbose\n") + kEvalUsage);
  EXPECT_EQ(run.status, 2);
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
