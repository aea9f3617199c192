// lorvex: learns the people of a labelled list of 40 x 40 face images and names
// the faces it finds in a video. Without arguments it runs on the inputs fixed
// when it was built; lorvex --help lists the options.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "common/cascade_lookup.hpp"
#include "common/last_resort.hpp"
#include "common/printable_text.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/naming/face_naming_rules.hpp"
#include "recognizer/video/frame_loop.hpp"
#include "recognizer/video/frame_source.hpp"
#include "recognizer/output/jsonl_output.hpp"
#include "recognizer/output/appearance_records.hpp"
#include "recognizer/output/report.hpp"
#include "recognizer/output/timeline.hpp"
#include "recognizer/video/appearances.hpp"
#include "common/library_log.hpp"
#include "recognizer/cli/lorvex_options.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "recognizer/output/picture_output.hpp"
#include "common/progress.hpp"
#include "recognizer/output/record_stream.hpp"
#include "recognizer/output/text_output.hpp"
#include "recognizer/training/trained_recognizer.hpp"
#include "recognizer/training/training.hpp"
#include "recognizer/core/training_list.hpp"

std::string cascadeName = "haarcascade_frontalface_alt.xml";

// Error lines show the outside text they quote (paths, list lines) escaped.
static int fail(const std::string& message) {
  std::printf("%s\n", printableText(message).c_str());
  return 1;
}

// Opening the lists, then reading the training list: "" with the set filled,
// or the error line.
static std::string readTrainingSet(const LorvexOptions& options, ImageSet& trainingSet) {
  std::ifstream labeledFacesFile(options.trainingList);
  std::ifstream labeledTestFile;
  if (!options.testList.empty()) labeledTestFile.open(options.testList);
  if (!labeledFacesFile.is_open()) return "Error: unable to open " + options.trainingList + " ";
  if (!options.testList.empty() && !labeledTestFile.is_open()) return "Error: unable to open " + options.testList + " ";
  std::string error = readTrainingList(labeledFacesFile, options.trainingList, trainingSet,
                                       exactImageSize(cv::Size(kCropSize, kCropSize), "the size of the crops lorvex names"));
  if (error.empty()) error = checkSetLimits(trainingSet);
  return error;
}

// The files the run is to write must not exist yet; found before any work.
static std::string checkOutputsAreNew(const LorvexOptions& options) {
  for (const std::string* path :
       {&options.saveModel, &options.annotate, &options.sheet, &options.timeline, &options.report}) {
    if (path->empty() || (path == &options.annotate && writesPictureDirectory(*path))) continue;
    if (nameIsTaken(*path)) return "Error: " + *path + " exists already; lorvex writes only under names that are free";
  }
  return "";
}

// With tracks, the lines or records, the timeline and the report follow the
// appearances, and see the names they give.
static FrameConsumer trackedOutputs(const LorvexOptions& options, std::FILE* records,
                                    std::chrono::steady_clock::time_point runStart,
                                    const TrainedRecognizer& recognizer, const FaceNamingRules& rules) {
  std::vector<AppearanceConsumer> outputs = {records ? trackedJsonLines(records, runStart)
                                                     : framesOnly(designedTextLines(stdout))};
  if (!options.timeline.empty()) outputs.push_back(timelineFile(options.timeline));
  if (!options.report.empty()) outputs.push_back(htmlReport(options.report, reportPeople(recognizer)));
  return followAppearances({options.trackSettings, options.nameByTrack}, recognizer, rules, outputs);
}

// The frames' results go to the designed text lines, or to the JSON records
// when `records` is given; to the pictures asked for; progress, when on,
// counts them.
static std::string frameConsumers(const LorvexOptions& options, std::FILE* records,
                                  std::chrono::steady_clock::time_point runStart, ProgressReport& progress,
                                  const FrameSource& source, const TrainedRecognizer& recognizer,
                                  const FaceNamingRules& rules, std::vector<FrameConsumer>& consumers) {
  consumers = {options.tracks ? trackedOutputs(options, records, runStart, recognizer, rules)
               : records      ? jsonLines(records, runStart)
                              : designedTextLines(stdout)};
  if (!options.annotate.empty()) {
    auto output = std::make_shared<AnnotatedOutput>();
    std::string error = output->open(options.annotate, source.frameSize(), source.framesPerSecond());
    if (!error.empty()) return error;
    consumers.push_back(annotatedFrames(output));
  }
  if (!options.sheet.empty()) consumers.push_back(contactSheet(options.sheet));
  if (progress.on()) consumers.push_back(frameProgress(progress, source.frameCount()));
  return "";
}

