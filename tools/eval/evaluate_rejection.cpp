// evaluate_rejection: the stranger rules and the lighting normalisations on one
// split, beside OpenCV's LBPH and Fisherface recognizers on the same lists.
//
// Usage: evaluate_rejection TRAIN_LIST TEST_LIST [--strangers L1,L2,...]
//                           [--lighting none,clahe,tan-triggs] [--keep Q] [--no-auto]
//   Trains as lorvex does (each lighting applied to every training face and every
//   test face before it becomes a face sample), names every test face with the
//   vote, scores it by every stranger rule, and calibrates every rule's `auto`
//   threshold from the training set alone (held-out training faces, Q-quantile,
//   default 0.95; --no-auto skips it, for splits without strangers, where it
//   is the bulk of the time). --strangers drops those people from the training
//   list, so their test faces are strangers. Prints one JSON object: per lighting the
//   thresholds, every test face's vote, scores and peer answers.
// Usage: evaluate_rejection --plot OUT.png TITLE LIGHTING REPORT.json...
//   Pools the reports' faces of that lighting (scores minus their report's auto
//   threshold, so 0 is `auto` in every fold) and draws each rule's trade-off.
// Usage: evaluate_rejection --video TRAIN_LIST VIDEO OUT_PREFIX
//   lorvex's frame loop for every lighting, rejection off and auto.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/quiet_stdout.hpp"
#include "common/safe_file.hpp"
#include "common/single_thread.hpp"
#include "recognizer/eval/evaluation.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/eval/peer_recognizers.hpp"
#include "recognizer/routes/designed/stranger_rejection.hpp"
#include "recognizer/output/tradeoff_plot.hpp"
#include "recognizer/core/face_detect.hpp"
#include "common/detectors/haar/cascade_lookup.hpp"
#include <opencv2/videoio.hpp>
#include "recognizer/core/training_list.hpp"

using nlohmann::json;

std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, ',');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

struct SplitOptions {
  std::string trainList, testList;
  std::set<std::string> strangers;
  std::vector<Lighting> lightings = {Lighting::none, Lighting::clahe, Lighting::tanTriggs};
  double keep = 0.95;
  bool calibrate = true;  // --no-auto: thresholds stay infinite (splits without strangers)
};

// Reads the training list without the lines of `strangers`; an error line or "".
std::string readTrainingFaces(const SplitOptions& options, ImageSet& set, cv::Size* faceSize = nullptr) {
  std::ifstream file(options.trainList);
  if (!file.is_open()) return "Error: unable to open " + options.trainList;
  std::ostringstream kept;
  for (std::string line; std::getline(file, line);) {
    if (!options.strangers.count(splitTrainingLine(line).label)) kept << line << "\n";
  }
  std::istringstream list(kept.str());
  std::string error = readTrainingList(list, options.trainList, set, {}, faceSize);
  return error.empty() ? checkSetLimits(set) : error;
}

// The size of the training faces (0 x 0 when the list cannot be read).
cv::Size trainingFaceSize(const SplitOptions& options) {
  ImageSet scratch("face size");
  cv::Size faceSize;
  readTrainingFaces(options, scratch, &faceSize);
  return faceSize;
}

void train(TrainedRecognizer& recognizer) {
  QuietStdout quiet;  // "error" lines of failed machines; the report counts none
  ImageSet& set = *recognizer.trainingSet;
  computeQuietSetAverage(set);
  set.computeS();
  set.computeWopt();
  recognizer.svmClassifier = std::make_unique<SVMOneVsOneClassifier>(&set);
  recognizer.nnClassifier = std::make_unique<NNClassifier>(&set, 100.0);
}

json scoresJson(const StrangerScores& scores) {
  json values = json::object();
  for (RejectionRule rule : allRejectionRules()) values[rejectionRuleName(rule)] = scores.of(rule);
  return values;
}

