#include "recognizer/cli/lorvex_program.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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
#include "recognizer/batch/completion_record.hpp"
#include "recognizer/batch/video_list.hpp"
#include "recognizer/cli/interrupted_run.hpp"
#include "recognizer/cli/lorvex_options.hpp"
#include "recognizer/embedding/embedding_weights.hpp"
#include "recognizer/faces/crop_folder.hpp"
#include "recognizer/model_file/model_writer.hpp"
#include "recognizer/index/appearance_index.hpp"
#include "recognizer/index/face_finder.hpp"
#include "recognizer/index/gallery_keeping.hpp"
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

// The run's gallery (gallery.hpp), when --strangers, --index or --find asks
// for one: in the result folder of a batch, else in memory; and the look of
// --find's photo, found before any video is named.
struct RunGallery {
  std::shared_ptr<Gallery> gallery;
  bool strangers = false;
  cv::Mat photoLook;
};

// What one video's appearances give the gallery: each appearance as it ends,
// and the video's record, naming its report (a file beside the gallery, or the
// report's own path without a folder).
struct GalleryFeed {
  AppearanceKeeping keeping;
  std::optional<AppearanceConsumer> record;
};

GalleryFeed galleryFeed(const RunGallery& gallery, const std::string& source, const std::string& report) {
  if (!gallery.gallery) return {};
  return {keepInGallery(gallery.gallery, source, gallery.strangers), galleryVideoRecord(gallery.gallery, source, report)};
}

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
                                           std::shared_ptr<AnnotatedOutput> annotated, const GalleryFeed& feed) {
  const bool replace = options.force || files.replace;
  std::vector<AppearanceConsumer> outputs = {lines};
  if (!files.timeline.empty()) outputs.push_back(timelineFile(files.timeline, replace));
  if (!files.report.empty()) outputs.push_back(htmlReport(files.report, reportPeople(*run.recognizer), replace));
  if (annotated) outputs.push_back(annotatedAppearances(annotated, run.route->people()));
  if (!files.sheet.empty()) {
    auto sheet = std::make_shared<ContactSheet>(
        kSheetCropsPerPerson, options.output.sheetByAppearance ? SheetRows::byAppearance : SheetRows::byName);
    outputs.push_back(appearanceSheet(sheet, files.sheet, replace));
  }
  if (feed.record) outputs.push_back(*feed.record);  // last: the video is done once its other outputs are
  AppearanceSettings settings{options.frames.trackSettings, options.frames.nameByTrack, annotated != nullptr};
  return followAppearances(settings, *run.route, outputs, feed.keeping);
}

// With tracks, the lines or records, the timeline, the report and the pictures
// follow the appearances, and see the names they give.
FrameConsumer trackedOutputs(const LorvexOptions& options, std::FILE* records,
                                    std::chrono::steady_clock::time_point runStart,
                                    const RunNaming& run, std::shared_ptr<AnnotatedOutput> annotated,
                                    const GalleryFeed& feed) {
  AppearanceConsumer lines = !records ? framesOnly(designedTextLines(stdout))
                            : options.output.format == OutputFormat::csv ? framesOnly(csvLines(records, true))
                                                                  : trackedJsonLines(records, runStart);
  VideoResults files{"", options.output.sheet, "", options.output.timeline, options.output.report};
  return followAppearanceFiles(options, lines, files, run, annotated, feed);
}

