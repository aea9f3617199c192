// lorvex-eval --features: pixels is the designed report; lbp-hog appends the
// descriptor route's rows, whose answers are the route's own, face for face;
// embedding appends the embedding route's nearest mean, alone and refusing,
// and the pairwise vote on the embeddings.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "recognizer/core/face_sample.hpp"
#include "recognizer/core/training_list.hpp"
#include "recognizer/eval/evaluation.hpp"
#include "recognizer/routes/lbp_hog/descriptor_route.hpp"
#include "recognizer/routes/lbp_hog/face_descriptor.hpp"
#include "recognizer/routes/lbp_hog/relit_faces.hpp"
#include "recognizer/output/tradeoff_plot.hpp"
#include "recognizer/routes/designed/stranger_rejection.hpp"
#include "testing/demo_clips.hpp"
#include "testing/run_program.hpp"

namespace {

using nlohmann::json;

const std::string kEvalBin = std::string(LORVEX_BUILD_DIR) + "/lorvex-eval";

// The arguments are taken by value, so putting the program path in front leaves the caller's list
// as it was.
ProgramRun runEval(std::vector<std::string> args) {
  args.insert(args.begin(), kEvalBin);
  return runProgram(args, LORVEX_BUILD_DIR, {}, 600);
}

// A failed run is recorded without stopping the test. Output that is not valid JSON becomes a null
// value instead of an exception from the parser, so the caller's own checks on the rows are what
// fail next.
json jsonReport(std::vector<std::string> args) {
  args.push_back("--json");
  ProgramRun run = runEval(args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return json::accept(run.out) ? json::parse(run.out) : json();
}

// The demo people without emil, whose test faces are then strangers.
std::string demoWithoutEmil(const std::string& dir) {
  std::ifstream in(kDemoTrainingList);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 only matches at the start of the line, and the space in the pattern
    // ends the label, so a label such as "emilia" would be kept.
    if (line.rfind("emil ", 0) != 0) kept += line + "\n";
  }
  writeTextFile(dir + "/train.txt", kept);
  return dir + "/train.txt";
}

// label -> {right, none, wrong} of the route trained here on `trainingList`,
// naming every face of `testList` as lorvex-eval does.
// `relit`: the route trained on the relit copies too.
std::map<std::string, std::vector<int>> routeTallies(const std::string& trainingList, const std::string& testList,
                                                     bool reject, double& threshold, bool relit = false) {
  ImageSet set("training");
  std::ifstream list(trainingList);
  EXPECT_EQ(readTrainingList(list, trainingList, set), "");
  // The training set must be built as the program builds it for the same options, or the tallies
  // could not be compared face for face.
  DescriptorRoute route = trainCalibratedDescriptorRoute(
      relit ? describeFaces(relitTrainingSet(set, cv::Size(40, 40), Lighting::none), true) : describeFaces(set));
  // The threshold comes from training alone and does not depend on `reject`, so callers get it on
  // either pass.
  threshold = route.threshold;
  std::map<std::string, std::vector<int>> tallies;
  std::ifstream tests(testList);
  for (std::string line; std::getline(tests, line);) {
    if (line.empty()) continue;
    // The line is cut at its first space, so a path may itself contain spaces. A relative path is
    // then resolved against the demo directory, while one starting with a slash is used as it
    // stands.
    std::string label = line.substr(0, line.find(' ')), path = line.substr(line.find(' ') + 1);
    cv::Mat bgr = cv::imread(path.rfind('/', 0) == 0 ? path : kDemoDir + "/" + path, cv::IMREAD_COLOR);
    std::string name = nameByDescriptor(route, sampleDescriptor(faceSample(bgr)), reject).name;
    // emplace does nothing when the label is already there, so the counts of a person with several
    // test faces add up in one vector.
    std::vector<int>& t = tallies.emplace(label, std::vector<int>(3, 0)).first->second;
    bool stranger = label == "emil";
    // For a stranger, none is the right answer (index 0); for a known person it is a refusal
    // (index 1). Otherwise a matching name is right and another name is wrong (index 2).
    t[name == "none" ? (stranger ? 0 : 1) : name == label ? 0 : 2]++;
    // A refused stranger counts under none as well as right, so the three numbers can add up to
    // more than the faces tested: two refused emil faces and one named as somebody else give {2,
    // 2, 1}.
    if (stranger && name == "none") t[1]++;
  }
  return tallies;
}

}  // namespace