json evaluateLighting(const SplitOptions& options, Lighting lighting, const std::vector<TestFace>& faces,
                      cv::Size faceSize) {
  TrainedRecognizer recognizer;
  recognizer.trainingSet = std::make_unique<ImageSet>("training");
  std::string error = readTrainingFaces(options, *recognizer.trainingSet);
  if (!error.empty()) throw std::runtime_error(error);
  applyLighting(*recognizer.trainingSet, faceSize, lighting);
  train(recognizer);
  const ImageSet& set = *recognizer.trainingSet;
  json report = {{"lighting", lightingName(lighting)},
                 {"trainingPeople", set.nClasses},
                 {"trainingImages", set.nSamples},
                 {"failedMachines", recognizer.svmClassifier->failures.size()}};

  std::vector<HeldOutFace> heldOut;
  if (options.calibrate) {
    QuietStdout quiet;
    heldOut = heldOutFaces(set, true);
  }
  // "auto" is what --reject auto does; the others quantile only the held-out
  // faces their round named right (by the nearest face, by the vote).
  for (auto [key, which] : {std::pair<const char*, CalibrationFaces>{"auto", CalibrationFaces::all},
                            {"autoNearestRight", CalibrationFaces::nearestRight},
                            {"autoVoteRight", CalibrationFaces::voteRight}}) {
    json thresholds = json::object();
    for (RejectionRule rule : allRejectionRules()) {
      thresholds[rejectionRuleName(rule)] = calibratedThreshold(heldOut, rule, options.keep, which);
    }
    report[key] = thresholds;
  }
  report["heldOut"] = json::array();
  for (const HeldOutFace& face : heldOut) {
    report["heldOut"].push_back(
        {{"scores", scoresJson(face.scores)}, {"nearestRight", face.nearestRight}, {"voteRight", face.voteRight}});
  }

  std::set<std::string> known(recognizer.svmClassifier->labels.begin(), recognizer.svmClassifier->labels.end());
  RejectionReferences references = rejectionReferences(recognizer);
  PeerRecognizers peers(set, faceSize);
  json records = json::array();
  for (const TestFace& face : faces) {
    cv::Mat sample = litFaceSample(face.bgr, lighting);
    JudgedFace judged = judgeSample(recognizer, references, sample);
    records.push_back({{"label", face.label},
                       {"stranger", known.count(face.label) == 0},
                       {"vote", judged.verdict.name},
                       {"scores", scoresJson(judged.scores)},
                       {"lbph", peers.nameByLbph(sample)},
                       {"fisherface", peers.nameByFisherface(sample)}});
  }
  report["faces"] = records;
  return report;
}