// The frames' results go to the designed text lines, or to the JSON records
// when `records` is given; to the pictures asked for; progress, when on,
// counts them.
std::string frameConsumers(const LorvexOptions& options, std::FILE* records,
                                  std::chrono::steady_clock::time_point runStart, ProgressReport& progress,
                                  const FrameSource& source, const RunNaming& run, const GalleryFeed& feed,
                                  std::vector<FrameConsumer>& consumers) {
  std::shared_ptr<AnnotatedOutput> annotated;
  if (!options.output.annotate.empty()) {
    annotated = std::make_shared<AnnotatedOutput>();
    std::string error = annotated->open(options.output.annotate, source.frameSize(), source.framesPerSecond(), options.force);
    if (!error.empty()) return error;
  }
  if (options.frames.tracks) {
    consumers = {trackedOutputs(options, records, runStart, run, annotated, feed)};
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
std::string batchSources(const LorvexOptions& options, std::vector<BatchSource>& sources,
                         std::vector<BatchSource>& all) {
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

// What makes a video's files what they are: this lorvex, its model and the
// options that shape them, as each video's completion record keeps it.
std::string batchShape(const LorvexOptions& options, const TrainedRecognizer& recognizer) {
  return sha256Hex(lorvexVersion() + "\n" + sha256Hex(modelText(recognizer)) + "\n" + options.batch.shapingOptions);
}

// `recognizer`: the one the files are made with, whose digest the completion
// records keep; none where only the files' names are wanted.
BatchSettings batchSettings(const LorvexOptions& options, const TrainedRecognizer* recognizer = nullptr) {
  BatchSettings settings;
  settings.outDir = options.batch.outDir;
  settings.recordsEnding = recordsEnding(options.output.format);
  settings.sheetEnding = options.output.sheet;
  settings.annotateEnding = options.output.annotate;
  settings.timelineEnding = options.output.timeline;
  settings.reportEnding = options.output.report;
  settings.replace = options.force;
  settings.sourceLines = options.output.format == OutputFormat::text;
  if (!settings.outDir.empty() && recognizer) settings.shape = batchShape(options, *recognizer);
  return settings;
}

// One video's tracked consumers in a batch: its tracks start afresh, its
// records carry their source, its timeline, report and pictures go to `results`.
FrameConsumer batchTrackedOutputs(const LorvexOptions& options, const std::string& name, std::FILE* out,
                                         std::chrono::steady_clock::time_point videoStart, const VideoResults& results,
                                         const RunNaming& run, std::shared_ptr<AnnotatedOutput> annotated,
                                         const GalleryFeed& feed) {
  RecordTag tagged = [name](const nlohmann::ordered_json& record) { return withSource(record, name); };
  AppearanceConsumer lines = options.output.format == OutputFormat::jsonl ? trackedJsonLines(out, videoStart, tagged)
                             : options.output.format == OutputFormat::csv ? framesOnly(csvLines(out, true))
                                                                   : framesOnly(designedTextLines(out));
  return followAppearanceFiles(options, lines, results, run, annotated, feed);
}

// One video's consumers in a batch: its records, with their source, and the
// pictures its results ask for.
std::string batchConsumers(const LorvexOptions& options, const std::string& name, std::FILE* out,
                                  const VideoResults& results, const FrameSource& source, ProgressReport& progress,
                                  const RunNaming& run, const GalleryFeed& feed, std::vector<FrameConsumer>& consumers) {
  std::chrono::steady_clock::time_point videoStart = std::chrono::steady_clock::now();
  std::shared_ptr<AnnotatedOutput> annotated;
  if (!results.annotate.empty()) {
    annotated = std::make_shared<AnnotatedOutput>();
    std::string error = annotated->open(results.annotate, source.frameSize(), source.framesPerSecond(),
                                        options.force || results.replace);
    if (!error.empty()) return error;
  }
  if (options.frames.tracks) {
    consumers = {batchTrackedOutputs(options, name, out, videoStart, results, run, annotated, feed)};
  } else {
    consumers = {options.output.format == OutputFormat::jsonl ? sourceJsonLines(out, name, videoStart)
                 : options.output.format == OutputFormat::csv ? csvLines(out)
                                                       : designedTextLines(out)};
    if (annotated) consumers.push_back(annotatedFrames(annotated));
    if (!results.sheet.empty()) consumers.push_back(contactSheet(results.sheet, options.force || results.replace));
  }
  if (progress.on()) consumers.push_back(frameProgress(progress, source.frameCount()));
  return "";
}

// The run's detector, found and checked: "" with `maker` set, or the error line.
std::string runDetector(const LorvexOptions& options, const RunNaming& run, DetectorMaker& maker) {
  PreparedDetector prepared = run.detector->prepare(detectorFileOf(options.detection, *run.detector));
  if (!prepared.make) return "Error: " + loadFailure(*run.detector, prepared);
  maker = prepared.make;
  return "";
}

// Each video of the batch with the one trained model; each video's
// appearances into the run's gallery, when there is one.
int runVideos(const LorvexOptions& options, const std::vector<BatchSource>& sources, const RunNaming& naming,
              const RunGallery& gallery, std::FILE* records, ProgressReport& progress) {
  DetectorMaker maker;
  std::string error = runDetector(options, naming, maker);
  if (!error.empty()) return fail(error, stderr);
  const BatchSettings settings = [&] {
    BatchSettings batch = batchSettings(options, &*naming.recognizer);
    if (gallery.gallery && !options.batch.outDir.empty()) {
      std::shared_ptr<Gallery> kept = gallery.gallery;
      batch.alsoComplete = [kept](const BatchSource& source) {
        return kept->refresh().empty() && kept->video(source.source) != nullptr;
      };
    }
    return batch;
  }();
  VideoRun run = [&](const BatchSource& batchSource, std::FILE* out, const VideoResults& results) -> std::string {
    FrameSource source;
    if (!source.openVideo(batchSource.source)) {
      return source.refusal.empty() ? "Error: unable to open " + source.description : source.refusal;
    }
    // The report asked for, also when one of an earlier run is kept.
    const std::string report = settings.reportEnding.empty() || options.batch.outDir.empty()
                                   ? ""
                                   : (batchSource.name.empty() ? resultName(batchSource.source) : batchSource.name) +
                                         settings.reportEnding;
    const GalleryFeed feed = galleryFeed(gallery, batchSource.source, report);
    std::vector<FrameConsumer> consumers;
    std::string error =
        batchConsumers(options, batchSource.source, out, results, source, progress, naming, feed, consumers);
    if (!error.empty()) return error;
    ReadingNow reading(batchSource.source);
    return runFrameLoop(source, *naming.route, naming.naming, maker, frameWorkers(options, source, *naming.detector),
                        consumers, options.frames.searchWidth, options.frames.detectEvery, !results.annotate.empty());
  };
  return runBatch(sources, settings, records ? records : stdout, run, stderr);
}

// A known person named as the outputs show a stranger's id would be taken for one.
std::string checkNamesBesideStrangers(const TrainedRecognizer& recognizer) {
  for (const std::string& name : namedPeople(recognizer)) {
    if (name.size() > 9 && name.rfind("stranger-", 0) == 0 && name.find_first_not_of("0123456789", 9) == std::string::npos) {
      return "Error: the model knows a person named \"" + name + "\", which is how --strangers shows a stranger's "
             "id; give them another name";
    }
  }
  return "";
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
  if ((options.frames.fastVote || options.frames.fullVote) && !route.honours.fastVote) {
    std::fprintf(stderr, "%s\n",
                 printableText(std::string("Error: ") + (options.frames.fastVote ? "--fast-vote" : "--full-vote") +
                               " is not used by " + options.training.model + ", a model of --features " + route.name +
                               " (lorvex --help lists the options)")
                     .c_str());
    return 2;
  }
  for (const auto& [asked, option] : {std::make_pair(options.frames.strangers, "--strangers"),
                                      std::make_pair(!options.index.find.empty(), "--find")}) {
    if (!asked || route.looks) continue;
    std::fprintf(stderr, "%s\n",
                 printableText(std::string("Error: ") + option + " tells people apart by how their faces look, which " +
                               "--features " + route.name + " does not (its projection is made to tell its known " +
                               "people apart, not strangers); give a model of --features embedding (lorvex --help " +
                               "lists the options)")
                     .c_str());
    return 2;
  }
  if (options.frames.strangers) error = checkNamesBesideStrangers(recognizer);
  if (!error.empty()) return fail(error, errors);
  run.recognizer = &recognizer;
  run.route = recognizer.route.get();
  run.naming.cutting = cutting;
  // The bounded vote gives the same names and votes from fewer machines, so any
  // option asks for it; the designed run asks every machine, as designed.
  run.naming.fastVote = options.frames.fastVote ||
                        (options.optionsGiven && !options.frames.fullVote && route.honours.fastVote);
  run.naming.evidence = options.frames.nameByTrack || asksForGallery(options);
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

std::string galleryPathIn(const std::string& dir) {
  return dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + kGalleryFile;
}

// No result file of the batch may take the gallery's name.
std::string checkGalleryName(const LorvexOptions& options, const std::vector<BatchSource>& all) {
  const std::string gallery = galleryPathIn(options.batch.outDir);
  const BatchSettings settings = batchSettings(options);
  for (const BatchSource& source : all) {
    VideoResults files = resultsOf(settings, source.name.empty() ? resultName(source.source) : source.name);
    for (const std::string* file : {&files.records, &files.sheet, &files.annotate, &files.timeline, &files.report}) {
      if (*file == gallery) {
        return "Error: " + source.origin + ": a result file of " + source.source + " would be " + gallery +
               ", the result folder's gallery; give it another name (--names-below, or other endings)";
      }
    }
  }
  return "";
}

// The run's gallery, when one is asked: in the batch's result folder (made
// now), else in memory; the photo of --find made a look before any video.
std::string openRunGallery(const LorvexOptions& options, const RunNaming& run, const std::vector<BatchSource>& all,
                           RunGallery& gallery) {
  if (!asksForGallery(options)) return "";
  gallery.strangers = options.frames.strangers;
  gallery.gallery = std::make_shared<Gallery>(galleryHeaderOf(*run.route, run.recognizer->settings, run.detector->name));
  std::string error;
  if (options.batch.batch && !options.batch.outDir.empty()) {
    error = checkGalleryName(options, all);
    if (error.empty()) error = makeResultFolder(options.batch.outDir);
    if (error.empty()) error = gallery.gallery->open(galleryPathIn(options.batch.outDir));
  }
  if (error.empty() && !options.index.find.empty()) {
    error = lookOfPhoto(options.index.find, gallery.gallery->header(), detectorFileOf(options.detection, *run.detector),
                        gallery.photoLook);
  }
  return error;
}

std::string parentFolder(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// After the run: the index of the videos named (`sources`, in the batch's
// order; every video of the gallery when empty), and the appearances found.
std::string writeGalleryOutputs(const LorvexOptions& options, const Gallery& gallery,
                                const std::vector<std::string>& sources, const cv::Mat& photoLook, std::FILE* out) {
  if (!options.index.index.empty()) {
    const std::string reportsIn = options.batch.outDir.empty() ? "" : options.batch.outDir;
    std::vector<IndexRow> rows = indexRows(gallery, sources, reportsIn, parentFolder(options.index.index));
    std::string error = writeIndex(options.index.index, rows, options.force);
    if (!error.empty()) return error;
    const long long videos = static_cast<long long>(sources.empty() ? gallery.videos().size() : sources.size());
    std::fprintf(stderr, "%s: %s of %s\n", printableText(options.index.index).c_str(),
                 countText(static_cast<long long>(rows.size()), "appearance", "appearances").c_str(),
                 countText(videos, "video", "videos").c_str());
  }
  if (options.index.find.empty()) return "";
  std::vector<FoundAppearance> found = findLook(gallery, photoLook, options.index.findWithin, sources);
  const std::string text = options.output.format == OutputFormat::jsonl ? foundJsonLines(found)
                           : options.output.format == OutputFormat::csv ? foundCsv(found)
                                                                        : foundText(found);
  std::string error = writeOutput(out, text);
  if (error.empty()) error = flushOutput(out);
  std::fprintf(stderr, "--find %s: %s within %.2f\n", printableText(options.index.find).c_str(),
               countText(static_cast<long long>(found.size()), "appearance", "appearances").c_str(),
               options.index.findWithin);
  return error;
}

// --index and --find of a result folder alone: its gallery read, no video named.
int runGalleryOnly(const LorvexOptions& options, std::FILE* out) {
  std::unique_ptr<Gallery> gallery;
  std::string error = Gallery::read(galleryPathIn(options.batch.outDir), gallery);
  cv::Mat look;
  if (error.empty() && !options.index.find.empty()) {
    const DetectorEntry* detector = findFaceDetector(gallery->header().detector);
    error = lookOfPhoto(options.index.find, gallery->header(),
                        detector ? detectorFileOf(options.detection, *detector) : "", look);
  }
  if (error.empty()) error = writeGalleryOutputs(options, *gallery, {}, look, out);
  return error.empty() ? 0 : fail(error, stderr);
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
  if (error.empty() && !options.index.index.empty() && nameIsTaken(options.index.index) &&
      (!options.force || isDirectoryName(options.index.index))) {
    error = isDirectoryName(options.index.index) ? "Error: " + options.index.index + " exists already; lorvex writes "
                                                   "only under names that are free"
                                                 : replaceableNameLine(options.index.index);
  }
  if (!error.empty()) return fail(error, errors);
  if (options.index.galleryOnly) return runGalleryOnly(options, records ? records : stdout);
  std::vector<BatchSource> sources, all;
  if (options.batch.batch) error = batchSources(options, sources, all);
  std::vector<std::string> photos;
  if (error.empty() && !options.frames.images.empty()) error = listPhotos(options.frames.images, photos, stderr);
  if (!error.empty()) return fail(error, errors);
  TrainedRecognizer recognizer;
  error = trainedRecognizer(options.training, progress, recognizer);
  if (!error.empty()) return fail(error, errors);
  RunNaming run;
  int prepared = prepareRun(options, recognizer, run);
  if (prepared != 0 || options.trainOnly) return prepared;
  RunGallery gallery;
  error = openRunGallery(options, run, all, gallery);
  if (!error.empty()) return fail(error, errors);
  // With --find, standard output holds what it found; the records go only to a result folder.
  OwnedFile discarded;
  std::FILE* faceRecords = records;
  if (!options.index.find.empty() && options.batch.outDir.empty()) {
    discarded.reset(std::fopen("/dev/null", "w"));
    if (!discarded) return fail("Error: cannot open /dev/null for the records --find leaves out", errors);
    faceRecords = discarded.get();
  }
  if (options.batch.batch) {
    int status = runVideos(options, sources, run, gallery, faceRecords, progress);
    if (!gallery.gallery) return status;
    std::vector<std::string> named;
    for (const BatchSource& source : all) named.push_back(source.source);
    error = gallery.gallery->refresh();
    if (error.empty()) error = writeGalleryOutputs(options, *gallery.gallery, named, gallery.photoLook, records);
    return error.empty() ? status : fail(error, errors);
  }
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

  const std::string named = options.frames.camera >= 0 ? source.description : options.frames.video;
  const GalleryFeed feed = galleryFeed(gallery, named, options.output.report);
  std::vector<FrameConsumer> consumers;
  error = frameConsumers(options, faceRecords, runStart, progress, source, run, feed, consumers);
  // What was seen goes into the sheet, timeline and report at SIGINT or SIGTERM
  // too (a --camera run has no other end).
  if (!options.output.sheet.empty() || !options.output.timeline.empty() || !options.output.report.empty()) {
    source.stopWhen(cutShortBySignal);
    int none = 0;
    finishOnSignal().compare_exchange_strong(none, 1);
  }
  if (error.empty()) {
    ReadingNow reading(source.description);
    error = runFrameLoop(source, *run.route, run.naming, maker, frameWorkers(options, source, *run.detector),
                         consumers, options.frames.searchWidth, options.frames.detectEvery,
                         !options.output.annotate.empty());
  }
  // A run cut short by a signal leaves the gallery as it was: its video is not done.
  if (error.empty() && gallery.gallery && source.stopNote().empty()) {
    error = writeGalleryOutputs(options, *gallery.gallery, {named}, gallery.photoLook, records);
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
    if (commandLine.options.output.format != OutputFormat::text || !commandLine.options.frames.images.empty() ||
        !commandLine.options.index.find.empty()) {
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
  finishOnSignal() = 2;
  awaitEndBySignal();
  return status;
}