// The program's two added rows are compared with a route trained in this process. They are then
// taken out of the report, and what is left must equal the report made without the option.
TEST(EvalFeatures, LbpHogAppendsTheRoutesRowsAndLeavesTheDesignedOnes) {
  const std::string dir = makeScratchDir("EvalFeatures.Rows");
  const std::string training = demoWithoutEmil(dir), test = kDemoDir + "/testImages3.txt";
  ProgramRun plain = runEval({training, test});
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_EQ(runEval({training, test, "--features", "pixels"}).out, plain.out);

  json designed = jsonReport({training, test});
  json withRoute = jsonReport({training, test, "--features", "lbp-hog"});
  // This has to stop the test on a mismatch, because the route's rows are picked below by their
  // position after the designed ones.
  ASSERT_EQ(withRoute["classifiers"].size(), designed["classifiers"].size() + 2) << withRoute;
  json nearest = withRoute["classifiers"][designed["classifiers"].size()];
  json rejecting = withRoute["classifiers"][designed["classifiers"].size() + 1];
  EXPECT_EQ(nearest["name"], "lbp-hog nearest mean");
  EXPECT_EQ(rejecting["name"], "lbp-hog nearest mean, reject auto");

  for (bool reject : {false, true}) {
    double threshold = 0;
    std::map<std::string, std::vector<int>> expected = routeTallies(training, test, reject, threshold);
    const json& row = reject ? rejecting : nearest;
    for (const json& p : row["people"]) {
      const std::string label = p["label"];
      // A label the tallies lack yields an empty vector here, which can never equal three counts,
      // so an unexpected person in the report fails.
      EXPECT_EQ((std::vector<int>{p["right"], p["none"], p["wrong"]}), expected[label]) << label << " reject " << reject;
    }
    EXPECT_DOUBLE_EQ(withRoute["features"]["threshold"].get<double>(), threshold);
    EXPECT_DOUBLE_EQ(rejecting["threshold"].get<double>(), threshold);
  }
  // The higher index goes first, since erasing shifts later rows down. With 5 designed rows, 6 is
  // erased and then 5; the other way round, 6 would no longer exist.
  withRoute["classifiers"].erase(designed["classifiers"].size() + 1);
  withRoute["classifiers"].erase(designed["classifiers"].size());
  EXPECT_EQ(withRoute["features"]["name"], "lbp-hog");
  withRoute.erase("features");
  EXPECT_EQ(withRoute, designed);

  ProgramRun text = runEval({training, test, "--features", "lbp-hog"});
  ASSERT_EQ(text.status, 0) << text.out;
  EXPECT_NE(text.out.find("\nfeatures: lbp-hog, its rows name the nearest person mean"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\nlbp-hog nearest mean, reject auto (threshold "), std::string::npos) << text.out;
}

TEST(EvalFeatures, LbpHogRefusesFacesOfAnotherSizeWithOneLine) {
  const std::string dir = makeScratchDir("EvalFeatures.Size");
  std::string list;
  for (int i = 0; i < 6; i++) {
    cv::Mat face(32, 32, CV_8UC3);
    cv::randu(face, 0, 255);
    std::string path = dir + "/f" + std::to_string(i) + ".png";
    cv::imwrite(path, face);
    list += std::string(i < 3 ? "a " : "b ") + path + "\n";
  }
  writeTextFile(dir + "/list.txt", list);
  ProgramRun run = runEval({dir + "/list.txt", dir + "/list.txt", "--features", "lbp-hog"});
  EXPECT_EQ(run.status, 1);
  // Both streams are joined and compared whole, so any additional output fails too, whichever
  // stream carries the message.
  EXPECT_EQ(run.out + run.err, "Error: " + dir + "/list.txt: --features lbp-hog needs 40x40 faces, found 32x32\n");
  // The same list is accepted without the option, which ties the size requirement to the route and
  // not to the list.
  EXPECT_EQ(runEval({dir + "/list.txt", dir + "/list.txt"}).status, 0);
}

TEST(EvalFeatures, EmbeddingAppendsItsNearestMeanAndVoteRowsAndLeavesTheDesignedOnes) {
  if (!std::ifstream(std::string(LORVEX_BUILD_DIR) + "/face_recognition_model.bin")) {
    GTEST_SKIP() << "no embedding weights (bash scripts/setup.sh)";
  }
  const std::string dir = makeScratchDir("EvalFeatures.Embedding");
  const std::string training = demoWithoutEmil(dir), test = kDemoDir + "/testImages3.txt";
  json designed = jsonReport({training, test});
  for (const std::string reject : {"off", "0", "0.8"}) {
    json report = jsonReport({training, test, "--features", "embedding", "--reject", reject});
    // Giving --reject a value adds one designed row, which pushes the embedding rows back by one:
    // 5 designed rows put them at 5 to 7 with "off" and at 6 to 8 with "0.8".
    const size_t designedRows = designed["classifiers"].size() + (reject == "off" ? 0 : 1);
    ASSERT_EQ(report["classifiers"].size(), designedRows + 3) << report;
    const json& nearest = report["classifiers"][designedRows];
    const json& rejecting = report["classifiers"][designedRows + 1];
    const json& vote = report["classifiers"][designedRows + 2];
    EXPECT_EQ(nearest["name"], "embedding nearest mean");
    EXPECT_EQ(rejecting["name"], "embedding nearest mean, reject");
    EXPECT_EQ(vote["name"], "embedding svm vote");
    const double threshold = reject == "off" ? 0.40 : std::stod(reject);  // off: the route's default
    EXPECT_DOUBLE_EQ(report["features"]["threshold"].get<double>(), threshold);
    EXPECT_DOUBLE_EQ(rejecting["threshold"].get<double>(), threshold);
    for (const json& p : rejecting["people"]) {
      // At 0 every face is none: right only for the strangers (emil).
      if (reject == "0") {
        EXPECT_EQ(p["right"], p["label"] == "emil" ? p["tests"] : json(0)) << p;
      }
    }
    // Strangers are left out because no trained person is the right name for them. The check is a
    // floor, leaving room for two misses among the known faces.
    int namedRight = 0;
    for (const json& p : nearest["people"]) namedRight += p["label"] == "emil" ? 0 : p["right"].get<int>();
    EXPECT_GE(namedRight, 10) << nearest;  // of the 12 known test faces
    // Only "off" can be held against the designed report, which was made without --reject and so
    // lacks the additional rejection row.
    if (reject == "off") {
      // `nearest`, `rejecting` and `vote` refer into this array, so the rows may only be erased
      // after their last use, and again from the back.
      report["classifiers"].erase(designedRows + 2);
      report["classifiers"].erase(designedRows + 1);
      report["classifiers"].erase(designedRows);
      EXPECT_EQ(report["features"]["name"], "embedding");
      report.erase("features");
      EXPECT_EQ(report, designed);
    }
  }
}

// --augment-light: the route's rows are those of the route trained on the
// relit copies too, face for face; every other row, and the rest of the report,
// stay as without it. Without lbp-hog it is a usage error.
TEST(EvalFeatures, AugmentLightTrainsTheRouteOnRelitCopiesAlone) {
  const std::string dir = makeScratchDir("EvalFeatures.Augment");
  const std::string training = demoWithoutEmil(dir), test = kDemoDir + "/testImages3.txt";
  json plain = jsonReport({training, test, "--features", "lbp-hog"});
  json relit = jsonReport({training, test, "--features", "lbp-hog", "--augment-light"});
  // The route's rows are the last two, so the rest are designed: 7 rows in all leave 5, with the
  // route at 5 and 6.
  const size_t designed = plain["classifiers"].size() - 2;
  for (bool reject : {false, true}) {
    double threshold = 0;
    std::map<std::string, std::vector<int>> expected = routeTallies(training, test, reject, threshold, true);
    const json& row = relit["classifiers"][designed + (reject ? 1 : 0)];
    for (const json& p : row["people"]) {
      const std::string label = p["label"];
      EXPECT_EQ((std::vector<int>{p["right"], p["none"], p["wrong"]}), expected[label]) << label << " reject " << reject;
    }
    EXPECT_DOUBLE_EQ(relit["features"]["threshold"].get<double>(), threshold);
  }
  // Each training image contributes the same number of copies, while the training section compared
  // below still has to match the run without relighting.
  EXPECT_EQ(relit["augmentLight"]["relitCopies"], kRelitCopies * plain["training"]["images"].get<int>());
  for (size_t r = 0; r < designed; r++) EXPECT_EQ(relit["classifiers"][r], plain["classifiers"][r]);
  EXPECT_EQ(relit["training"], plain["training"]);

  ProgramRun text = runEval({training, test, "--features", "lbp-hog", "--augment-light"});
  EXPECT_NE(text.out.find("\nrelit training copies: "), std::string::npos) << text.out;
  ProgramRun alone = runEval({training, test, "--augment-light"});
  EXPECT_EQ(alone.status, 2);
  // Only the beginning of the output is compared, so further text may follow the error line.
  EXPECT_EQ(alone.out.rfind("Error: --augment-light needs --features lbp-hog", 0), 0u) << alone.out;
}

// --plot with lbp-hog draws the route's curve too, in a colour of its own.
TEST(EvalFeatures, PlotDrawsTheRoutesCurve) {
  const std::string dir = makeScratchDir("EvalFeatures.Plot");
  const std::string training = demoWithoutEmil(dir), test = kDemoDir + "/testImages3.txt";
  for (bool lbpHog : {false, true}) {
    const std::string plot = dir + (lbpHog ? "/lbp-hog.png" : "/pixels.png");
    std::vector<std::string> args = {training, test, "--plot", plot};
    if (lbpHog) args.insert(args.end(), {"--features", "lbp-hog"});
    ProgramRun run = runEval(args);
    ASSERT_EQ(run.status, 0) << run.out;
    cv::Mat image = cv::imread(plot, cv::IMREAD_COLOR), mask;
    // An unreadable plot loads as an empty image, so this stops the test before its pixels are
    // searched.
    ASSERT_EQ(image.size(), cv::Size(640, 480));
    // Indexes count from 0, so this is the first colour after one for each rejection rule: with 4
    // rules, index 4.
    const cv::Scalar own = curveColors()[allRejectionRules().size()];
    // Equal lower and upper bounds select exactly this colour, so pixels blended with the
    // background are not counted. PNG is lossless, which keeps the drawn values intact.
    cv::inRange(image, own, own, mask);
    // The zero count on the plain plot shows that nothing else is drawn in this colour, which is
    // what makes the count on the other plot evidence of the route's curve.
    if (lbpHog) EXPECT_GT(cv::countNonZero(mask), 40);
    else EXPECT_EQ(cv::countNonZero(mask), 0);
  }
}
