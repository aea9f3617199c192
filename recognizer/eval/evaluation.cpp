/*
 * Turns lorvex-eval's arguments into checked EvalOptions, loads the test list into faces of one
 * size, and renders a filled EvalReport as text or as JSON. Errors travel as strings: "" means go
 * on, anything else is the finished line to show, and a later check runs only while the error is
 * still empty. readTestList needs the training faces' size, so the training list has to be read
 * before it. Both report writers only read the report and take the test counts from its first
 * classifier, so it must hold at least one row.
 */
#include "recognizer/eval/evaluation.hpp"

#include "common/detectors/detectors.hpp"

// Upper and lower case count the same, so "Curve.PNG" passes. A name shorter than four characters
// compares as "", because size() - 4 would wrap around.
bool endsWithPng(const std::string& path) {
  std::string ending = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold in a non-ASCII name.
  std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return std::tolower(c); });
  return ending == ".png";
}

// Looks only at options that were really given (app.count), so the defaults in EvalOptions stand
// otherwise. The first bad value ends the checks, and fields set before it keep their new values,
// so `options` is not to be used after an error.
std::string checkEvalValues(const CLI::App& app, const std::string& threshold, const std::string& lighting,
                            const std::string& reject, const std::string& threads, bool peersBuilt,
                            EvalOptions& options) {
  if (app.count("--threads")) {
    std::string error = parseThreadsValue(threads, options.threads);
    if (!error.empty()) return error;
    // A capped count is no error: its message waits in options.warning, and the run goes on with
    // it.
    options.warning = capThreads(options.threads);
  }
  if (app.count("--nn-threshold")) {
    char* end = nullptr;
    double t = std::strtod(threshold.c_str(), &end);
    // strtod stops at the first character it cannot read, so a leftover as in "12x" shows at *end.
    // Empty text leaves nothing over and needs its own test, and isfinite refuses the "inf" and
    // "nan" that strtod accepts.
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
  // An empty --plot value is refused here too; later code takes an empty options.plot to mean that
  // no plot was asked for.
  if (app.count("--plot") && !endsWithPng(options.plot)) {
    return "Error: --plot writes a PNG image, its name must end in .png, found \"" + options.plot + "\"";
  }
  if (options.peers && !peersBuilt) {
    return "Error: --peers needs OpenCV's face module (libopencv-contrib-dev), which this lorvex-eval was built "
           "without";
  }
  return "";
}

std::string checkEvalFeatures(const CLI::App& app, const std::string& features, EvalOptions& options) {
  // The assignment inside the condition runs only when --features was given. An unknown name
  // stores null, so the designed route is put back before returning: options.route is dereferenced
  // elsewhere without a null test.
  if (app.count("--features") && !(options.route = findNamingRoute(features))) {
    options.route = &designedNamingRoute();
    return "Error: --features expects " + joinedNames(namingRouteNamesWhere(), " or ") + ", found \"" + features +
           "\"";
  }
  return "";
}

// Options with a restricted set of values are first taken as plain text and converted after the
// parse, so that each can answer with its own error line. The order of the checks counts:
// --detector depends on --align, and --augment-light on the route chosen by --features.
std::string parseEvalArguments(const std::vector<std::string>& args, EvalOptions& options, bool peersBuilt) {
  CLI::App app("lorvex-eval");
  // Called without arguments, this removes CLI11's built-in help flag, which would otherwise end
  // the parse by an exception and clash with the plain -h,--help flag added below.
  app.set_help_flag();
  takeLastOfRepeatedOptions(app);
  std::vector<std::string> files;
  std::string threshold, lighting, reject, threads;
  app.add_flag("-h,--help", options.help);
  app.add_flag("--version", options.version);
  app.add_flag("--resize", options.resize);
  app.add_flag("--json", options.json);
  app.add_option("--nn-threshold", threshold);
  app.add_option("--lighting", lighting);
  app.add_option("--reject", reject);
  app.add_option("--plot", options.plot);
  app.add_flag("--peers", options.peers);
  app.add_option("--threads", threads);
  std::string features;
  app.add_option("--features", features);
  std::string align;
  app.add_option("--align", align);
  app.add_flag("--augment-light", options.augmentLight);
  std::string detector;
  app.add_option("--detector", detector);
  // TakeAll keeps every positional argument, so the count check at the end sees how many files
  // were really given.
  app.add_option("files", files)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  std::string error = parseCommandLine(app, args);
  if (error.empty()) error = checkEvalValues(app, threshold, lighting, reject, threads, peersBuilt, options);
  if (error.empty()) error = checkEvalFeatures(app, features, options);
  if (error.empty() && app.count("--align")) {
    // Set for "--align none" as well: the lists then still name photos whose faces must be cut,
    // only without alignment.
    options.photos = true;
    if (!parseFaceAlign(align, options.align)) {
      error = "Error: --align expects none, landmarks or landmarks-tight, found \"" + align + "\"";
    }
  }
  // Must follow the --align step, which sets options.photos.
  if (error.empty() && app.count("--detector")) {
    options.detector = findFaceDetector(detector);
    if (!options.detector) {
      error = "Error: --detector expects " + faceDetectorNames() + ", found \"" + detector + "\"";
    } else if (!options.photos) {
      error = "Error: --detector needs --align (the lists then name photos, whose faces it finds)";
    }
  }
  if (error.empty() && options.augmentLight && !options.route->honours.augmentLight) {
    error = "Error: --augment-light needs --features " +
            joinedNames(namingRouteNamesWhere([](const RouteEntry& e) { return e.honours.augmentLight; }), " or ") +
            " (the relit copies train that route only)";
  }
  if (!error.empty()) return error;
  // Help and version need no lists, so they leave before the file count is checked. A bad option
  // value has already returned its error by then, even beside --help.
  if (options.help || options.version) return "";
  if (files.size() != 2) {
    return "Error: expected TRAINING_LIST and TEST_LIST, found " + std::to_string(files.size()) +
           " file argument(s)";
  }
  options.trainingList = files[0];
  options.testList = files[1];
  return "";
}

// Appends to `faces` as it reads, so after an error the faces read before the bad line are still
// in it.
std::string readTestList(std::istream& list, const std::string& listName, cv::Size faceSize, bool resize,
                         std::vector<TestFace>& faces) {
  std::string error = forEachListImage(
      list, listName, [&](const std::string& where, const TrainingLine& fields, cv::Mat& image) {
        if (image.size() != faceSize) {
          if (!resize) {
            return where + "image \"" + fields.faceSrcFile + "\" is " + std::to_string(image.cols) + "x" +
                   std::to_string(image.rows) + ", the training faces are " + std::to_string(faceSize.width) +
                   "x" + std::to_string(faceSize.height) + " (--resize brings it there)";
          }
          // With both scale factors 0, cv::resize takes the target from faceSize alone.
          // Proportions are not kept: an 80 x 60 image brought to 40 x 40 is squeezed in width.
          cv::resize(image, image, faceSize, 0, 0, cv::INTER_CUBIC);
        }
        faces.push_back({fields.label, fields.faceSrcFile, image});
        return std::string();
      });
  if (!error.empty()) return error;
  if (faces.empty()) return "Error: " + listName + ": no test images";
  return "";
}

// The 100.0 makes the division a floating one: 1 of 3 gives "33.3%". With nothing to count, "-"
// keeps "no such tests" apart from "0.0%".
std::string percentOf(int part, int whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * part / whole);
  return text;
}

