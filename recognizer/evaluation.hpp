// Evaluation of the trained recognizer on a labelled test list: the command line
// of lorvex-eval, the test list, the tallies per classifier and person, the NN
// threshold suggested from the training set, and the text and JSON reports.
//
// A test label that is no training label is a stranger: the right answer is
// "none". Rates of known people are over known test faces, the rejection rate
// over strangers. Nothing here trains or classifies; lorvex_eval.cpp does that
// with the recognizer's own classifiers and hands the answers in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "recognizer/training_list.hpp"

// Printed for --help and again after an argument error. The default of 100 quoted here repeats
// EvalOptions::nnThreshold, so the two must change together.
inline const char* const kEvalUsage =
    "Usage: lorvex-eval TRAINING_LIST TEST_LIST [--resize] [--json] [--nn-threshold T]\n"
    "  Trains as lorvex does on TRAINING_LIST, then names every face of TEST_LIST (same\n"
    "  format: label, space, image path) with the SVM vote and the nearest-neighbour step.\n"
    "  A test label that is not a training label is a stranger; its right answer is \"none\".\n"
    "  --resize          bring test images to the training faces' size (bicubic)\n"
    "  --json            print the report as one JSON object\n"
    "  --nn-threshold T  distance below which the nearest neighbour names a face (default 100)\n"
    "  --help            print this text\n";

// Filled by parseEvalArguments. With `help` set the two list paths stay empty, so a caller must
// look at `help` before using them.
struct EvalOptions {
  std::string trainingList;
  std::string testList;
  bool resize = false;
  bool json = false;
  bool help = false;
  double nnThreshold = 100.0;
};

// Returns an error line, or "" with `options` filled.
inline std::string parseEvalArguments(const std::vector<std::string>& args, EvalOptions& options) {
  std::vector<std::string> positional;
  // Options and files may come in any order; whatever is not an option is kept as a file in
  // `positional`.
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--resize") {
      options.resize = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--nn-threshold") {
      if (i + 1 == args.size()) return "Error: --nn-threshold needs a value";
      // Advancing `i` consumes the value, so it is not read again as an option or a file. In
      // "--nn-threshold --json" the text "--json" is therefore taken as the value and refused as
      // no number.
      const std::string& value = args[++i];
      char* end = nullptr;
      double t = std::strtod(value.c_str(), &end);
      // strtod stops at the first character it cannot use, so "12x" leaves `end` on the x. An
      // empty value needs its own test, because `end` then sits on the terminator as after a full
      // parse. "inf" and "nan" do parse and are refused by isfinite. Negative values must not
      // pass, since ClassifierTally reads them as "no threshold".
      if (value.empty() || *end != '\0' || !std::isfinite(t) || t < 0) {
        return "Error: --nn-threshold expects a non-negative number, found \"" + value + "\"";
      }
      options.nnThreshold = t;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here; it counts as a file name.
      return "Error: unknown option " + arg;
    } else {
      positional.push_back(arg);
    }
  }
  // Help is answered before the files are counted, so it works without them. An error found in the
  // loop has already returned, so "--help --bad" still reports the unknown option.
  if (options.help) return "";
  if (positional.size() != 2) {
    return "Error: expected TRAINING_LIST and TEST_LIST, found " + std::to_string(positional.size()) +
           " file argument(s)";
  }
  options.trainingList = positional[0];
  options.testList = positional[1];
  return "";
}

struct TestFace {
  std::string label;
  std::string path;
  cv::Mat bgr;  // 8-bit BGR of the training faces' size
};

// The size of the first image of a training list already read without error.
inline cv::Size firstImageSize(std::istream& list) {
  // Reads on from the stream's current position, so a list that was already consumed must be
  // rewound first. An image that cannot be decoded gives a 0x0 size, as does a list of empty
  // lines.
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty()) continue;
    return cv::imread(splitTrainingLine(line).faceSrcFile, cv::IMREAD_COLOR).size();
  }
  return cv::Size();
}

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
          // The scale factors of 0 make OpenCV derive them from `faceSize`, separately for width
          // and height, so an image of another shape is stretched, not cropped.
          cv::resize(image, image, faceSize, 0, 0, cv::INTER_CUBIC);
        }
        faces.push_back({fields.label, fields.faceSrcFile, image});
        // An empty string means success. It is spelled as std::string because both returns of the
        // lambda must deduce the same type.
        return std::string();
      });
  if (!error.empty()) return error;
  // A list that yields no image is an error, so the tallies rest on at least one face.
  if (faces.empty()) return "Error: " + listName + ": no test images";
  return "";
}

