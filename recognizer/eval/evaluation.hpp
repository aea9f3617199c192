// Evaluation of the trained recognizer on a labelled test list: the command line
// of lorvex-eval, the test list, the tallies per classifier and person, the NN
// threshold suggested from the training set, and the text and JSON reports.
//
// A test label that is no training label is a stranger: the right answer is
// "none". Rates of known people are over known test faces, the rejection rate
// over strangers. Nothing here trains or classifies; lorvex_eval.cpp does that
// with the recognizer's own classifiers and hands the answers in.
//
// Ensures: with --lighting none and --reject off (their defaults) and without
// --peers, both reports are as designed, byte for byte; each of those options
// adds its line or rows and changes no other count. --plot never changes them.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/command_line.hpp"
#include "common/face_detector.hpp"
#include "recognizer/core/training_list.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/routes/designed/stranger_rejection.hpp"
#include "recognizer/routes/routes.hpp"

// lorvex-eval's usage: what it does, then its options by group.
inline const std::string& evalUsage() {
  static const std::string usage =
      "Usage: lorvex-eval TRAINING_LIST TEST_LIST [OPTIONS]\n"
      "Trains as lorvex does on TRAINING_LIST, then names every face of TEST_LIST\n"
      "(same format: label, space, image path) with the pairwise SVM vote and the\n"
      "nearest-neighbour step, and reports how many each named right, per person.\n"
      "A test label that is not a training label is a stranger; its right answer is\n"
      "\"none\".\n"
      "\n"
      "Lists:\n" +
      usageLines("--resize", "bring test images to the training faces' size (bicubic)") +
      usageLines("--align A", "both lists name photos of any size: each photo's largest face is found and "
                              "cut as lorvex --training DIR cuts it, aligned by its eyes (landmarks, "
                              "landmarks-tight) or not (none); a photo without a face is left out, with a "
                              "line on standard error") +
      usageLines("--detector NAME", "with --align: find the photos' faces with NAME, as lorvex --detector "
                                    "does: haar (the default), haar-clahe, dnn or union") +
      "\n"
      "Naming route:\n" +
      usageLines("--features F", "pixels (the default): the designed route's rows only; lbp-hog: add the rows of the "
                                 "lbp-hog descriptor route (nearest person mean, and with its stranger rule at "
                                 "the threshold from the training faces alone); needs 40 x 40 faces; "
                                 "embedding: add the rows of the face network's nearest person mean, alone and "
                                 "refusing beyond 0.40 (--reject T: T, auto: from the training faces), and its "
                                 "pairwise vote; each image is taken as a face's detection, brought up to the "
                                 "network's 150 x 150") +
      usageLines("--augment-light", "with --features lbp-hog: train that route on relit copies of each "
                                    "training face too, as lorvex --augment-light does") +
      usageLines("--lighting L", "clean the light of every training and test face first, as lorvex "
                                 "--lighting does: none (the default), clahe or tan-triggs") +
      usageLines("--peers", "add OpenCV's LBPH and Fisherface recognizers, trained on the same faces") +
      "\n"
      "Strangers:\n" +
      usageLines("--reject auto|off|T", "add a row: the vote with lorvex's stranger rule, its threshold "
                                        "calibrated from the training faces alone (auto) or T (default "
                                        "off)") +
      usageLines("--nn-threshold T", "distance below which the nearest neighbour names a face (default 100)") +
      usageLines("--plot OUT.png", "draw strangers answered none against known faces still named right, one "
                                   "curve per stranger rule, the auto point marked and thresholds written "
                                   "along each curve (the test list needs strangers; OUT.png must be a free "
                                   "name)") +
      "\n"
      "Outputs:\n" +
      usageLines("--json", "print the report as one JSON object") +
      "\n"
      "Speed:\n" +
      usageLines("--threads N", "train the pairwise machines on N workers (0: one per core; default 1); "
                                "every N gives the same report; more than 4 per core are capped there") +
      "\n"
      "Help:\n" +
      usageLines("--help", "print this text (the manual: man lorvex-eval)") +
      usageLines("--version", "print the version");
  return usage;
}

struct EvalOptions {
  std::string trainingList;
  std::string testList;
  bool resize = false;
  bool json = false;
  bool help = false;
  bool version = false;
  double nnThreshold = 100.0;
  Lighting lighting = Lighting::none;  // cleaning of every training and test face
  RejectArgument reject;               // off: no row for the vote with rejection
  std::string plot;                    // the trade-off plot to write, "" for none
  bool peers = false;                  // OpenCV's recognizers as rows
  int threads = 1;                     // workers for the pairwise machines; 0: one per core
  std::string warning;                 // a line for standard error (a capped --threads), or ""
  const RouteEntry* route = &designedNamingRoute();  // another: that route's rows too
  bool photos = false;                   // --align given: the lists name photos
  FaceAlign align = FaceAlign::none;     // how the faces cut from them are aligned
  const DetectorEntry* detector = nullptr;  // what finds them; null: the designed Haar cascade
  bool augmentLight = false;             // relit copies of the training faces (relit_faces.hpp)
};

