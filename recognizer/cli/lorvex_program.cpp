#include "recognizer/cli/lorvex_program.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "common/detectors/detectors.hpp"
#include "common/last_resort.hpp"
#include "common/library_log.hpp"
#include "common/printable_text.hpp"
#include "common/progress.hpp"
#include "common/safe_file.hpp"
#include "common/single_thread.hpp"
#include "recognizer/batch/batch_run.hpp"
#include "recognizer/batch/video_list.hpp"
#include "recognizer/cli/interrupted_run.hpp"
#include "recognizer/cli/lorvex_options.hpp"
#include "recognizer/embedding/embedding_weights.hpp"
#include "recognizer/faces/crop_folder.hpp"
#include "recognizer/output/appearance_records.hpp"
#include "recognizer/output/checked_output.hpp"
#include "recognizer/output/csv_output.hpp"
#include "recognizer/output/jsonl_output.hpp"
#include "recognizer/output/photo_output.hpp"
#include "recognizer/output/picture_output.hpp"
#include "recognizer/output/record_stream.hpp"
#include "recognizer/output/report.hpp"
#include "recognizer/output/text_output.hpp"
#include "recognizer/output/timeline.hpp"
#include "recognizer/routes/routes.hpp"
#include "recognizer/training/training_run.hpp"
#include "recognizer/video/appearances.hpp"
#include "recognizer/video/frame_loop.hpp"
#include "recognizer/video/frame_memory.hpp"
#include "recognizer/video/frame_source.hpp"
#include "recognizer/video/photo_list.hpp"