// The q-quantile (nearest rank) of `values`; 0 when there are none.
inline double nearestRankPercentile(std::vector<double> values, double q) {
  // `values` is taken by copy because it is sorted here. With 30 values and q = 0.95 the rank is
  // ceil(28.5) = 29, which is index 28. The lower clamp keeps q = 0 from turning rank 0 into an
  // index below zero, the upper one keeps q above 1 on the last value.
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

// For a known person tests = correct + none + wrong. For a stranger "none" is the right answer and
// is counted in both fields, so correct equals none and tests = none + wrong.
struct PersonTally {
  std::string label;
  bool stranger = false;
  int tests = 0;
  int correct = 0;  // known: the right name; stranger: "none"
  int none = 0;
  int wrong = 0;  // another name
};

// One classifier's answers, gathered through add(). The reports compare tallies by position in
// `people`, so every classifier must be given the same faces in the same order.
struct ClassifierTally {
  std::string name;
  double threshold = -1;  // < 0: the classifier has none
  std::vector<PersonTally> people;  // in order of first appearance in the test list

  void add(const std::string& label, bool stranger, const std::string& answer) {
    auto it = std::find_if(people.begin(), people.end(), [&](const PersonTally& p) { return p.label == label; });
    if (it == people.end()) {
      people.push_back({label, stranger, 0, 0, 0, 0});
      // push_back may move the elements, so the iterator is taken anew.
      it = people.end() - 1;
    }
    it->tests++;
    // "none" for a known person is kept apart from `wrong`: declining to answer and giving another
    // name are separate rates in the reports.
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
    // `label` stays empty in the sum, and all counts are 0 when the group has nobody, which
    // percentOf and jsonRate then show as "-" and null.
    PersonTally sum;
    sum.stranger = strangers;
    for (const PersonTally& p : people) {
      if (p.stranger != strangers) continue;
      sum.tests += p.tests, sum.correct += p.correct, sum.none += p.none, sum.wrong += p.wrong;
    }
    return sum;
  }
};

// Both formatters read classifiers.front(), so at least one tally must be present before a report
// is formatted.
struct EvalReport {
  std::string trainingList, testList;
  int trainingImages = 0, trainingPeople = 0;
  cv::Size faceSize;
  std::string setAverageLine;             // as computeSetAverage printed it, without newline
  std::vector<std::string> trainingLines;  // any further training output ("error" lines)
  double suggestedThreshold = 0;
  // A fraction; the reports multiply it by 100 and show 95.
  double suggestedPercentile = 0.95;
  std::vector<ClassifierTally> classifiers;
};

// The 100.0 forces floating-point division: 2 of 3 gives "66.7%". A "-" stands where there is
// nothing to divide by.
inline std::string percentOf(int part, int whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * part / whole);
  return text;
}

// A tally named "nn" with threshold 100 becomes "nn (threshold 100)"; snprintf cuts a title after
// 63 characters.
inline std::string classifierTitle(const ClassifierTally& c) {
  if (c.threshold < 0) return c.name;
  char text[64];
  std::snprintf(text, sizeof text, "%s (threshold %g)", c.name.c_str(), c.threshold);
  return text;
}

// Leaves out setAverageLine and trainingLines, which only the JSON report carries; a caller that
// wants them in the text output prints them itself.
inline std::string formatTextReport(const EvalReport& r) {
  std::ostringstream out;
  char line[512];
  // Test counts come from the first classifier, as all of them are asked about the same faces.
  const PersonTally known = r.classifiers.front().total(false), strangers = r.classifiers.front().total(true);
  out << "training: " << r.trainingList << ": " << r.trainingImages << " images of " << r.trainingPeople
      << " people, " << r.faceSize.width << "x" << r.faceSize.height << "\n";
  out << "test: " << r.testList << ": " << known.tests + strangers.tests << " images, " << known.tests
      << " of known people, " << strangers.tests << " of strangers\n";
  std::snprintf(line, sizeof line,
                "suggested NN threshold: %g (percentile %g of the nearest-neighbour distances of held-out training "
                "faces, the projection retrained without one face per person at a time)\n",
                r.suggestedThreshold, 100 * r.suggestedPercentile);
  out << line << "\n";
  // The heading and the rows below share one format string, which keeps the columns aligned;
  // change both together.
  std::snprintf(line, sizeof line, "%-34s %9s %7s %7s %10s\n", "classifier", "accuracy", "none", "wrong",
                "rejection");
  out << line;
  for (const ClassifierTally& c : r.classifiers) {
    PersonTally k = c.total(false), s = c.total(true);
    // The first three rates divide by the known tests and so add up to 100% apart from rounding.
    // Rejection divides by the strangers' tests alone.
    std::snprintf(line, sizeof line, "%-34s %9s %7s %7s %10s\n", classifierTitle(c).c_str(),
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
      // Index `p` must mean the same person in every tally; the label is printed from the first
      // one only.
      const PersonTally& t = c.people[p];
      out << "  " << t.correct << " / " << t.none << " / " << t.wrong;
    }
    out << "\n";
  }
  return out.str();
}

