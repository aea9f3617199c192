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

#include "common/command_line.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/naming/stranger_rejection.hpp"
#include "recognizer/core/training_list.hpp"

inline const char* const kEvalUsage =
    "Usage: lorvex-eval TRAINING_LIST TEST_LIST [--resize] [--json] [--nn-threshold T]\n"
    "         [--lighting none|clahe|tan-triggs] [--reject auto|off|T] [--plot OUT.png] [--peers]\n"
    "         [--threads N]\n"
    "  Trains as lorvex does on TRAINING_LIST, then names every face of TEST_LIST (same\n"
    "  format: label, space, image path) with the SVM vote and the nearest-neighbour step.\n"
    "  A test label that is not a training label is a stranger; its right answer is \"none\".\n"
    "  --resize          bring test images to the training faces' size (bicubic)\n"
    "  --json            print the report as one JSON object\n"
    "  --nn-threshold T  distance below which the nearest neighbour names a face (default 100)\n"
    "  --lighting L      clean the light of every training and test face first, as lorvex\n"
    "                    --lighting does: none (the default), clahe or tan-triggs\n"
    "  --reject auto|off|T\n"
    "                    add a row: the vote with lorvex's stranger rule, its threshold\n"
    "                    calibrated from the training faces alone (auto) or T (default off)\n"
    "  --plot OUT.png    draw strangers answered none against known faces still named right,\n"
    "                    one curve per stranger rule, the auto point marked (the test list\n"
    "                    needs strangers; OUT.png must be a free name)\n"
    "  --peers           add OpenCV's LBPH and Fisherface recognizers, trained on the same faces\n"
    "  --threads N       train the pairwise machines on N workers (0: one per core; default 1);\n"
    "                    every N gives the same report; more than 4 per core are capped there\n"
    "  --help            print this text\n";

struct EvalOptions {
  std::string trainingList;
  std::string testList;
  bool resize = false;
  bool json = false;
  bool help = false;
  double nnThreshold = 100.0;
  Lighting lighting = Lighting::none;  // cleaning of every training and test face
  RejectArgument reject;               // off: no row for the vote with rejection
  std::string plot;                    // the trade-off plot to write, "" for none
  bool peers = false;                  // OpenCV's recognizers as rows
  int threads = 1;                     // workers for the pairwise machines; 0: one per core
  std::string warning;                 // a line for standard error (a capped --threads), or ""
};

// The pixel count of the training faces lorvex-eval accepts: the scatter
// matrices are pixels x pixels floats (64 MB each at 4096 pixels, 4 TB at a
// million), and lorvex itself names 40 x 40 crops.
constexpr long long kMaxEvalPixels = 64 * 64;

inline bool endsWithPng(const std::string& path) {
  std::string ending = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return std::tolower(c); });
  return ending == ".png";
}

// The values CLI11 cannot check. `peersBuilt`: whether this build has OpenCV's
// face module, which --peers needs.
inline std::string checkEvalValues(const CLI::App& app, const std::string& threshold, const std::string& lighting,
                                   const std::string& reject, const std::string& threads, bool peersBuilt,
                                   EvalOptions& options) {
  if (app.count("--threads")) {
    std::string error = parseThreadsValue(threads, options.threads);
    if (!error.empty()) return error;
    options.warning = capThreads(options.threads);
  }
  if (app.count("--nn-threshold")) {
    char* end = nullptr;
    double t = std::strtod(threshold.c_str(), &end);
    if (threshold.empty() || *end != '\0' || !std::isfinite(t) || t < 0) {
      return "Error: --nn-threshold expects a non-negative number, found \"" + threshold + "\"";
    }
    options.nnThreshold = t;
  }
  if (app.count("--lighting") && !parseLighting(lighting, options.lighting)) {
    return "Error: --lighting expects none, clahe or tan-triggs, found \"" + lighting + "\"";
  }
  if (app.count("--reject")) {
    std::string error = parseRejectArgument(reject, options.reject);
    if (!error.empty()) return error;
  }
  if (app.count("--plot") && !endsWithPng(options.plot)) {
    return "Error: --plot writes a PNG image, its name must end in .png, found \"" + options.plot + "\"";
  }
  if (options.peers && !peersBuilt) {
    return "Error: --peers needs OpenCV's face module (libopencv-contrib-dev), which this lorvex-eval was built "
           "without";
  }
  return "";
}