namespace {

// What names the run's faces once the model is trained or loaded: its route
// with the namer settings every worker makes its namer with, and the detector
// every worker makes its own of.
struct RunNaming {
  const TrainedRecognizer* recognizer = nullptr;
  const NamingRoute* route = nullptr;
  NamerSettings naming;
  const DetectorEntry* detector = nullptr;
};

// Error lines show the outside text they quote (paths, list lines) escaped;
// with any option they go to standard error (errorsOut), and once standard
// output has failed there too.
int fail(const std::string& message, std::FILE* out = nullptr) {
  std::fprintf(out ? out : errorStream(), "%s\n", printableText(message).c_str());
  return 1;
}

// nullptr: the designed stream, decided when the line is printed (errorStream).
std::FILE* errorsOut(const LorvexOptions& options) { return options.optionsGiven ? stderr : nullptr; }

// The files the run is to write must not exist yet, unless --force replaces
// them: a file or a link, never a folder; the folder of --save-crops only when
// it holds training faces as lorvex writes them. Found before any work.
std::string checkOutputsAreNew(const LorvexOptions& options) {
  for (const std::string* path :
       {&options.training.saveModel, &options.output.annotate, &options.output.sheet, &options.output.timeline, &options.output.report}) {
    if (path->empty() || (path == &options.output.annotate && writesPictureDirectory(*path))) continue;
    if (options.batch.batch && path != &options.training.saveModel) continue;  // endings of each video's files
    if (!nameIsTaken(*path) || (options.force && !isDirectoryName(*path))) continue;
    if (isDirectoryName(*path)) return "Error: " + *path + " exists already; lorvex writes only under names that are free";
    return replaceableNameLine(*path);
  }
  return options.training.saveCrops.empty() ? "" : checkCropFolderName(options.training.saveCrops, options.force);
}

// The appearances of one video to its lines or records and to the timeline,
// report and sheet `files` names (none where ""), and to the annotated video.
FrameConsumer followAppearanceFiles(const LorvexOptions& options, AppearanceConsumer lines,
                                           const VideoResults& files, const RunNaming& run,
                                           std::shared_ptr<AnnotatedOutput> annotated) {
  std::vector<AppearanceConsumer> outputs = {lines};
  if (!files.timeline.empty()) outputs.push_back(timelineFile(files.timeline, options.force));
  if (!files.report.empty()) outputs.push_back(htmlReport(files.report, reportPeople(*run.recognizer), options.force));
  if (annotated) outputs.push_back(annotatedAppearances(annotated, run.route->people()));
  if (!files.sheet.empty()) {
    auto sheet = std::make_shared<ContactSheet>(
        kSheetCropsPerPerson, options.output.sheetByAppearance ? SheetRows::byAppearance : SheetRows::byName);
    outputs.push_back(appearanceSheet(sheet, files.sheet, options.force));
  }
  AppearanceSettings settings{options.frames.trackSettings, options.frames.nameByTrack, annotated != nullptr};
  return followAppearances(settings, *run.route, outputs);
}

// With tracks, the lines or records, the timeline, the report and the pictures
// follow the appearances, and see the names they give.
FrameConsumer trackedOutputs(const LorvexOptions& options, std::FILE* records,
                                    std::chrono::steady_clock::time_point runStart,
                                    const RunNaming& run, std::shared_ptr<AnnotatedOutput> annotated) {
  AppearanceConsumer lines = !records ? framesOnly(designedTextLines(stdout))
                            : options.output.format == OutputFormat::csv ? framesOnly(csvLines(records, true))
                                                                  : trackedJsonLines(records, runStart);
  VideoResults files{"", options.output.sheet, "", options.output.timeline, options.output.report};
  return followAppearanceFiles(options, lines, files, run, annotated);
}

// The frames' results go to the designed text lines, or to the JSON records
// when `records` is given; to the pictures asked for; progress, when on,
// counts them.
std::string frameConsumers(const LorvexOptions& options, std::FILE* records,
                                  std::chrono::steady_clock::time_point runStart, ProgressReport& progress,
                                  const FrameSource& source, const RunNaming& run,
                                  std::vector<FrameConsumer>& consumers) {
  std::shared_ptr<AnnotatedOutput> annotated;
  if (!options.output.annotate.empty()) {
    annotated = std::make_shared<AnnotatedOutput>();
    std::string error = annotated->open(options.output.annotate, source.frameSize(), source.framesPerSecond(), options.force);
    if (!error.empty()) return error;
  }
  if (options.frames.tracks) {
    consumers = {trackedOutputs(options, records, runStart, run, annotated)};
  } else {
    consumers = {!records                               ? designedTextLines(stdout)
                 : options.output.format == OutputFormat::csv ? csvLines(records)
                                                       : jsonLines(records, runStart)};
    if (annotated) consumers.push_back(annotatedFrames(annotated));
    if (!options.output.sheet.empty()) consumers.push_back(contactSheet(options.output.sheet, options.force));
  }
  if (progress.on()) consumers.push_back(frameProgress(progress, source.frameCount()));
  return "";
}

// The workers asked for, fewer when large frames would not fit the frame memory
// (said on standard error); the answers are the same with any count.
int frameWorkers(const LorvexOptions& options, const FrameSource& source, const DetectorEntry& detector) {
  int asked = workerCount(options.threads);
  cv::Size frameSize = source.frameSize();
  int width = searchWidthFor(options.frames.searchWidth, frameSize.width);
  cv::Size searchSize = width > 0 ? cv::Size(width, frameSize.height * width / frameSize.width) : frameSize;
  long long budget = options.frames.frameMemoryMB > 0 ? options.frames.frameMemoryMB << 20 : defaultFrameMemoryBytes();
  int given = workersWithinFrameMemory(asked, frameSize, searchSize, budget, detector.bytesPerSearchedPixel);
  if (given < asked) std::fprintf(stderr, "%s\n", fewerWorkersLine(asked, given, frameSize, budget).c_str());
  return given;
}

// The batch's videos: those of --video, then of --videos (the designed video
// when neither is given), checked for repeats and, with a result folder, named
// over the whole list (so every shard names a video alike), then the shard's.
std::string batchSources(const LorvexOptions& options, std::vector<BatchSource>& sources) {
  std::vector<BatchSource> all;
  for (const std::string& video : options.frames.videos) all.push_back({video, "--video"});
  if (!options.batch.videoList.empty()) {
    std::string error = readVideoList(options.batch.videoList, all);
    if (!error.empty()) return error;
  }
  if (options.frames.videos.empty() && options.batch.videoList.empty()) all.push_back({options.frames.video, "the built-in video"});
  std::string error = findRepeatedSource(all);
  if (error.empty() && !options.batch.outDir.empty()) {
    const std::string& below = options.batch.namesBelow;
    error = nameSources(all, below.empty() ? commonFolder(all) : namesBelowFolder(below), below);
  }
  if (!error.empty()) return error;
  sources = sourcesOfShard(all, options.batch.shard);
  if (options.batch.shard.count > 1) {
    std::fprintf(stderr, "shard %d/%d: %zu of the %zu videos\n", options.batch.shard.index, options.batch.shard.count,
                 sources.size(), all.size());
  }
  return "";
}

BatchSettings batchSettings(const LorvexOptions& options) {
  BatchSettings settings;
  settings.outDir = options.batch.outDir;
  settings.recordsEnding = options.output.format == OutputFormat::jsonl ? ".jsonl"
                           : options.output.format == OutputFormat::csv ? ".csv"
                                                                 : ".txt";
  settings.sheetEnding = options.output.sheet;
  settings.annotateEnding = options.output.annotate;
  settings.timelineEnding = options.output.timeline;
  settings.reportEnding = options.output.report;
  settings.replace = options.force;
  settings.sourceLines = options.output.format == OutputFormat::text;
  return settings;
}

// One video's tracked consumers in a batch: its tracks start afresh, its
// records carry their source, its timeline, report and pictures go to `results`.
FrameConsumer batchTrackedOutputs(const LorvexOptions& options, const std::string& name, std::FILE* out,
                                         std::chrono::steady_clock::time_point videoStart, const VideoResults& results,
                                         const RunNaming& run, std::shared_ptr<AnnotatedOutput> annotated) {
  RecordTag tagged = [name](const nlohmann::ordered_json& record) { return withSource(record, name); };
  AppearanceConsumer lines = options.output.format == OutputFormat::jsonl ? trackedJsonLines(out, videoStart, tagged)
                             : options.output.format == OutputFormat::csv ? framesOnly(csvLines(out, true))
                                                                   : framesOnly(designedTextLines(out));
  return followAppearanceFiles(options, lines, results, run, annotated);
}

// One video's consumers in a batch: its records, with their source, and the
// pictures its results ask for.
std::string batchConsumers(const LorvexOptions& options, const std::string& name, std::FILE* out,
                                  const VideoResults& results, const FrameSource& source, ProgressReport& progress,
                                  const RunNaming& run, std::vector<FrameConsumer>& consumers) {
  std::chrono::steady_clock::time_point videoStart = std::chrono::steady_clock::now();
  std::shared_ptr<AnnotatedOutput> annotated;
  if (!results.annotate.empty()) {
    annotated = std::make_shared<AnnotatedOutput>();
    std::string error = annotated->open(results.annotate, source.frameSize(), source.framesPerSecond(), options.force);
    if (!error.empty()) return error;
  }
  if (options.frames.tracks) {
    consumers = {batchTrackedOutputs(options, name, out, videoStart, results, run, annotated)};
  } else {
    consumers = {options.output.format == OutputFormat::jsonl ? sourceJsonLines(out, name, videoStart)
                 : options.output.format == OutputFormat::csv ? csvLines(out)
                                                       : designedTextLines(out)};
    if (annotated) consumers.push_back(annotatedFrames(annotated));
    if (!results.sheet.empty()) consumers.push_back(contactSheet(results.sheet, options.force));
  }
  if (progress.on()) consumers.push_back(frameProgress(progress, source.frameCount()));
  return "";
}

// The run's detector, found and checked: "" with `maker` set, or the error line.
std::string runDetector(const LorvexOptions& options, const RunNaming& run, DetectorMaker& maker) {
  PreparedDetector prepared = run.detector->prepare(detectorFileOf(options.detection, *run.detector));
  if (!prepared.make) return "Error: unable to load " + run.detector->fileWords + " " + prepared.file;
  maker = prepared.make;
  return "";
}

// Each video of the batch with the one trained model.
int runVideos(const LorvexOptions& options, const std::vector<BatchSource>& sources, const RunNaming& naming,
              std::FILE* records, ProgressReport& progress) {
  DetectorMaker maker;
  std::string error = runDetector(options, naming, maker);
  if (!error.empty()) return fail(error, stderr);
  VideoRun run = [&](const BatchSource& batchSource, std::FILE* out, const VideoResults& results) -> std::string {
    FrameSource source;
    if (!source.openVideo(batchSource.source)) {
      return source.refusal.empty() ? "Error: unable to open " + source.description : source.refusal;
    }
    std::vector<FrameConsumer> consumers;
    std::string error = batchConsumers(options, batchSource.source, out, results, source, progress, naming, consumers);
    if (!error.empty()) return error;
    ReadingNow reading(batchSource.source);
    return runFrameLoop(source, *naming.route, naming.naming, maker, frameWorkers(options, source, *naming.detector),
                        consumers, options.frames.searchWidth);
  };
  return runBatch(sources, batchSettings(options), records ? records : stdout, run, stderr);
}

// The trained or loaded recognizer set to name: its settings read (a model
// lorvex did not write is refused here), the options it does not take refused
// (a usage error: status 2), the run's namer settings and detector.
int prepareRun(const LorvexOptions& options, TrainedRecognizer& recognizer, RunNaming& run) {
  std::FILE* errors = errorsOut(options);
  FaceCutting cutting;
  std::string error = prepareToName(recognizer, cutting);
  if (!error.empty()) {
    return fail("Error: " + (options.training.model.empty() ? std::string("lorvex") : options.training.model) + ": " + error, errors);
  }
  const RouteEntry& route = recognizer.route->entry();
  if (options.frames.fastVote && !route.honours.fastVote) {
    std::fprintf(stderr, "%s\n",
                 printableText("Error: --fast-vote is not used by " + options.training.model + ", a model of --features " +
                               route.name + " (lorvex --help lists the options)")
                     .c_str());
    return 2;
  }
  run.recognizer = &recognizer;
  run.route = recognizer.route.get();
  run.naming.cutting = cutting;
  run.naming.fastVote = options.frames.fastVote;
  run.naming.evidence = options.frames.nameByTrack;
  run.detector =
      findFaceDetector(options.detection.detectorGiven ? options.detection.detector : recognizer.settings.detector);
  if (options.detection.cascadeGiven && run.detector->fileOption != "--cascade") {
    std::fprintf(stderr, "%s\n",
                 printableText("Error: --cascade names a face cascade, which the detector " + run.detector->name +
                               " of " + options.training.model + " does not read (lorvex --help lists the options)")
                     .c_str());
    return 2;
  }
  return 0;
}

// The still photos of --images, each named as a frame of its own, to their
// lines or records and the sheet and report asked for.
int runPhotos(const LorvexOptions& options, const std::vector<std::string>& files, const RunNaming& run,
              std::FILE* records, std::chrono::steady_clock::time_point runStart, ProgressReport& progress) {
  DetectorMaker maker;
  std::string error = runDetector(options, run, maker);
  if (!error.empty()) return fail(error, stderr);
  FrameSource source;
  source.openPhotos(files, stderr);
  // Standard output holds the photos' lines alone, in every format (the
  // training's lines go to standard error, as with records).
  std::vector<FrameConsumer> consumers = {
      options.output.format == OutputFormat::text  ? photoTextLines(records, stderr)
      : options.output.format == OutputFormat::csv ? photoCsvLines(records, stderr)
                                                   : photoJsonLines(records, runStart)};
  if (!options.output.sheet.empty()) consumers.push_back(contactSheet(options.output.sheet, options.force));
  if (!options.output.report.empty()) {
    consumers.push_back(photoReport(options.output.report, reportPeople(*run.recognizer), options.force));
  }
  if (progress.on()) consumers.push_back(frameProgress(progress, source.frameCount()));
  error = runFrameLoop(source, *run.route, run.naming, maker, frameWorkers(options, source, *run.detector), consumers,
                       options.frames.searchWidth);
  return error.empty() ? 0 : fail(error, stderr);
}

int runLorvex(const LorvexOptions& options, std::FILE* records, std::chrono::steady_clock::time_point runStart) {
  ProgressReport progress(options.progress ? stderr : nullptr, isatty(STDERR_FILENO) == 1);
  std::FILE* errors = errorsOut(options);
  std::string error = checkOutputsAreNew(options);
  if (!error.empty()) return fail(error, errors);
  std::vector<BatchSource> sources;
  if (options.batch.batch) error = batchSources(options, sources);
  std::vector<std::string> photos;
  if (error.empty() && !options.frames.images.empty()) error = listPhotos(options.frames.images, photos, stderr);
  if (!error.empty()) return fail(error, errors);
  TrainedRecognizer recognizer;
  error = trainedRecognizer(options.training, progress, recognizer);
  if (!error.empty()) return fail(error, errors);
  RunNaming run;
  int prepared = prepareRun(options, recognizer, run);
  if (prepared != 0 || options.trainOnly) return prepared;
  if (options.batch.batch) return runVideos(options, sources, run, records, progress);
  if (!photos.empty()) return runPhotos(options, photos, run, records, runStart, progress);

  // The video and the detector are opened only once training is complete.
  FrameSource source;
  if (options.optionsGiven && !options.frames.videoGiven) {
    std::fprintf(stderr, "reading the video %s (--video or --camera reads another)\n", printableText(options.frames.video).c_str());
  }
  bool opened = options.frames.camera >= 0 ? source.openCamera(options.frames.camera) : source.openVideo(options.frames.video);
  if (!opened) return fail(source.refusal.empty() ? "Error: unable to open " + source.description : source.refusal, errors);
  // Made here for the run's own error line; every frame worker makes a detector of its own.
  DetectorMaker maker;
  error = runDetector(options, run, maker);
  if (!error.empty()) return fail(error, errors);

  std::vector<FrameConsumer> consumers;
  error = frameConsumers(options, records, runStart, progress, source, run, consumers);
  if (error.empty()) {
    ReadingNow reading(source.description);
    error = runFrameLoop(source, *run.route, run.naming, maker, frameWorkers(options, source, *run.detector),
                         consumers, options.frames.searchWidth);
  }
  if (!error.empty()) return fail(error, errors);
  return 0;
}

}  // namespace