inline std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", ch);
      quoted += escape;
    } else {
      quoted += static_cast<char>(ch);
    }
  }
  return quoted + "\"";
}

// A fraction, not a percentage: 2 of 3 gives 0.666667. An empty group gives null, as JSON has no
// NaN.
inline std::string jsonRate(int part, int whole) {
  if (whole == 0) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", static_cast<double>(part) / whole);
  return text;
}

// Six significant digits, possibly with an exponent (1234567 gives 1.23457e+06), which JSON
// accepts. The value must be finite.
inline std::string jsonNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Returns bare members without braces, so that jsonClassifier can wrap them as an object of their
// own or append them to a person's label.
inline std::string jsonTally(const PersonTally& t) {
  return "\"tests\": " + std::to_string(t.tests) + ", \"right\": " + std::to_string(t.correct) +
         ", \"none\": " + std::to_string(t.none) + ", \"wrong\": " + std::to_string(t.wrong);
}

inline std::string jsonClassifier(const ClassifierTally& c) {
  PersonTally k = c.total(false), s = c.total(true);
  std::string json = "{\"name\": " + jsonString(c.name) +
                     ", \"threshold\": " + (c.threshold < 0 ? "null" : jsonNumber(c.threshold)) +
                     ", \"accuracy\": " + jsonRate(k.correct, k.tests) + ", \"noneRate\": " + jsonRate(k.none, k.tests) +
                     ", \"wrongRate\": " + jsonRate(k.wrong, k.tests) +
                     ", \"strangerRejection\": " + jsonRate(s.correct, s.tests) + ", \"known\": {" + jsonTally(k) +
                     "}, \"strangers\": {" + jsonTally(s) + "}, \"people\": [";
  for (size_t p = 0; p < c.people.size(); p++) {
    const PersonTally& t = c.people[p];
    // The std::string in the middle is needed because two character pointers cannot be added. The
    // separator goes before every entry but the first, so no comma trails.
    json += (p ? ", " : "") + std::string("{\"label\": ") + jsonString(t.label) +
            ", \"stranger\": " + (t.stranger ? "true" : "false") + ", " + jsonTally(t) + "}";
  }
  return json + "]}";
}

inline std::string formatJsonReport(const EvalReport& r) {
  std::string json = "{\"training\": {\"list\": " + jsonString(r.trainingList) +
                     ", \"images\": " + std::to_string(r.trainingImages) +
                     ", \"people\": " + std::to_string(r.trainingPeople) +
                     ", \"width\": " + std::to_string(r.faceSize.width) +
                     ", \"height\": " + std::to_string(r.faceSize.height) +
                     ", \"setAverage\": " + jsonString(r.setAverageLine) + ", \"messages\": [";
  // Fills the "messages" array opened above; the "]}" that starts the next piece closes it
  // together with the training object.
  for (size_t i = 0; i < r.trainingLines.size(); i++) json += (i ? ", " : "") + jsonString(r.trainingLines[i]);
  const PersonTally known = r.classifiers.front().total(false), strangers = r.classifiers.front().total(true);
  json += "]}, \"test\": {\"list\": " + jsonString(r.testList) +
          ", \"images\": " + std::to_string(known.tests + strangers.tests) +
          ", \"known\": " + std::to_string(known.tests) + ", \"strangers\": " + std::to_string(strangers.tests) + "}";
  json += ", \"suggestedThreshold\": {\"value\": " + jsonNumber(r.suggestedThreshold) +
          ", \"percentile\": " + jsonNumber(100 * r.suggestedPercentile) +
          ", \"method\": \"nearest-neighbour distances of held-out training faces, projection retrained\"}";
  json += ", \"classifiers\": [";
  // Keeps the order of r.classifiers, the same as the rows of the text report.
  for (size_t i = 0; i < r.classifiers.size(); i++) json += (i ? ", " : "") + jsonClassifier(r.classifiers[i]);
  return json + "]}\n";
}
