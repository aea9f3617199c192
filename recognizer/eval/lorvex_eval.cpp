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
#include "common/cascade_lookup.hpp"
#include "common/last_resort.hpp"
#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "common/single_thread.hpp"
#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/naming/descriptor_route.hpp"
#include "recognizer/naming/embedding_route.hpp"
#include "recognizer/training/kept_list_images.hpp"
#include "recognizer/naming/face_descriptor.hpp"
#include "recognizer/naming/nn_threshold.hpp"
#include "recognizer/naming/relit_faces.hpp"
#include "recognizer/eval/evaluation.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/core/projected_face.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "common/library_log.hpp"
#include "recognizer/naming/lighting.hpp"
#include "common/progress.hpp"
#include "recognizer/naming/stranger_rejection.hpp"
#include "recognizer/training/face_cut.hpp"
#include "recognizer/training/photo_folder.hpp"
#include "recognizer/training/trained_recognizer.hpp"
#include "recognizer/output/checked_output.hpp"
#include "recognizer/output/tradeoff_plot.hpp"
#include "recognizer/training/training.hpp"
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

// A test face as every row names it: its face sample, lit as the training faces
// were, and that sample in the Fisherface space.
struct TestSample {
  cv::Mat sample;
  cv::Mat query;
  cv::Mat embedding;  // with --features embedding: 1 x 128
};

struct ReportRow {
  ClassifierTally tally;
  std::function<std::string(const TestSample&)> name;
};

