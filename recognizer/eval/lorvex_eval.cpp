// lorvex-eval: trains as lorvex does on a training list, then names every face of
// a labelled test list with the SVM vote and with the nearest-neighbour step, and
// reports accuracy, "none" and wrong-name rates, stranger rejection and a table
// per person; with options, on lit faces, with the stranger rule, beside OpenCV's
// recognizers, and with the trade-off plot of every stranger rule. Run with
// --help for the command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/alignment/face_alignment.hpp"
#include "common/detectors/detectors.hpp"
#include "common/last_resort.hpp"
#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "common/single_thread.hpp"
#include "recognizer/faces/kept_list_images.hpp"
#include "recognizer/naming/nn_threshold.hpp"
#include "recognizer/eval/evaluation.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/core/projected_face.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "common/library_log.hpp"
#include "recognizer/naming/lighting.hpp"
#include "common/progress.hpp"
#include "recognizer/routes/designed/stranger_rejection.hpp"
#include "recognizer/faces/face_cut.hpp"
#include "recognizer/faces/photo_folder.hpp"
#include "recognizer/naming/trained_recognizer.hpp"
#include "recognizer/output/checked_output.hpp"
#include "recognizer/output/tradeoff_plot.hpp"
#include "recognizer/routes/designed/designed_training.hpp"
#include "recognizer/core/training_list.hpp"
#ifdef LORVEX_HAVE_OPENCV_FACE
#include "recognizer/eval/peer_recognizers.hpp"
constexpr bool kPeersBuilt = true;
#else
constexpr bool kPeersBuilt = false;
#endif