// Returns an error line, or "" with `options` filled.
inline std::string parseEvalArguments(const std::vector<std::string>& args, EvalOptions& options, bool peersBuilt) {
  CLI::App app("lorvex-eval");
  app.set_help_flag();
  takeLastOfRepeatedOptions(app);
  std::vector<std::string> files;
  std::string threshold, lighting, reject, threads;
  app.add_flag("-h,--help", options.help);
  app.add_flag("--resize", options.resize);
  app.add_flag("--json", options.json);
  app.add_option("--nn-threshold", threshold);
  app.add_option("--lighting", lighting);
  app.add_option("--reject", reject);
  app.add_option("--plot", options.plot);
  app.add_flag("--peers", options.peers);
  app.add_option("--threads", threads);
  app.add_option("files", files)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  std::string error = parseCommandLine(app, args);
  if (error.empty()) error = checkEvalValues(app, threshold, lighting, reject, threads, peersBuilt, options);
  if (!error.empty()) return error;
  if (options.help) return "";
  if (files.size() != 2) {
    return "Error: expected TRAINING_LIST and TEST_LIST, found " + std::to_string(files.size()) +
           " file argument(s)";
  }
  options.trainingList = files[0];
  options.testList = files[1];
  return "";
}

struct TestFace {
  std::string label;
  std::string path;
  cv::Mat bgr;  // 8-bit BGR of the training faces' size
};

// Reads the test list with the training list's splitting rules. Every image must
// have `faceSize` unless `resize`, which brings it there with bicubic interpolation
// as the crops are made. Returns an error line, or "".
inline std::string readTestList(std::istream& list, const std::string& listName, cv::Size faceSize, bool resize,
                                std::vector<TestFace>& faces) {
  std::string error = forEachListImage(
      list, listName, [&](const std::string& where, const TrainingLine& fields, cv::Mat& image) {
        if (image.size() != faceSize) {
          if (!resize) {
            return where + "image \"" + fields.faceSrcFile + "\" is " + std::to_string(image.cols) + "x" +
                   std::to_string(image.rows) + ", the training faces are " + std::to_string(faceSize.width) +
                   "x" + std::to_string(faceSize.height) + " (--resize brings it there)";
          }
          cv::resize(image, image, faceSize, 0, 0, cv::INTER_CUBIC);
        }
        faces.push_back({fields.label, fields.faceSrcFile, image});
        return std::string();
      });
  if (!error.empty()) return error;
  if (faces.empty()) return "Error: " + listName + ": no test images";
  return "";
}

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
  std::vector<ClassifierTally> classifiers;  // the designed three, then the rows options add
};

constexpr size_t kDesignedRows = 3;  // the vote, the NN step at its threshold and at the suggested one

inline std::string percentOf(int part, int whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * part / whole);
  return text;
}

inline std::string classifierTitle(const ClassifierTally& c) {
  if (c.threshold < 0) return c.name;
  char text[64];
  std::snprintf(text, sizeof text, "%s (threshold %g)", c.name.c_str(), c.threshold);
  return text;
}

// The designed rows' titles have a column of 34; rows that options add widen it
// to fit every title.
inline int titleWidth(const EvalReport& r) {
  size_t width = 34;
  if (r.classifiers.size() > kDesignedRows) {
    for (const ClassifierTally& c : r.classifiers) width = std::max(width, classifierTitle(c).size() + 1);
  }
  return static_cast<int>(width);
}

inline std::string rejectionText(const RejectArgument& rejection) {
  const RejectionSetting& s = rejection.setting;
  char text[512];
  if (!std::isfinite(s.threshold)) {
    std::snprintf(text, sizeof text, "stranger rule: %s, never rejects (auto: no held-out round could be trained)\n",
                  rejectionRuleName(s.rule));
    return text;
  }
  if (!rejection.automatic) {
    std::snprintf(text, sizeof text, "stranger rule: %s, a score above %g is answered none (threshold given)\n",
                  rejectionRuleName(s.rule), s.threshold);
    return text;
  }
  std::snprintf(text, sizeof text,
                "stranger rule: %s, a score above %g is answered none (auto: percentile %g of the scores of held-out "
                "training faces against their own person, the projection retrained without one face per person at "
                "a time)\n",
                rejectionRuleName(s.rule), s.threshold, 100 * kAutoKeep);
  return text;
}