// %g drops trailing zeros, so a threshold of 100.0 on "nn" reads "nn (threshold 100)". With a
// threshold, the title is cut at 63 characters.
std::string classifierTitle(const ClassifierTally& c) {
  if (c.threshold < 0) return c.name;
  char text[64];
  std::snprintf(text, sizeof text, "%s (threshold %g)", c.name.c_str(), c.threshold);
  return text;
}

// With just the designed rows the width stays 34 whatever their titles. Beyond that the longest
// title decides, plus one: 40 characters give a column of 41.
int titleWidth(const EvalReport& r) {
  size_t width = 34;
  if (r.classifiers.size() > kDesignedRows) {
    for (const ClassifierTally& c : r.classifiers) width = std::max(width, classifierTitle(c).size() + 1);
  }
  return static_cast<int>(width);
}

// The non-finite case comes first, since no score can lie above an infinite threshold and the
// other two texts would quote it as a number.
std::string rejectionText(const RejectArgument& rejection) {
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

std::string formatTextReport(const EvalReport& r) {
  std::ostringstream out;
  char line[512];
  // The first row can stand for the whole list because classifyAll adds each test face to every
  // row.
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
  if (r.relitCopies > 0) {
    out << "relit training copies: " << r.relitCopies << " beside the " << r.trainingImages
        << " training faces train the lbp-hog rows (--augment-light)\n";
  }
  // The two texts differ because the thresholds do: for the embedding it is a distance, for other
  // routes a ratio of nearest to second distance. The pixels route prints no line.
  if (r.features == "embedding") {
    std::snprintf(line, sizeof line,
                  "features: embedding, its rows name the nearest person mean of the face network's embeddings; a "
                  "face farther than %g from it is answered none; the svm vote is the pairwise vote on them\n",
                  r.descriptorThreshold);
    out << line;
  } else if (r.features != "pixels") {
    std::snprintf(line, sizeof line,
                  "features: %s, its rows name the nearest person mean; a score (nearest over second) above %g is "
                  "answered none (auto: percentile 95 of held-out training faces against their own person)\n",
                  r.features.c_str(), r.descriptorThreshold);
    out << line;
  }
  out << "\n";
  const int width = titleWidth(r);
  // "%-*s" takes the column width from the argument list. The header and the rows below share this
  // format, and changing one alone would break the alignment.
  std::snprintf(line, sizeof line, "%-*s %9s %7s %7s %10s\n", width, "classifier", "accuracy", "none", "wrong",
                "rejection");
  out << line;
  for (const ClassifierTally& c : r.classifiers) {
    // The first three rates are over known people, the last over strangers. Of 8 known faces, 6
    // right, 1 none and 1 wrong give 75.0%, 12.5% and 12.5%; a list without strangers shows "-" as
    // rejection.
    PersonTally k = c.total(false), s = c.total(true);
    std::snprintf(line, sizeof line, "%-*s %9s %7s %7s %10s\n", width, classifierTitle(c).c_str(),
                  percentOf(k.correct, k.tests).c_str(), percentOf(k.none, k.tests).c_str(),
                  percentOf(k.wrong, k.tests).c_str(), percentOf(s.correct, s.tests).c_str());
    out << line;
  }
  out << "\nper person: tests, then right / none / wrong name for each classifier in the order above"
         " (a stranger's right answer is none)\n";
  // Index p must mean the same person in every classifier. That holds as long as each row was
  // given the same faces in the same order, since a tally lists people by first appearance.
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

// A fraction, not a percentage: 3 of 4 gives 0.75. The cast prevents integer division, and null
// stands where there was nothing to count.
nlohmann::ordered_json jsonRate(int part, int whole) {
  if (whole == 0) return nullptr;
  return static_cast<double>(part) / whole;
}

// Leaves out label and stranger flag, so the same object serves for totals and for merging into a
// person's entry.
nlohmann::ordered_json jsonTally(const PersonTally& t) {
  return {{"tests", t.tests}, {"right", t.correct}, {"none", t.none}, {"wrong", t.wrong}};
}

nlohmann::ordered_json jsonClassifier(const ClassifierTally& c) {
  PersonTally k = c.total(false), s = c.total(true);
  nlohmann::ordered_json json;
  json["name"] = c.name;
  // Both branches are wrapped because the conditional operator needs one common type for null and
  // number.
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
    // Merges the counts into the same object, where they follow label and stranger, as
    // ordered_json keeps insertion order.
    person.update(jsonTally(t));
    json["people"].push_back(person);
  }
  return json;
}

std::string formatJsonReport(const EvalReport& r) {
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
  // Keys tied to an option appear only when it changed something, so a reader of the JSON must
  // expect them to be absent.
  if (r.lighting != "none") json["lighting"] = r.lighting;
  if (r.relitCopies > 0) json["augmentLight"] = {{"relitCopies", r.relitCopies}};
  if (r.features != "pixels") json["features"] = {{"name", r.features}, {"threshold", r.descriptorThreshold}};
  json["suggestedThreshold"] = {
      {"value", r.suggestedThreshold},
      {"percentile", 100 * r.suggestedPercentile},
      {"method", "nearest-neighbour distances of held-out training faces, projection retrained"}};
  if (!r.rejection.setting.off) {
    // An infinite threshold (nothing rejected) is written as null.
    nlohmann::ordered_json& rejection = json["rejection"];
    // ordered_json keeps its members in a vector, so adding another key to `json` may move them
    // and leave this reference dangling. Finish with it inside this block.
    rejection["rule"] = rejectionRuleName(r.rejection.setting.rule);
    rejection["threshold"] = r.rejection.setting.threshold;
    rejection["auto"] = r.rejection.automatic;
    if (r.rejection.automatic) rejection["percentile"] = 100 * kAutoKeep;
  }
  json["classifiers"] = nlohmann::ordered_json::array();
  for (const ClassifierTally& c : r.classifiers) json["classifiers"].push_back(jsonClassifier(c));
  // The -1 puts the object on one line. The replace handler is needed because dump throws by
  // default on text that is not valid UTF-8, which labels and paths may contain.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
