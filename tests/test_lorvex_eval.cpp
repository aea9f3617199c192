#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <regex>

#include "recognizer/evaluation.hpp"
#include "tests/run_program.hpp"

namespace {

const std::string kEvalBin = std::string(LORVEX_BUILD_DIR) + "/lorvex-eval";

// A minimal JSON syntax check: true when `text` is exactly one value (and white space).
class JsonChecker {
 public:
  explicit JsonChecker(const std::string& text) : s(text) {}
  bool oneValue() {
    bool ok = value();
    space();
    return ok && at == s.size();
  }

 private:
  const std::string& s;
  size_t at = 0;
  void space() {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) at++;
  }
  bool literal(const std::string& word) {
    if (s.compare(at, word.size(), word) != 0) return false;
    at += word.size();
    return true;
  }
  bool string() {
    if (!literal("\"")) return false;
    while (at < s.size() && s[at] != '"') {
      if (static_cast<unsigned char>(s[at]) < 0x20) return false;
      at += s[at] == '\\' ? 2 : 1;
    }
    return literal("\"");
  }
  bool number() {
    size_t start = at;
    while (at < s.size() && std::strchr("+-0123456789.eE", s[at])) at++;
    return at > start;
  }
  template <typename Item>
  bool sequence(char open, char close, Item item) {
    if (!literal(std::string(1, open))) return false;
    space();
    if (literal(std::string(1, close))) return true;
    do {
      space();
      if (!item()) return false;
      space();
    } while (literal(","));
    return literal(std::string(1, close));
  }
  bool value() {
    space();
    if (at >= s.size()) return false;
    switch (s[at]) {
      case '{':
        return sequence('{', '}', [this] {
          if (!string()) return false;
          space();
          return literal(":") && value();
        });
      case '[':
        return sequence('[', ']', [this] { return value(); });
      case '"':
        return string();
      default:
        return literal("true") || literal("false") || literal("null") || number();
    }
  }
};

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
      EXPECT_EQ(options.trainingList + "|" + options.testList, "a|b") << joined;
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
  // A label with a quote and a backslash must come out escaped.
  std::string oddLabel = "o\"d\\d";
  writeTextFile(f.testList, "p2 " + f.images[2][1] + "\n" + oddLabel + " " + f.stranger + "\n");
  ProgramRun run = f.run({"--json", f.trainingList, f.testList, "--nn-threshold", "0"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(JsonChecker(run.out).oneValue()) << run.out;
  EXPECT_EQ(run.out.rfind("{\"training\": {", 0), 0u) << run.out;
  for (const char* expected : {"\"images\": 12, \"people\": 3, \"width\": 40, \"height\": 40",
                               "{\"name\": \"nn\", \"threshold\": 0, \"accuracy\": 0, \"noneRate\": 1",
                               "{\"label\": \"o\\\"d\\\\d\", \"stranger\": true, \"tests\": 1",
                               "\"images\": 2, \"known\": 1, \"strangers\": 1}",
                               "\"suggestedThreshold\": {\"value\": "}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
  // Threshold 0 rejects everything: the stranger is right, the known face is "none".
  EXPECT_NE(run.out.find("\"threshold\": 0, \"accuracy\": 0, \"noneRate\": 1, \"wrongRate\": 0, "
                         "\"strangerRejection\": 1"),
            std::string::npos)
      << run.out;
}