inline std::string formatTextReport(const EvalReport& r) {
  std::ostringstream out;
  char line[512];
  const PersonTally known = r.classifiers.front().total(false), strangers = r.classifiers.front().total(true);
  out << "training: " << r.trainingList << ": " << r.trainingImages << " images of " << r.trainingPeople
      << " people, " << r.faceSize.width << "x" << r.faceSize.height << "\n";
  if (r.lighting != "none") {
    out << "lighting: " << r.lighting << ", on every training and test face before it becomes a face sample\n";
  }
  out << "test: " << r.testList << ": " << known.tests + strangers.tests << " images, " << known.tests
      << " of known people, " << strangers.tests << " of strangers\n";
  std::snprintf(line, sizeof line,
                "suggested NN threshold: %g (percentile %g of the nearest-neighbour distances of held-out training "
                "faces, the projection retrained without one face per person at a time)\n",
                r.suggestedThreshold, 100 * r.suggestedPercentile);
  out << line;
  if (!r.rejection.setting.off) out << rejectionText(r.rejection);
  out << "\n";
  const int width = titleWidth(r);
  std::snprintf(line, sizeof line, "%-*s %9s %7s %7s %10s\n", width, "classifier", "accuracy", "none", "wrong",
                "rejection");
  out << line;
  for (const ClassifierTally& c : r.classifiers) {
    PersonTally k = c.total(false), s = c.total(true);
    std::snprintf(line, sizeof line, "%-*s %9s %7s %7s %10s\n", width, classifierTitle(c).c_str(),
                  percentOf(k.correct, k.tests).c_str(), percentOf(k.none, k.tests).c_str(),
                  percentOf(k.wrong, k.tests).c_str(), percentOf(s.correct, s.tests).c_str());
    out << line;
  }
  out << "\nper person: tests, then right / none / wrong name for each classifier in the order above"
         " (a stranger's right answer is none)\n";
  for (size_t p = 0; p < r.classifiers.front().people.size(); p++) {
    const PersonTally& first = r.classifiers.front().people[p];
    out << first.label << (first.stranger ? " (stranger)" : "") << " " << first.tests;
    for (const ClassifierTally& c : r.classifiers) {
      const PersonTally& t = c.people[p];
      out << "  " << t.correct << " / " << t.none << " / " << t.wrong;
    }
    out << "\n";
  }
  return out.str();
}

inline nlohmann::ordered_json jsonRate(int part, int whole) {
  if (whole == 0) return nullptr;
  return static_cast<double>(part) / whole;
}

inline nlohmann::ordered_json jsonTally(const PersonTally& t) {
  return {{"tests", t.tests}, {"right", t.correct}, {"none", t.none}, {"wrong", t.wrong}};
}

inline nlohmann::ordered_json jsonClassifier(const ClassifierTally& c) {
  PersonTally k = c.total(false), s = c.total(true);
  nlohmann::ordered_json json;
  json["name"] = c.name;
  json["threshold"] = c.threshold < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(c.threshold);
  json["accuracy"] = jsonRate(k.correct, k.tests);
  json["noneRate"] = jsonRate(k.none, k.tests);
  json["wrongRate"] = jsonRate(k.wrong, k.tests);
  json["strangerRejection"] = jsonRate(s.correct, s.tests);
  json["known"] = jsonTally(k);
  json["strangers"] = jsonTally(s);
  json["people"] = nlohmann::ordered_json::array();
  for (const PersonTally& t : c.people) {
    nlohmann::ordered_json person = {{"label", t.label}, {"stranger", t.stranger}};
    person.update(jsonTally(t));
    json["people"].push_back(person);
  }
  return json;
}

// One JSON object and a newline. Label bytes that are not UTF-8 come out as
// U+FFFD, so the report always parses.
inline std::string formatJsonReport(const EvalReport& r) {
  const PersonTally known = r.classifiers.front().total(false), strangers = r.classifiers.front().total(true);
  nlohmann::ordered_json json;
  json["training"] = {{"list", r.trainingList},          {"images", r.trainingImages},
                      {"people", r.trainingPeople},      {"width", r.faceSize.width},
                      {"height", r.faceSize.height},     {"setAverage", r.setAverageLine},
                      {"messages", r.trainingLines}};
  json["test"] = {{"list", r.testList},
                  {"images", known.tests + strangers.tests},
                  {"known", known.tests},
                  {"strangers", strangers.tests}};
  if (r.lighting != "none") json["lighting"] = r.lighting;
  json["suggestedThreshold"] = {
      {"value", r.suggestedThreshold},
      {"percentile", 100 * r.suggestedPercentile},
      {"method", "nearest-neighbour distances of held-out training faces, projection retrained"}};
  if (!r.rejection.setting.off) {
    // An infinite threshold (nothing rejected) is written as null.
    nlohmann::ordered_json& rejection = json["rejection"];
    rejection["rule"] = rejectionRuleName(r.rejection.setting.rule);
    rejection["threshold"] = r.rejection.setting.threshold;
    rejection["auto"] = r.rejection.automatic;
    if (r.rejection.automatic) rejection["percentile"] = 100 * kAutoKeep;
  }
  json["classifiers"] = nlohmann::ordered_json::array();
  for (const ClassifierTally& c : r.classifiers) json["classifiers"].push_back(jsonClassifier(c));
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