int runSplit(const std::vector<std::string>& args) {
  SplitOptions options;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); i++) {
    bool hasValue = i + 1 < args.size();
    if (args[i] == "--strangers" && hasValue) {
      for (const std::string& label : splitCommas(args[++i])) options.strangers.insert(label);
    } else if (args[i] == "--lighting" && hasValue) {
      options.lightings.clear();
      for (const std::string& name : splitCommas(args[++i])) {
        Lighting lighting;
        if (!parseLighting(name, lighting)) {
          std::fprintf(stderr, "Error: unknown lighting \"%s\" (none, clahe, tan-triggs)\n", name.c_str());
          return 2;
        }
        options.lightings.push_back(lighting);
      }
    } else if (args[i] == "--no-auto") {
      options.calibrate = false;
    } else if (args[i] == "--keep" && hasValue) {
      options.keep = std::stod(args[++i]);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "Usage: evaluate_rejection TRAIN_LIST TEST_LIST [--strangers L,...] [--lighting L,...] "
                         "[--keep Q] [--no-auto]\n       evaluate_rejection --plot OUT.png TITLE REPORT.json...\n");
    return 2;
  }
  options.trainList = positional[0];
  options.testList = positional[1];
  std::ifstream testFile(options.testList);
  if (!testFile.is_open()) {
    std::fprintf(stderr, "Error: unable to open %s\n", options.testList.c_str());
    return 1;
  }
  cv::Size faceSize = trainingFaceSize(options);
  std::vector<TestFace> faces;
  std::string error = readTestList(testFile, options.testList, faceSize, false, faces);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  json report = {{"training", options.trainList}, {"test", options.testList}, {"keep", options.keep}};
  report["strangersHeldOut"] = options.strangers;
  report["lightings"] = json::array();
  try {
    for (Lighting lighting : options.lightings) {
      report["lightings"].push_back(evaluateLighting(options, lighting, faces, faceSize));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::cout << report.dump() << "\n";
  return 0;
}

// One rule's scores pooled over reports, each minus its report's auto
// threshold, so that 0 is `auto` in every fold.
RuleScores pooledScores(const std::vector<json>& lightings, const std::string& rule) {
  RuleScores pooled;
  for (const json& lighting : lightings) {
    double threshold = lighting["auto"][rule];
    for (const json& face : lighting["faces"]) {
      double score = face["scores"][rule].get<double>() - threshold;
      std::string vote = face["vote"];
      if (face["stranger"]) {
        if (vote == "none") pooled.strangersAnsweredNone++;
        else pooled.strangers.push_back(score);
      } else if (vote == face["label"]) {
        pooled.knownRight.push_back(score);
      }
    }
  }
  return pooled;
}

// --plot OUT.png TITLE LIGHTING REPORT.json...
int runPlot(const std::vector<std::string>& args) {
  if (args.size() < 5) {
    std::fprintf(stderr, "Usage: evaluate_rejection --plot OUT.png TITLE LIGHTING REPORT.json...\n");
    return 2;
  }
  std::vector<json> lightings;
  for (size_t i = 4; i < args.size(); i++) {
    std::ifstream file(args[i]);
    json report = json::parse(file, nullptr, false);
    if (report.is_discarded()) {
      std::fprintf(stderr, "Error: %s is not a report\n", args[i].c_str());
      return 1;
    }
    for (const json& lighting : report["lightings"]) {
      if (lighting["lighting"] == args[3]) lightings.push_back(lighting);
    }
  }
  std::vector<TradeoffCurve> curves;
  for (RejectionRule rule : allRejectionRules()) {
    RuleScores scores = pooledScores(lightings, rejectionRuleName(rule));
    TradeoffCurve curve = tradeoffCurve(rejectionRuleName(rule), scores);
    curve.hasAuto = true;
    curve.autoPoint = tradeoffAt(scores, 0.0);
    curves.push_back(curve);
  }
  std::string error = writeTradeoffPlot(args[1], curves, args[2]);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

// --video TRAIN_LIST VIDEO OUT_PREFIX: lorvex's frame loop over VIDEO for every
// lighting, without and with `auto` rejection; each run's lines, as lorvex
// prints them, go to OUT_PREFIX.LIGHTING.{off,auto}.txt for score_known_video.
int runVideo(const std::vector<std::string>& args) {
  if (args.size() != 4) {
    std::fprintf(stderr, "Usage: evaluate_rejection --video TRAIN_LIST VIDEO OUT_PREFIX\n");
    return 2;
  }
  cv::CascadeClassifier cascade;
  if (!loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml"))) {
    std::fprintf(stderr, "Error: cannot load the face cascade\n");
    return 1;
  }
  SplitOptions options;
  options.trainList = args[1];
  cv::Size faceSize = trainingFaceSize(options);
  for (Lighting lighting : options.lightings) {
    TrainedRecognizer recognizer;
    recognizer.trainingSet = std::make_unique<ImageSet>("training");
    std::string error = readTrainingFaces(options, *recognizer.trainingSet);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    applyLighting(*recognizer.trainingSet, faceSize, lighting);
    train(recognizer);
    RejectionSetting automatic = calibrateRejection(*recognizer.trainingSet);
    RejectionReferences references = rejectionReferences(recognizer);
    std::string off, withAuto;
    cv::VideoCapture capture(args[2]);
    for (cv::Mat frame; capture.read(frame);) {
      std::vector<cv::Mat> crops;
      {
        QuietStdout quiet;  // detectAndDraw's own line, written below into both texts
        crops = detectAndDraw(frame, cascade);
      }
      off += "done detecting.\n";
      withAuto += "done detecting.\n";
      for (const cv::Mat& crop : crops) {
        JudgedFace judged = judgeSample(recognizer, references, litFaceSample(crop, lighting));
        off += "Detected: " + judged.verdict.name + "\n\n";
        withAuto += "Detected: " + withRejection(judged.verdict, automatic, judged.scores).name + "\n\n";
      }
    }
    std::string prefix = args[3] + "." + lightingName(lighting);
    if (!writeFileAtomically(prefix + ".off.txt", off) || !writeFileAtomically(prefix + ".auto.txt", withAuto)) {
      std::fprintf(stderr, "Error: cannot write %s.*.txt\n", prefix.c_str());
      return 1;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  useSingleThread();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--plot") return runPlot(args);
  if (!args.empty() && args[0] == "--video") return runVideo(args);
  return runSplit(args);
}