// The vote, and the nearest neighbour at its threshold and at the suggested one.
std::vector<ReportRow> designedRows(const TrainedRecognizer& classifiers, double suggestedThreshold) {
  const SVMOneVsOneClassifier& svm = *classifiers.svmClassifier;
  const NNClassifier& nn = *classifiers.nnClassifier;
  auto nearestWithin = [&nn](double threshold) {
    return [&nn, threshold](const TestSample& face) {
      NearestSample nearest = nn.nearestSample(face.query);
      return nearest.index >= 0 && nearest.distance < threshold ? nn.labels[static_cast<size_t>(nearest.index)]
                                                                 : std::string("none");
    };
  };
  std::vector<ReportRow> rows;
  rows.push_back({{"svm vote", -1, {}}, [&svm](const TestSample& face) {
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
          [&classifiers, &references, setting](const TestSample& face) {
            return verdictWithRejection(classifiers, references, face.sample, setting).name;
          }};
}

// The descriptor route's rows: its nearest person mean, then with its stranger rule.
std::vector<ReportRow> descriptorRows(const DescriptorRoute& route) {
  auto named = [&route](bool reject) {
    return [&route, reject](const TestSample& face) {
      return nameByDescriptor(route, sampleDescriptor(face.sample), reject).name;
    };
  };
  std::vector<ReportRow> rows;
  rows.push_back({{"lbp-hog nearest mean", -1, {}}, named(false)});
  rows.push_back({{"lbp-hog nearest mean, reject auto", route.threshold, {}}, named(true)});
  return rows;
}

// What the embedding rows need: the route over the training images, the pairwise
// vote over it, and each test face's embedding (in the test list's order).
struct EmbeddingEval {
  EmbeddingRoute route;
  EmbeddingVote vote;
  std::vector<cv::Mat> testEmbeddings;
  double threshold = kEmbeddingThreshold;
};

// "" or the error line. Each list image is taken as a face's detection and
// brought up (embedding_cut.hpp): the lists hold crops, not photos.
std::string embedForEval(const EvalOptions& options, const KeptListImages& training, const std::vector<TestFace>& faces,
                         const std::vector<std::string>& labels, EmbeddingEval& eval) {
  std::shared_ptr<const EmbeddingWeights> weights;
  std::string sha;
  std::string error = loadEmbeddingWeights("", weights, sha);
  if (!error.empty()) return "Error: --features embedding: " + error;
  FaceEmbedder embedder(*weights);
  std::vector<cv::Mat> trainingFaces, testFaces;
  std::vector<int> personOf;
  for (size_t i = 0; i < training.images.size(); i++) {
    trainingFaces.push_back(cutEmbeddingFaceOfCrop(training.images[i]));
    personOf.push_back(static_cast<int>(std::find(labels.begin(), labels.end(), training.labels[i]) - labels.begin()));
  }
  for (const TestFace& face : faces) testFaces.push_back(cutEmbeddingFaceOfCrop(face.bgr));
  std::fprintf(stderr, "--features embedding: the list's crops brought up to the network's 150x150; strangers are "
                       "refused less well so than from photos (bench_embedding_route measures those)\n");
  eval.route = trainEmbeddingRoute(labels, embedFaceRows(embedder, trainingFaces), personOf, sha);
  eval.vote = trainEmbeddingVote(eval.route);
  const cv::Mat rows = embedFaceRows(embedder, testFaces);
  for (int i = 0; i < rows.rows; i++) eval.testEmbeddings.push_back(rows.row(i).clone());
  const RejectionSetting& given = options.reject.setting;
  eval.threshold = options.reject.automatic ? eval.route.autoThreshold : given.off ? kEmbeddingThreshold : given.threshold;
  return "";
}

// The embedding route's rows: nearest person mean alone and with its stranger
// threshold, and the pairwise vote over the same embeddings.
std::vector<ReportRow> embeddingRows(const EmbeddingEval& eval) {
  std::vector<ReportRow> rows;
  for (double threshold : {-1.0, eval.threshold}) {
    rows.push_back({{threshold < 0 ? "embedding nearest mean" : "embedding nearest mean, reject", threshold, {}},
                    [&eval, threshold](const TestSample& face) {
                      return nameByEmbeddingAt(eval.route, face.embedding, threshold).name;
                    }});
  }
  rows.push_back({{"embedding svm vote", -1, {}}, [&eval](const TestSample& face) {
                    return nameByEmbeddingVote(eval.vote, eval.route, face.embedding);
                  }});
  return rows;
}

// The descriptor describes the 40 x 40 faces lorvex cuts, nothing else.
std::string checkDescriptorFaces(const EvalOptions& options, cv::Size faceSize) {
  if (options.features != Features::lbpHog || faceSize == cv::Size(kDescriptorSide, kDescriptorSide)) return "";
  return "Error: " + options.trainingList + ": --features lbp-hog needs 40x40 faces, found " +
         std::to_string(faceSize.width) + "x" + std::to_string(faceSize.height);
}

#ifdef LORVEX_HAVE_OPENCV_FACE
std::vector<ReportRow> peerRows(const PeerRecognizers& peers) {
  std::vector<ReportRow> rows;
  rows.push_back({{"opencv lbph", -1, {}}, [&peers](const TestSample& face) { return peers.nameByLbph(face.sample); }});
  rows.push_back({{"opencv fisherface", -1, {}},
                  [&peers](const TestSample& face) { return peers.nameByFisherface(face.sample); }});
  return rows;
}
#endif

std::set<std::string> knownLabels(const ImageSet& set) {
  std::set<std::string> known;
  for (const ImageClass& imageClass : set.imageClasses) known.insert(imageClass.className);
  return known;
}

void classifyAll(const std::vector<TestFace>& faces, const ImageSet& set, Lighting lighting,
                 std::vector<ReportRow>& rows, EvalReport& report, const std::vector<cv::Mat>& embeddings = {}) {
  std::set<std::string> known = knownLabels(set);
  for (size_t i = 0; i < faces.size(); i++) {
    const TestFace& face = faces[i];
    bool stranger = known.count(face.label) == 0;
    TestSample lit;
    lit.sample = litFaceSample(face.bgr, lighting);
    lit.query = projectFace(set, lit.sample);
    if (i < embeddings.size()) lit.embedding = embeddings[i];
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

// The descriptor route's curve: its score (nearest over second) for the known
// faces it names right and for every stranger, its auto point at the route's
// own threshold.
TradeoffCurve descriptorCurve(const DescriptorRoute& route, const ImageSet& set, Lighting lighting,
                              const std::vector<TestFace>& faces) {
  std::set<std::string> known = knownLabels(set);
  RuleScores scores;
  for (const TestFace& face : faces) {
    const DescriptorAnswer answer = nameByDescriptor(route, sampleDescriptor(litFaceSample(face.bgr, lighting)), false);
    if (known.count(face.label) == 0) scores.strangers.push_back(answer.score);
    else if (answer.name == face.label) scores.knownRight.push_back(answer.score);
  }
  TradeoffCurve curve = tradeoffCurve("lbp-hog nearest mean", scores);
  curve.hasAuto = route.threshold >= 0;
  curve.autoPoint = tradeoffAt(scores, route.threshold);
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
std::string forEachPhotoFace(const std::string& listName, cv::CascadeClassifier& cascade,
                             const LandmarkAligner* aligner, FaceAlign align,
                             const std::function<void(const std::string&, const std::string&, const cv::Mat&)>& onFace) {
  std::ifstream list(listName);
  if (!list.is_open()) return "Error: unable to open " + listName + " ";
  return forEachListImage(list, listName, [&](const std::string& where, const TrainingLine& fields, cv::Mat& image) {
    cv::Mat face;
    std::string why = cutFaceOfPhoto(image, fields.faceSrcFile, cascade, FaceCut::clean, FaceResize::cubic, face,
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
  cv::CascadeClassifier cascade;
  const std::string cascadeFile = cascadePath("haarcascade_frontalface_alt.xml");
  if (!loadCascade(cascade, cascadeFile)) return "Error: unable to load face cascade " + cascadeFile;
  std::shared_ptr<const LandmarkAligner> aligner;
  std::string error = options.align == FaceAlign::none ? "" : loadLandmarkAligner(aligner);
  if (error.empty()) {
    error = forEachPhotoFace(options.trainingList, cascade, aligner.get(), options.align,
                             [&](const std::string& label, const std::string&, const cv::Mat& face) {
                               trainingSet.addFace(label, face);
                             });
  }
  report.faceSize = cv::Size(kCropSize, kCropSize);
  if (error.empty()) error = checkSetLimits(trainingSet);
  if (error.empty()) {
    error = forEachPhotoFace(options.testList, cascade, aligner.get(), options.align,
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
  if (options.photos && kept) return "Error: --align is not available with --features embedding";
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

int evaluate(const EvalOptions& options) {
  useSingleThread();
  quietLibraryLog();
  if (!options.plot.empty() && nameIsTaken(options.plot)) return fail(takenName(options.plot));
  auto trainingSet = std::make_unique<ImageSet>("training");
  EvalReport report;
  std::vector<TestFace> faces;
  KeptListImages kept;
  const bool embedding = options.features == Features::embedding;
  std::string error = readLists(options, *trainingSet, faces, report, embedding ? &kept : nullptr);
  if (error.empty()) error = checkPlotHasStrangers(options, *trainingSet, faces);
  if (error.empty()) error = checkDescriptorFaces(options, report.faceSize);
  if (!error.empty()) return fail(error);
  // --augment-light: the relit copies train the descriptor route alone.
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
  DescriptorRoute route;
  if (options.features == Features::lbpHog) {
    const ImageSet relit = unlit ? relitTrainingSet(*unlit, report.faceSize, options.lighting) : ImageSet("none");
    route = trainCalibratedDescriptorRoute(describeFaces(unlit ? relit : trained, unlit != nullptr));
    if (unlit) report.relitCopies = relit.nSamples - trained.nSamples;
    report.features = featuresName(options.features);
    report.descriptorThreshold = route.threshold;
    for (ReportRow& row : descriptorRows(route)) rows.push_back(std::move(row));
  }
  EmbeddingEval embedded;
  if (embedding) {
    error = embedForEval(options, kept, faces, classifiers.svmClassifier->labels, embedded);
    if (!error.empty()) return fail(error);
    report.features = featuresName(options.features);
    report.descriptorThreshold = embedded.threshold;
    for (ReportRow& row : embeddingRows(embedded)) rows.push_back(std::move(row));
  }
#ifdef LORVEX_HAVE_OPENCV_FACE
  std::unique_ptr<PeerRecognizers> peers;
  if (options.peers) {
    peers = std::make_unique<PeerRecognizers>(trained, report.faceSize);
    for (ReportRow& row : peerRows(*peers)) rows.push_back(std::move(row));
  }
#endif
  classifyAll(faces, trained, options.lighting, rows, report, embedded.testEmbeddings);
  if (plotting) {
    std::vector<TradeoffCurve> curves = tradeoffCurves(classifiers, references, automatic, options.lighting, faces);
    if (options.features == Features::lbpHog) curves.push_back(descriptorCurve(route, trained, options.lighting, faces));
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
      std::printf("%s\n%s", printableText(error).c_str(), kEvalUsage);
      return 2;
    }
    if (options.help) {
      std::printf("%s", kEvalUsage);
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