// Collects what the training stages print (the set average line, "error" per
// failed model), so that --json stays one object and the text report can put it first.
class StdoutCapture {
 public:
  StdoutCapture() : file(std::tmpfile()) {
    std::fflush(stdout);
    saved = dup(STDOUT_FILENO);
    if (file && saved >= 0) dup2(fileno(file), STDOUT_FILENO);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // An exception on the way must not leave standard output in the file, where
  // the last resort's error line would be lost.
  ~StdoutCapture() { finish(); }

  std::vector<std::string> finish() {
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, STDOUT_FILENO), close(saved);
    saved = -1;
    std::vector<std::string> lines;
    if (!file) return lines;
    std::rewind(file);
    std::string line;
    for (int ch; (ch = std::fgetc(file)) != EOF;) {
      if (ch != '\n') line += static_cast<char>(ch);
      else lines.push_back(line), line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(file);
    file = nullptr;
    return lines;
  }

 private:
  std::FILE* file;
  int saved = -1;
};

// Every row names a test face as an EvalFace (naming_route.hpp): its face
// sample, lit as the training faces were, and that sample in the Fisherface
// space.
struct ReportRow {
  ClassifierTally tally;
  std::function<std::string(const EvalFace&)> name;
};

// The vote, and the nearest neighbour at its threshold and at the suggested one.
std::vector<ReportRow> designedRows(const TrainedRecognizer& classifiers, double suggestedThreshold) {
  const SVMOneVsOneClassifier& svm = *classifiers.svmClassifier;
  const NNClassifier& nn = *classifiers.nnClassifier;
  auto nearestWithin = [&nn](double threshold) {
    return [&nn, threshold](const EvalFace& face) {
      NearestSample nearest = nn.nearestSample(face.query);
      return nearest.index >= 0 && nearest.distance < threshold ? nn.labels[static_cast<size_t>(nearest.index)]
                                                                 : std::string("none");
    };
  };
  std::vector<ReportRow> rows;
  rows.push_back({{"svm vote", -1, {}}, [&svm](const EvalFace& face) {
                    return winningClassOf(svm.countVotes(face.query.t()), svm.labels);
                  }});
  rows.push_back({{"nn", nn.threshold, {}}, nearestWithin(nn.threshold)});
  rows.push_back({{"nn suggested", suggestedThreshold, {}}, nearestWithin(suggestedThreshold)});
  return rows;
}

// The vote with the stranger rule, as lorvex names a crop with --reject.
ReportRow rejectionRow(const TrainedRecognizer& classifiers, const RejectionReferences& references,
                       const RejectArgument& rejection) {
  const RejectionSetting setting = rejection.setting;
  return {{rejection.automatic ? "svm vote, reject auto" : "svm vote, reject", setting.threshold, {}},
          [&classifiers, &references, setting](const EvalFace& face) {
            return verdictWithRejection(classifiers, references, face.sample, setting).name;
          }};
}

// A route's rows as the report tallies them.
std::vector<ReportRow> routeRows(const RouteEvalOutput& output) {
  std::vector<ReportRow> rows;
  for (const RouteEvalRow& row : output.rows) {
    ReportRow reportRow;
    reportRow.tally.name = row.title;
    reportRow.tally.threshold = row.threshold;
    reportRow.name = row.name;
    rows.push_back(std::move(reportRow));
  }
  return rows;
}

#ifdef LORVEX_HAVE_OPENCV_FACE
std::vector<ReportRow> peerRows(const PeerRecognizers& peers) {
  std::vector<ReportRow> rows;
  rows.push_back({{"opencv lbph", -1, {}}, [&peers](const EvalFace& face) { return peers.nameByLbph(face.sample); }});
  rows.push_back({{"opencv fisherface", -1, {}},
                  [&peers](const EvalFace& face) { return peers.nameByFisherface(face.sample); }});
  return rows;
}
#endif

std::set<std::string> knownLabels(const ImageSet& set) {
  std::set<std::string> known;
  for (const ImageClass& imageClass : set.imageClasses) known.insert(imageClass.className);
  return known;
}

// Each test face as the rows see it.
EvalFace evalFaceOf(const TestFace& face, size_t index, const ImageSet& set, Lighting lighting) {
  EvalFace lit;
  lit.index = index;
  lit.label = face.label;
  lit.bgr = face.bgr;
  lit.sample = litFaceSample(face.bgr, lighting);
  lit.query = projectFace(set, lit.sample);
  return lit;
}

void classifyAll(const std::vector<TestFace>& faces, const ImageSet& set, Lighting lighting,
                 std::vector<ReportRow>& rows, EvalReport& report) {
  std::set<std::string> known = knownLabels(set);
  for (size_t i = 0; i < faces.size(); i++) {
    const TestFace& face = faces[i];
    bool stranger = known.count(face.label) == 0;
    EvalFace lit = evalFaceOf(face, i, set, lighting);
    for (ReportRow& row : rows) row.tally.add(face.label, stranger, row.name(lit));
  }
  report.classifiers.clear();
  for (const ReportRow& row : rows) report.classifiers.push_back(row.tally);
}

// Every rule's scores over the test list: known faces the vote names right,
// strangers it names, strangers it answers "none".
std::vector<RuleScores> testScores(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                                   Lighting lighting, const std::vector<TestFace>& faces) {
  const std::vector<RejectionRule>& rules = allRejectionRules();
  std::vector<RuleScores> scores(rules.size());
  std::set<std::string> known = knownLabels(*recognizer.trainingSet);
  for (const TestFace& face : faces) {
    JudgedFace judged = judgeSample(recognizer, references, litFaceSample(face.bgr, lighting));
    const std::string& vote = judged.verdict.name;
    for (size_t r = 0; r < rules.size(); r++) {
      double score = judged.scores.of(rules[r]);
      if (known.count(face.label) == 0) {
        if (vote == "none") scores[r].strangersAnsweredNone++;
        else scores[r].strangers.push_back(score);
      } else if (vote == face.label) {
        scores[r].knownRight.push_back(score);
      }
    }
  }
  return scores;
}

// A route's curve: its score for the known faces it names right and for every
// stranger, its auto point at the route's own threshold.
TradeoffCurve routeCurve(const RouteEvalCurve& routeCurve, const ImageSet& set, Lighting lighting,
                         const std::vector<TestFace>& faces) {
  std::set<std::string> known = knownLabels(set);
  RuleScores scores;
  for (size_t i = 0; i < faces.size(); i++) {
    const std::pair<std::string, double> answer = routeCurve.answer(evalFaceOf(faces[i], i, set, lighting));
    if (known.count(faces[i].label) == 0) scores.strangers.push_back(answer.second);
    else if (answer.first == faces[i].label) scores.knownRight.push_back(answer.second);
  }
  TradeoffCurve curve = tradeoffCurve(routeCurve.title, scores);
  curve.hasAuto = routeCurve.autoThreshold >= 0;
  curve.autoPoint = tradeoffAt(scores, routeCurve.autoThreshold);
  return curve;
}

std::string takenName(const std::string& path) {
  return "Error: " + path + " exists already; lorvex-eval writes only under names that are free";
}

// One curve per rule, with the point `automatic` chooses on its own rule's curve.
std::vector<TradeoffCurve> tradeoffCurves(const TrainedRecognizer& recognizer, const RejectionReferences& references,
                                          const RejectionSetting& automatic, Lighting lighting,
                                          const std::vector<TestFace>& faces) {
  std::vector<RuleScores> scores = testScores(recognizer, references, lighting, faces);
  std::vector<TradeoffCurve> curves;
  for (size_t r = 0; r < scores.size(); r++) {
    RejectionRule rule = allRejectionRules()[r];
    curves.push_back(tradeoffCurve(rejectionRuleName(rule), scores[r]));
    if (rule != automatic.rule) continue;
    curves.back().hasAuto = true;
    curves.back().autoPoint = tradeoffAt(scores[r], automatic.threshold);
  }
  return curves;
}

// Written whole, and only under a name that nothing has taken meanwhile.
std::string writePlot(const std::string& path, const std::vector<TradeoffCurve>& curves, const std::string& title) {
  std::vector<unsigned char> png;
  if (!cv::imencode(".png", drawTradeoffPlot(curves, title), png)) return "Error: cannot encode the plot as PNG";
  if (!writeNewFileAtomically(path, std::string(png.begin(), png.end()))) {
    return errno == EEXIST ? takenName(path) : "Error: cannot write " + path + ": " + std::strerror(errno);
  }
  return "";
}

// The test list by its folder and name, which tell the splits apart.
std::string plotTitle(const EvalReport& report) {
  const PersonTally known = report.classifiers.front().total(false), strangers = report.classifiers.front().total(true);
  std::filesystem::path list(report.testList);
  std::string shown = (list.parent_path().filename() / list.filename()).string();
  return printableText(shown) + ": " + std::to_string(known.tests) + " known, " +
         std::to_string(strangers.tests) + " strangers, lighting " + report.lighting;
}

// Error lines show the outside text they quote (paths, list lines) escaped.
int fail(const std::string& message) {
  std::fprintf(errorStream(), "%s\n", printableText(message).c_str());
  return 1;
}

// --align: each list photo's face, cut as lorvex cuts a training photo's, to
// `onFace`; a photo without a face is left out with a line.
std::string forEachPhotoFace(const std::string& listName, FaceDetector& detector,
                             const LandmarkAligner* aligner, FaceAlign align,
                             const std::function<void(const std::string&, const std::string&, const cv::Mat&)>& onFace) {
  std::ifstream list(listName);
  if (!list.is_open()) return "Error: unable to open " + listName + " ";
  return forEachListImage(list, listName, [&](const std::string& where, const TrainingLine& fields, cv::Mat& image) {
    cv::Mat face;
    std::string why = cutFaceOfPhoto(image, fields.faceSrcFile, detector, FaceCut::clean, FaceResize::cubic, face,
                                     stderr, aligner, align);
    if (why.empty()) {
      onFace(fields.label, fields.faceSrcFile, face);
    } else {
      const std::string at = where.substr(where.find(' ') + 1);  // the line, without "Error: "
      std::fprintf(stderr, "%s%s: %s, left out\n", printableText(at).c_str(), printableText(fields.faceSrcFile).c_str(),
                   why.c_str());
    }
    return std::string();
  });
}

// Both lists as photos, their faces cut (and aligned) as --align says.
std::string readPhotoLists(const EvalOptions& options, ImageSet& trainingSet, std::vector<TestFace>& faces,
                           EvalReport& report) {
  const DetectorEntry& entry = options.detector ? *options.detector : designedDetector();
  PreparedDetector prepared = entry.prepare("");
  if (!prepared.make) return "Error: " + loadFailure(entry, prepared);
  std::unique_ptr<FaceDetector> detector = prepared.make();
  std::shared_ptr<const LandmarkAligner> aligner;
  std::string error = options.align == FaceAlign::none ? "" : loadLandmarkAligner(aligner);
  if (error.empty()) {
    error = forEachPhotoFace(options.trainingList, *detector, aligner.get(), options.align,
                             [&](const std::string& label, const std::string&, const cv::Mat& face) {
                               trainingSet.addFace(label, face);
                             });
  }
  report.faceSize = cv::Size(kCropSize, kCropSize);
  if (error.empty()) error = checkSetLimits(trainingSet);
  if (error.empty()) {
    error = forEachPhotoFace(options.testList, *detector, aligner.get(), options.align,
                             [&](const std::string& label, const std::string& path, const cv::Mat& face) {
                               faces.push_back({label, path, face});
                             });
  }
  if (error.empty() && faces.empty()) error = "Error: " + options.testList + ": no face found in any test photo";
  return error;
}

// Reads both lists; "" or the error line.
std::string readLists(const EvalOptions& options, ImageSet& trainingSet, std::vector<TestFace>& faces,
                      EvalReport& report, KeptListImages* kept = nullptr) {
  if (options.photos && kept) return "Error: --align is not available with --features " + options.route->name;
  if (options.photos) return readPhotoLists(options, trainingSet, faces, report);
  std::ifstream labeledFacesFile(options.trainingList);
  std::ifstream labeledTestFile(options.testList);
  if (!labeledFacesFile.is_open()) return "Error: unable to open " + options.trainingList + " ";
  if (!labeledTestFile.is_open()) return "Error: unable to open " + options.testList + " ";
  TrainingImageCheck check = pixelCountAtMost(kMaxEvalPixels);
  TrainingLabelCheck labelCheck;
  if (kept) keepListImages(*kept, check, labelCheck);
  std::string error = readTrainingList(labeledFacesFile, options.trainingList, trainingSet, check, &report.faceSize,
                                       labelCheck);
  if (error.empty()) error = checkSetLimits(trainingSet);
  if (error.empty()) error = readTestList(labeledTestFile, options.testList, report.faceSize, options.resize, faces);
  return error;
}

// The trade-off plot sets strangers against known faces: without a stranger it
// would be one point.
std::string checkPlotHasStrangers(const EvalOptions& options, const ImageSet& trainingSet,
                                  const std::vector<TestFace>& faces) {
  std::set<std::string> known = knownLabels(trainingSet);
  bool anyStranger = std::any_of(faces.begin(), faces.end(), [&](const TestFace& f) { return !known.count(f.label); });
  if (options.plot.empty() || anyStranger) return "";
  return "Error: " + options.testList + " holds no stranger (a test label that is no training label); the trade-off "
         "plot needs some";
}

// The lit set average, then training; what the stages print goes to the report.
TrainedRecognizer trainForReport(std::unique_ptr<ImageSet> trainingSet, const EvalOptions& options,
                                 EvalReport& report) {
  applyLighting(*trainingSet, report.faceSize, options.lighting);
  StdoutCapture capture;
  trainingSet->computeSetAverage();
  ProgressReport quiet(nullptr, false);
  TrainedRecognizer classifiers = trainRecognizer(std::move(trainingSet), quiet, options.nnThreshold, options.threads);
  std::vector<std::string> trainingLines = capture.finish();
  if (!trainingLines.empty()) report.setAverageLine = trainingLines.front();
  report.trainingLines.assign(trainingLines.begin() + (trainingLines.empty() ? 0 : 1), trainingLines.end());
  report.trainingList = options.trainingList;
  report.testList = options.testList;
  report.trainingImages = classifiers.trainingSet->nSamples;
  report.trainingPeople = classifiers.trainingSet->nClasses;
  report.lighting = lightingName(options.lighting);
  return classifiers;
}

// The suggested NN threshold, and the stranger rule's auto setting when --reject
// auto or the plot needs it (else off); the rule of the report's row.
RejectionSetting calibrateFromTraining(const ImageSet& trained, const EvalOptions& options, EvalReport& report) {
  RejectionSetting automatic;
  StdoutCapture roundsOutput;  // the held-out rounds' own set average lines are not part of the report
  report.suggestedThreshold = suggestedNNThreshold(trained, report.suggestedPercentile);
  if (options.reject.automatic || !options.plot.empty()) {
    automatic = calibrateRejection(trained, options.reject.setting.rule);
  }
  roundsOutput.finish();
  report.rejection = options.reject;
  if (options.reject.automatic) report.rejection.setting = automatic;
  return automatic;
}

// --reject as the routes take it.
RejectRequest rejectRequestOf(const RejectArgument& argument, bool given) {
  RejectRequest request;
  request.given = given;
  request.automatic = argument.automatic;
  request.off = argument.setting.off;
  request.threshold = argument.setting.threshold;
  request.trained = true;
  return request;
}

int evaluate(const EvalOptions& options) {
  useSingleThread();
  quietLibraryLog();
  if (!options.plot.empty() && nameIsTaken(options.plot)) return fail(takenName(options.plot));
  auto trainingSet = std::make_unique<ImageSet>("training");
  EvalReport report;
  std::vector<TestFace> faces;
  KeptListImages kept;
  const RouteEntry& route = *options.route;
  std::string error = readLists(options, *trainingSet, faces, report, route.networkSquares ? &kept : nullptr);
  if (error.empty()) error = checkPlotHasStrangers(options, *trainingSet, faces);
  if (error.empty() && route.faceSizeError) {
    std::string why = route.faceSizeError(report.faceSize);
    if (!why.empty()) error = "Error: " + options.trainingList + ": " + why;
  }
  if (!error.empty()) return fail(error);
  // --augment-light: the relit copies train that route alone.
  std::unique_ptr<ImageSet> unlit;
  if (options.augmentLight) unlit = std::make_unique<ImageSet>(*trainingSet);
  TrainedRecognizer classifiers = trainForReport(std::move(trainingSet), options, report);
  const ImageSet& trained = *classifiers.trainingSet;

  const bool rejecting = !options.reject.setting.off, plotting = !options.plot.empty();
  RejectionSetting automatic = calibrateFromTraining(trained, options, report);
  RejectionReferences references;
  if (rejecting || plotting) references = rejectionReferences(classifiers);

  std::vector<ReportRow> rows = designedRows(classifiers, report.suggestedThreshold);
  if (rejecting) rows.push_back(rejectionRow(classifiers, references, report.rejection));
  RouteEvalOutput routeOutput;
  if (route.evaluate) {
    std::vector<cv::Mat> testImages;
    for (const TestFace& face : faces) testImages.push_back(face.bgr);
    RouteEvalInput input{classifiers, unlit.get(), kept, testImages, options.lighting,
                         rejectRequestOf(options.reject, rejecting), stderr};
    error = route.evaluate(input, routeOutput);
    if (!error.empty()) return fail(error);
    report.features = route.name;
    report.descriptorThreshold = routeOutput.threshold;
    report.relitCopies = routeOutput.relitCopies;
    for (ReportRow& row : routeRows(routeOutput)) rows.push_back(std::move(row));
  }
#ifdef LORVEX_HAVE_OPENCV_FACE
  std::unique_ptr<PeerRecognizers> peers;
  if (options.peers) {
    peers = std::make_unique<PeerRecognizers>(trained, report.faceSize);
    for (ReportRow& row : peerRows(*peers)) rows.push_back(std::move(row));
  }
#endif
  classifyAll(faces, trained, options.lighting, rows, report);
  if (plotting) {
    std::vector<TradeoffCurve> curves = tradeoffCurves(classifiers, references, automatic, options.lighting, faces);
    for (const RouteEvalCurve& curve : routeOutput.curves) {
      curves.push_back(routeCurve(curve, trained, options.lighting, faces));
    }
    error = writePlot(options.plot, curves, plotTitle(report));
  }
  if (!error.empty()) return fail(error);

  if (options.json) {
    std::printf("%s", formatJsonReport(report).c_str());
  } else {
    std::printf("%s\n", report.setAverageLine.c_str());
    for (const std::string& line : report.trainingLines) std::printf("%s\n", line.c_str());
    std::printf("%s", formatTextReport(report).c_str());
  }
  return 0;
}

// Standard output is flushed before the exit, whose leak check, in a sanitizer
// build, may end the process without flushing; a write to it that failed ends
// the run with status 1.
int main(int argc, char** argv) {
  int status = runWithLastResort("lorvex-eval", [&] {
    EvalOptions options;
    std::string error = parseEvalArguments(std::vector<std::string>(argv + 1, argv + argc), options, kPeersBuilt);
    if (!error.empty()) {
      std::printf("%s\n%s", printableText(error).c_str(), evalUsage().c_str());
      return 2;
    }
    if (options.help) {
      std::printf("%s", evalUsage().c_str());
      return 0;
    }
    if (options.version) {
      std::printf("lorvex-eval %s\n", LORVEX_VERSION);
      return 0;
    }
    if (!options.warning.empty()) std::fprintf(stderr, "%s\n", options.warning.c_str());
    return evaluate(options);
  });
  return statusAfterStandardOutput(status);
}