// The pixel count of the training faces lorvex-eval accepts: the scatter
// matrices are pixels x pixels floats (64 MB each at 4096 pixels, 4 TB at a
// million), and lorvex itself names 40 x 40 crops.
constexpr long long kMaxEvalPixels = 64 * 64;

bool endsWithPng(const std::string& path);

// The values CLI11 cannot check. `peersBuilt`: whether this build has OpenCV's
// face module, which --peers needs.
std::string checkEvalValues(const CLI::App& app, const std::string& threshold, const std::string& lighting,
                            const std::string& reject, const std::string& threads, bool peersBuilt,
                            EvalOptions& options);

// --features; "" or the error line.
std::string checkEvalFeatures(const CLI::App& app, const std::string& features, EvalOptions& options);

// Returns an error line, or "" with `options` filled.
std::string parseEvalArguments(const std::vector<std::string>& args, EvalOptions& options, bool peersBuilt);

struct TestFace {
  std::string label;
  std::string path;
  cv::Mat bgr;  // 8-bit BGR of the training faces' size
};

// Reads the test list with the training list's splitting rules. Every image must
// have `faceSize` unless `resize`, which brings it there with bicubic interpolation
// as the crops are made. Returns an error line, or "".
std::string readTestList(std::istream& list, const std::string& listName, cv::Size faceSize, bool resize,
                         std::vector<TestFace>& faces);

struct PersonTally {
  std::string label;
  bool stranger = false;
  int tests = 0;
  int correct = 0;  // known: the right name; stranger: "none"
  int none = 0;
  int wrong = 0;  // another name
};

struct ClassifierTally {
  std::string name;
  double threshold = -1;  // < 0: the classifier has none
  std::vector<PersonTally> people;  // in order of first appearance in the test list

  void add(const std::string& label, bool stranger, const std::string& answer) {
    auto it = std::find_if(people.begin(), people.end(), [&](const PersonTally& p) { return p.label == label; });
    if (it == people.end()) {
      people.push_back({label, stranger, 0, 0, 0, 0});
      it = people.end() - 1;
    }
    it->tests++;
    if (answer == "none") {
      it->none++;
      if (stranger) it->correct++;
    } else if (answer == label) {
      it->correct++;
    } else {
      it->wrong++;
    }
  }

  // Sums over the known people (stranger = false) or over the strangers.
  PersonTally total(bool strangers) const {
    PersonTally sum;
    sum.stranger = strangers;
    for (const PersonTally& p : people) {
      if (p.stranger != strangers) continue;
      sum.tests += p.tests, sum.correct += p.correct, sum.none += p.none, sum.wrong += p.wrong;
    }
    return sum;
  }
};

struct EvalReport {
  std::string trainingList, testList;
  int trainingImages = 0, trainingPeople = 0;
  cv::Size faceSize;
  std::string setAverageLine;             // as computeSetAverage printed it, without newline
  std::vector<std::string> trainingLines;  // any further training output ("error" lines)
  double suggestedThreshold = 0;
  double suggestedPercentile = 0.95;
  std::string lighting = "none";  // as --lighting named it
  RejectArgument rejection;       // the rule of the row --reject adds; off: no row
  std::string features = "pixels";  // as --features named it
  double descriptorThreshold = -1;  // another route's stranger threshold
  int relitCopies = 0;              // --augment-light: the copies that trained the descriptor route
  std::vector<ClassifierTally> classifiers;  // the designed three, then the rows options add
};

constexpr size_t kDesignedRows = 3;  // the vote, the NN step at its threshold and at the suggested one

std::string percentOf(int part, int whole);

std::string classifierTitle(const ClassifierTally& c);

// The designed rows' titles have a column of 34; rows that options add widen it
// to fit every title.
int titleWidth(const EvalReport& r);

std::string rejectionText(const RejectArgument& rejection);

std::string formatTextReport(const EvalReport& r);

nlohmann::ordered_json jsonRate(int part, int whole);

nlohmann::ordered_json jsonTally(const PersonTally& t);

nlohmann::ordered_json jsonClassifier(const ClassifierTally& c);

// One JSON object and a newline. Label bytes that are not UTF-8 come out as
// U+FFFD, so the report always parses.
std::string formatJsonReport(const EvalReport& r);