// Standard output is flushed before the exit, whose leak check, in a sanitizer
// build, may end the process without flushing; a write to it that failed ends
// the run with status 1. A run that a signal ended, even as it was done (a
// SIGPIPE of that last flush too), ends by that signal.
int lorvexMain(int argc, char** argv, const std::string& dataDir, const std::string& cascadeName) {
  // With any option errors go to standard error, the last resort's line too.
  setLastResortStream(argc > 1 ? stderr : nullptr);
  int status = runWithLastResort("lorvex", [&] {
    std::chrono::steady_clock::time_point runStart = std::chrono::steady_clock::now();
    LorvexOptions designed = designedOptions(dataDir, cascadeName);
    LorvexCommandLine commandLine = parseLorvexArguments(std::vector<std::string>(argv + 1, argv + argc), designed,
                                                         isatty(STDERR_FILENO) == 1);
    switch (commandLine.action) {
      case LorvexCommandLine::Action::usageError:
        std::fprintf(stderr, "%s\n", printableText(commandLine.error).c_str());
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
    if (!commandLine.warning.empty()) std::fprintf(stderr, "%s\n", commandLine.warning.c_str());
    useSingleThread();
    quietLibraryLog();
    setEmbeddingWeightsFolder(commandLine.options.training.weightsFolder);
    OwnedFile records;
    if (commandLine.options.output.format != OutputFormat::text || !commandLine.options.frames.images.empty()) {
      records = takeStdoutForRecords();
      if (!records) return fail("Error: cannot keep standard output for the records", stderr);
    }
    std::unique_ptr<SignalEnding> ending = endLorvexOnSignals(records.get());
    int ran = runLorvex(commandLine.options, records.get(), runStart);
    ending.reset();  // takes the records from the signal's thread before they close
    std::string closed = records ? closeOutput(records.release()) : "";
    return closed.empty() || ran != 0 ? ran : fail(closed);
  });
  status = statusAfterStandardOutput(status);
  awaitEndBySignal();
  return status;
}