// The set average (of the cleaned faces), then training; with any option, why
// each "error" line. The lighting and the stranger rule go into the settings.
static std::string trainFromList(const LorvexOptions& options, ProgressReport& progress,
                                 TrainedRecognizer& recognizer) {
  auto trainingSet = std::make_unique<ImageSet>("training");
  std::string error = readTrainingSet(options, *trainingSet);
  if (!error.empty()) return error;
  applyLighting(*trainingSet, cv::Size(kCropSize, kCropSize), options.lighting);
  trainingSet->computeSetAverage();
  recognizer = trainRecognizer(std::move(trainingSet), progress, kDesignedNNThreshold, options.threads);
  if (options.optionsGiven) explainTrainingFailures(stderr, *recognizer.svmClassifier);
  recognizer.settings.lighting = lightingName(options.lighting);
  RejectionSetting rejection = options.reject.setting;
  if (options.reject.automatic) rejection = calibrateRejection(*recognizer.trainingSet, rejection.rule);
  storeRejection(recognizer.settings, rejection);
  return "";
}

// --reject given with --model replaces the model's own rule: off, or the model's
// rule (the default rule when it has none) at the threshold given; auto keeps the
// threshold the model was calibrated with, which only training can find.
static std::string rejectionOfLoadedModel(const LorvexOptions& options, TrainedRecognizer& recognizer) {
  if (!options.rejectGiven) return "";
  RecognizerSettings& settings = recognizer.settings;
  if (options.reject.automatic) {
    if (settings.rejectionRule != "off") return "";
    return "Error: " + options.model + " was saved without a calibrated stranger rule; --reject auto needs a model "
           "trained with it, or give a threshold";
  }
  RejectionSetting rejection = options.reject.setting;
  parseRejectionRule(settings.rejectionRule, rejection.rule);
  storeRejection(settings, rejection);
  return "";
}

// A saved model, or one trained from the list; then saved when asked.
static std::string trainedRecognizer(const LorvexOptions& options, ProgressReport& progress,
                                     TrainedRecognizer& recognizer) {
  std::string error = options.model.empty() ? trainFromList(options, progress, recognizer)
                                            : loadModel(options.model, recognizer);
  if (error.empty() && !options.model.empty()) error = rejectionOfLoadedModel(options, recognizer);
  if (error.empty() && !options.saveModel.empty()) error = saveModel(options.saveModel, recognizer);
  return error;
}

static int runLorvex(const LorvexOptions& options, std::FILE* records, std::chrono::steady_clock::time_point runStart) {
  ProgressReport progress(options.progress ? stderr : nullptr, isatty(STDERR_FILENO) == 1);
  std::string error = checkOutputsAreNew(options);
  if (!error.empty()) return fail(error);
  TrainedRecognizer recognizer;
  error = trainedRecognizer(options, progress, recognizer);
  if (!error.empty()) return fail(error);
  FaceNamingRules rules;
  error = faceNamingRules(recognizer, rules);
  if (!error.empty()) return fail("Error: " + (options.model.empty() ? std::string("lorvex") : options.model) + ": " + error);

  // The video and the cascade are opened only once training is complete.
  FrameSource source;
  bool opened = options.camera >= 0 ? source.openCamera(options.camera) : source.openVideo(options.video);
  if (!opened) return fail("Error: unable to open " + source.description);
  // Loaded here for the run's own error line; every frame worker loads a copy of its own.
  cv::CascadeClassifier cascade;
  std::string cascadeFile = cascadePath(options.cascade);
  if (!loadCascade(cascade, cascadeFile)) return fail("Error: unable to load face cascade " + cascadeFile);

  std::vector<FrameConsumer> consumers;
  error = frameConsumers(options, records, runStart, progress, source, recognizer, rules, consumers);
  if (error.empty()) error = runFrameLoop(source, recognizer, rules, cascadeFile, options.threads, consumers);
  if (!error.empty()) return fail(error);
  return 0;
}

// Standard output is flushed before the exit, whose leak check, in a sanitizer
// build, may end the process without flushing.
int main(int argc, char** argv) {
  int status = runWithLastResort("lorvex", [&] {
    std::chrono::steady_clock::time_point runStart = std::chrono::steady_clock::now();
    LorvexOptions designed = designedOptions(LORVEX_DATA_DIR, cascadeName);
    LorvexCommandLine commandLine = parseLorvexArguments(std::vector<std::string>(argv + 1, argv + argc), designed,
                                                         isatty(STDERR_FILENO) == 1);
    switch (commandLine.action) {
      case LorvexCommandLine::Action::usageError:
        std::printf("%s\n", printableText(commandLine.error).c_str());
        return 2;
      case LorvexCommandLine::Action::help:
        std::printf("%s", lorvexUsage(designed).c_str());
        return 0;
      case LorvexCommandLine::Action::version:
        std::printf("%s", lorvexVersion().c_str());
        return 0;
      case LorvexCommandLine::Action::run:
        break;
    }
    useSingleThread();
    quietLibraryLog();
    OwnedFile records;
    if (commandLine.options.format == OutputFormat::jsonl) {
      records = takeStdoutForRecords();
      if (!records) return fail("Error: cannot keep standard output for the JSON records");
    }
    return runLorvex(commandLine.options, records.get(), runStart);
  });
  std::fflush(stdout);
  return status;
}
