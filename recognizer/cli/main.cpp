// lorvex: learns the people of a labelled list of 40 x 40 face images and names
// the faces it finds in a video. Without arguments it runs on the inputs fixed
// when it was built; lorvex --help lists the options.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/cascade_lookup.hpp"
#include "common/last_resort.hpp"
#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/naming/descriptor_route.hpp"
#include "recognizer/naming/embedding_route.hpp"
#include "recognizer/naming/face_descriptor.hpp"
#include "recognizer/naming/face_naming_rules.hpp"
#include "recognizer/naming/relit_faces.hpp"
#include "recognizer/video/frame_loop.hpp"
#include "recognizer/video/frame_source.hpp"
#include "recognizer/output/checked_output.hpp"
#include "recognizer/output/csv_output.hpp"
#include "recognizer/output/jsonl_output.hpp"
#include "recognizer/output/appearance_records.hpp"
#include "recognizer/output/report.hpp"
#include "recognizer/output/timeline.hpp"
#include "recognizer/video/appearances.hpp"
#include "common/library_log.hpp"
#include "recognizer/cli/interrupted_run.hpp"
#include "recognizer/cli/lorvex_options.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "recognizer/model_file/stored_text.hpp"
#include "recognizer/output/picture_output.hpp"
#include "common/progress.hpp"
#include "recognizer/output/record_stream.hpp"
#include "recognizer/output/text_output.hpp"
#include "recognizer/video/frame_memory.hpp"
#include "recognizer/training/trained_recognizer.hpp"
#include "recognizer/training/training.hpp"
#include "recognizer/core/training_list.hpp"
#include "recognizer/training/faces_needed.hpp"
#include "recognizer/training/kept_list_images.hpp"
#include "recognizer/training/photo_folder.hpp"
#include "recognizer/batch/batch_run.hpp"
#include "recognizer/batch/video_list.hpp"

std::string cascadeName = "haarcascade_frontalface_alt.xml";

// Error lines show the outside text they quote (paths, list lines) escaped;
// with any option they go to standard error (errorsOut), and once standard
// output has failed there too.
static int fail(const std::string& message, std::FILE* out = nullptr) {
  std::fprintf(out ? out : errorStream(), "%s\n", printableText(message).c_str());
  return 1;
}

// nullptr: the designed stream, decided when the line is printed (errorStream).
static std::FILE* errorsOut(const LorvexOptions& options) { return options.optionsGiven ? stderr : nullptr; }

// A list image larger than a face is most likely a photo: the error says what takes photos.
static TrainingImageCheck withPhotoFolderHint(TrainingImageCheck check) {
  return [check](const cv::Mat& image) {
    std::string refused = check(image);
    if (refused.empty() || (image.cols <= kCropSize && image.rows <= kCropSize)) return refused;
    return refused + "; for photos of any size give --training a folder, one folder per person";
  };
}

// With any option, labels are refused on their line before training: control
// bytes (lorvex prints its labels), and, when the model is to be saved, a label
// too long for the model file. The designed run keeps its designed list reading.
static TrainingLabelCheck lorvexLabelCheck(const LorvexOptions& options) {
  if (!options.optionsGiven) return {};
  bool saved = !options.saveModel.empty();
  return [saved](const std::string& label) {
    std::string refused = labelWithoutControlBytes()(label);
    if (!refused.empty() || !saved) return refused;
    std::size_t stored = storedText(label).size();
    if (stored <= kLongestStoredText) return std::string();
    return "is too long to save: " + std::to_string(label.size()) + " bytes, " + std::to_string(stored) +
           " in the model file (a byte outside printable ASCII and UTF-8 letters takes 3), at most " +
           std::to_string(kLongestStoredText);
  };
}

// --features embedding: the training faces as the network takes them, each
// with its label (the people are those of the training set, in its order).
struct EmbeddingFaces {
  std::vector<std::string> labels;
  std::vector<cv::Mat> faces;  // 150 x 150 RGB
  bool fromCrops = false;
  std::string designedUntrained;  // why the set is too small for the designed route; "" when it trains
};

// Opening the lists, then reading the training list: "" with the set filled,
// or the error line.
static std::string readTrainingSet(const LorvexOptions& options, ImageSet& trainingSet,
                                   EmbeddingFaces* embeddingFaces = nullptr) {
  std::ifstream labeledFacesFile(options.trainingList);
  std::ifstream labeledTestFile;
  if (!options.testList.empty()) labeledTestFile.open(options.testList);
  if (!labeledFacesFile.is_open()) return "Error: unable to open " + options.trainingList + " ";
  if (!options.testList.empty() && !labeledTestFile.is_open()) return "Error: unable to open " + options.testList + " ";
  TrainingImageCheck check = exactImageSize(cv::Size(kCropSize, kCropSize), "the size of the crops lorvex names");
  if (options.optionsGiven) check = withPhotoFolderHint(check);
  TrainingLabelCheck labelCheck = lorvexLabelCheck(options);
  KeptListImages kept;
  if (embeddingFaces) keepListImages(kept, check, labelCheck);
  std::string error = readTrainingList(labeledFacesFile, options.trainingList, trainingSet, check, nullptr, labelCheck);
  if (embeddingFaces) {
    embeddingFaces->fromCrops = true;
    embeddingFaces->labels = kept.labels;
    for (const cv::Mat& crop : kept.images) embeddingFaces->faces.push_back(cutEmbeddingFaceOfCrop(crop));
  }
  if (error.empty() && !embeddingFaces) error = checkSetLimits(trainingSet);  // else readAnyTrainingSet's
  return error;
}

// The files the run is to write must not exist yet; found before any work.
static std::string checkOutputsAreNew(const LorvexOptions& options) {
  for (const std::string* path :
       {&options.saveModel, &options.annotate, &options.sheet, &options.timeline, &options.report}) {
    if (path->empty() || (path == &options.annotate && writesPictureDirectory(*path))) continue;
    if (options.batch && path != &options.saveModel) continue;  // endings of each video's files
    if (options.force && !isDirectoryName(*path)) continue;
    if (nameIsTaken(*path)) return "Error: " + *path + " exists already; lorvex writes only under names that are free";
  }
  if (!options.saveCrops.empty() && nameIsTaken(options.saveCrops)) {
    return "Error: " + options.saveCrops + " exists already; the training faces are written only into a new folder";
  }
  return "";
}

// The people a label colour stands for: the model's, in its order.
static std::vector<std::string> modelPeople(const TrainedRecognizer& recognizer) {
  if (recognizer.descriptorRoute) return recognizer.descriptorRoute->labels;
  if (!recognizer.svmClassifier && recognizer.embeddingRoute) return recognizer.embeddingRoute->labels;
  return recognizer.svmClassifier ? recognizer.svmClassifier->labels : std::vector<std::string>();
}

// The appearances of one video to its lines or records and to the timeline,
// report and sheet `files` names (none where ""), and to the annotated video.
static FrameConsumer followAppearanceFiles(const LorvexOptions& options, AppearanceConsumer lines,
                                           const VideoResults& files, const TrainedRecognizer& recognizer,
                                           const FaceNamingRules& rules, std::shared_ptr<AnnotatedOutput> annotated) {
  std::vector<AppearanceConsumer> outputs = {lines};
  if (!files.timeline.empty()) outputs.push_back(timelineFile(files.timeline, options.force));
  if (!files.report.empty()) outputs.push_back(htmlReport(files.report, reportPeople(recognizer), options.force));
  if (annotated) outputs.push_back(annotatedAppearances(annotated, modelPeople(recognizer)));
  if (!files.sheet.empty()) {
    auto sheet = std::make_shared<ContactSheet>(
        kSheetCropsPerPerson, options.sheetByAppearance ? SheetRows::byAppearance : SheetRows::byName);
    outputs.push_back(appearanceSheet(sheet, files.sheet, options.force));
  }
  AppearanceSettings settings{options.trackSettings, options.nameByTrack, annotated != nullptr};
  return followAppearances(settings, recognizer, rules, outputs);
}

// With tracks, the lines or records, the timeline, the report and the pictures
// follow the appearances, and see the names they give.
static FrameConsumer trackedOutputs(const LorvexOptions& options, std::FILE* records,
                                    std::chrono::steady_clock::time_point runStart,
                                    const TrainedRecognizer& recognizer, const FaceNamingRules& rules,
                                    std::shared_ptr<AnnotatedOutput> annotated) {
  AppearanceConsumer lines = !records ? framesOnly(designedTextLines(stdout))
                            : options.format == OutputFormat::csv ? framesOnly(csvLines(records, true))
                                                                  : trackedJsonLines(records, runStart);
  VideoResults files{"", options.sheet, "", options.timeline, options.report};
  return followAppearanceFiles(options, lines, files, recognizer, rules, annotated);
}

// The frames' results go to the designed text lines, or to the JSON records
// when `records` is given; to the pictures asked for; progress, when on,
// counts them.
static std::string frameConsumers(const LorvexOptions& options, std::FILE* records,
                                  std::chrono::steady_clock::time_point runStart, ProgressReport& progress,
                                  const FrameSource& source, const TrainedRecognizer& recognizer,
                                  const FaceNamingRules& rules, std::vector<FrameConsumer>& consumers) {
  std::shared_ptr<AnnotatedOutput> annotated;
  if (!options.annotate.empty()) {
    annotated = std::make_shared<AnnotatedOutput>();
    std::string error = annotated->open(options.annotate, source.frameSize(), source.framesPerSecond(), options.force);
    if (!error.empty()) return error;
  }
  if (options.tracks) {
    consumers = {trackedOutputs(options, records, runStart, recognizer, rules, annotated)};
  } else {
    consumers = {!records                               ? designedTextLines(stdout)
                 : options.format == OutputFormat::csv ? csvLines(records)
                                                       : jsonLines(records, runStart)};
    if (annotated) consumers.push_back(annotatedFrames(annotated));
    if (!options.sheet.empty()) consumers.push_back(contactSheet(options.sheet, options.force));
  }
  if (progress.on()) consumers.push_back(frameProgress(progress, source.frameCount()));
  return "";
}

// A folder of photos (or a harvest folder): every person's faces found and cut,
// each person's counts on standard error, the faces saved when asked. The set's
// limits are checked with the faces per person (checkFacesPerPerson).
static std::string readPhotoSet(const LorvexOptions& options, FaceCut cut, const LandmarkAligner* aligner,
                                ImageSet& trainingSet, std::vector<PersonFaces>& people,
                                EmbeddingFaces* embeddingFaces = nullptr) {
  cv::CascadeClassifier cascade;
  std::string cascadeFile = cascadePath(options.cascade);
  if (!loadCascade(cascade, cascadeFile)) return "Error: unable to load face cascade " + cascadeFile;
  PhotoFolder folder;
  std::string error = readPhotoFolder(options.trainingList, cascade, cut, folder, stderr, options.resize, aligner,
                                      options.align);
  if (!error.empty()) return error;
  for (const PersonPhotos& person : folder.people) {
    std::fprintf(stderr, "%s\n", personPhotosLine(person).c_str());
    people.push_back({person.label, person.used});
  }
  if (!options.saveCrops.empty()) error = saveFaceCrops(options.saveCrops, folder);
  if (!error.empty()) return error;
  addPhotoFaces(folder, trainingSet);
  for (const PhotoFace& face : embeddingFaces ? folder.faces : std::vector<PhotoFace>()) {
    embeddingFaces->labels.push_back(face.label);
    embeddingFaces->faces.push_back(face.embeddingFace);
  }
  if (trainingSet.nSamples == 0) return "Error: " + options.trainingList + ": no face found in any photo";
  return "";
}

// With any option: each person with too few faces on a line of standard error,
// and the run stops unless --allow-untrained; then the set's own limits.
static std::string checkFacesPerPerson(const LorvexOptions& options, const std::vector<PersonFaces>& people,
                                       const ImageSet& trainingSet) {
  std::vector<std::string> tooFew = tooFewFacesLines(people);
  for (const std::string& line : tooFew) std::fprintf(stderr, "%s\n", line.c_str());
  std::string error = checkSetLimits(trainingSet);
  // One face a person (one harvest of group photos gives that) can never train:
  // say what to give, as --allow-untrained cannot help there.
  if (!error.empty() && trainingSet.nClasses >= 2 && trainingSet.nSamples < 2 * trainingSet.nClasses - 1) {
    error += "; give each person 2 faces or more (10 or more to train every pairwise machine)";
  }
  if (error.empty() && !tooFew.empty() && !options.allowUntrained) {
    error = "Error: " + std::to_string(tooFew.size()) + (tooFew.size() == 1 ? " person has" : " people have") +
            " too few faces to train every pairwise machine (give more, or --allow-untrained)";
  }
  return error;
}

// Why the designed route cannot train on the set of `people` (fewer than 2c - 1
// faces, or a person with one face, whose machines cannot train), "" when it
// can or when the set fails on its own limits (fewer than 2 people).
static std::string designedRouteUnfit(const ImageSet& trainingSet, const std::vector<PersonFaces>& people) {
  const int c = trainingSet.nClasses, n = trainingSet.nSamples;
  if (c < 2) return "";
  if (n < 2 * c - 1) {
    return "it needs at least 2c - 1 = " + std::to_string(2 * c - 1) + " faces for " + std::to_string(c) +
           " people, found " + std::to_string(n);
  }
  int alone = 0;
  std::string first;
  for (const PersonFaces& person : people) {
    if (person.faces >= 2) continue;
    if (alone++ == 0) first = person.label;
  }
  if (alone == 0) return "";
  return (alone == 1 ? printableText(first) + " has" : std::to_string(alone) + " people have") +
         " one face, and the pairwise machines need 2 or more of each person";
}

// The training set of a list (the designed reading) or of a folder of photos,
// checked; `cut` is how its faces were, and the video's faces will be, cut.
static std::string readAnyTrainingSet(const LorvexOptions& options, ImageSet& trainingSet, FaceCut& cut,
                                      const LandmarkAligner* aligner = nullptr,
                                      EmbeddingFaces* embeddingFaces = nullptr) {
  const bool photos = isPhotoFolder(options.trainingList);
  if (!options.saveCrops.empty() && !photos) {
    return "Error: --save-crops needs --training with a folder of photos, found " + options.trainingList;
  }
  cut = options.cutGiven ? options.cut : photos ? FaceCut::clean : FaceCut::marked;
  std::vector<PersonFaces> people;
  std::string error = photos ? readPhotoSet(options, cut, aligner, trainingSet, people, embeddingFaces)
                             : readTrainingSet(options, trainingSet, embeddingFaces);
  if (!error.empty() || !options.optionsGiven) return error;
  if (!photos) people = peopleOf(trainingSet);
  // --features embedding names from one face a person: a set too small for the
  // designed route trains the embedding route alone.
  if (embeddingFaces) embeddingFaces->designedUntrained = designedRouteUnfit(trainingSet, people);
  if (embeddingFaces && !embeddingFaces->designedUntrained.empty()) return "";
  return checkFacesPerPerson(options, people, trainingSet);
}

// The embedding route's stranger threshold: --reject T, off, auto (the route's
// own, or none when its training faces gave none, said on standard error), and
// without --reject the fixed default.
static void storeEmbeddingRejection(RecognizerSettings& settings, const LorvexOptions& options,
                                    const EmbeddingRoute& route) {
  const RejectionSetting& given = options.reject.setting;
  double threshold = !options.rejectGiven ? kEmbeddingThreshold : options.reject.automatic ? route.autoThreshold
                     : given.off                                  ? -1
                                                                  : given.threshold;
  if (options.reject.automatic && threshold < 0) {
    std::fprintf(stderr, "--reject auto: no person has two training faces; the fixed %.2f is used\n",
                 kEmbeddingThreshold);
    threshold = kEmbeddingThreshold;
  } else if (options.reject.automatic) {
    std::fprintf(stderr, "stranger rule %s: auto threshold %.4g\n", kEmbeddingRejection, threshold);
  }
  const bool off = !(threshold >= 0);
  settings.rejectionRule = off ? "off" : kEmbeddingRejection;
  settings.rejectionThreshold = off ? 0 : threshold;
}

// --features lbp-hog: the descriptor route over the same (cleaned) faces, which
// names every face; --reject is its own rule, auto its calibrated threshold.
// `unlit`: with --augment-light, the faces before cleaning, relit and then
// cleaned as the rest.
static std::string trainDescriptorRouteOf(const LorvexOptions& options, TrainedRecognizer& recognizer,
                                          const ImageSet* unlit) {
  if (recognizer.faceSize != cv::Size(kDescriptorSide, kDescriptorSide)) {
    return "Error: --features lbp-hog needs 40x40 faces";
  }
  const ImageSet described = unlit ? relitTrainingSet(*unlit, recognizer.faceSize, options.lighting) : ImageSet("none");
  auto route = std::make_shared<DescriptorRoute>(
      trainCalibratedDescriptorRoute(describeFaces(unlit ? described : *recognizer.trainingSet, unlit != nullptr)));
  recognizer.settings.features = featuresName(options.features);
  const RejectionSetting& given = options.reject.setting;
  storeDescriptorRejection(recognizer.settings, options.reject.automatic ? route->threshold
                                                : given.off                 ? -1
                                                                            : given.threshold);
  recognizer.descriptorRoute = std::move(route);
  return "";
}

// --align landmarks: the aligner, loaded once for the training photos and the
// video; the faces must come from photos, where the eyes can be found.
static std::string alignerForTraining(const LorvexOptions& options, std::shared_ptr<const LandmarkAligner>& aligner) {
  if (options.align == FaceAlign::none) return "";
  if (!isPhotoFolder(options.trainingList)) {
    return "Error: --align " + std::string(faceAlignName(options.align)) + " aligns faces cut from photos: give " +
           "--training a folder of photos, one folder per person (" + options.trainingList + " is a list of crops)";
  }
  return loadLandmarkAligner(aligner);
}

// --features embedding: every training face through the network, each person
// the mean of theirs; --reject T its threshold, auto the one found from the
// training faces, and without --reject the fixed default.
static std::string trainEmbeddingRouteOf(const LorvexOptions& options, const EmbeddingFaces& kept,
                                         TrainedRecognizer& recognizer) {
  std::shared_ptr<const EmbeddingWeights> weights;
  std::string sha;
  std::string error = loadEmbeddingWeights("", weights, sha);
  if (!error.empty()) return "Error: --features embedding: " + error;
  if (kept.fromCrops) {
    std::fprintf(stderr, "--features embedding: trained on 40x40 crops brought up to the network's 150x150; "
                         "strangers are refused less well so than from photos (--training DIR)\n");
  }
  std::vector<int> personOf;
  std::vector<std::string> people;  // in class order, as the designed route's labels
  for (const ImageClass& imageClass : recognizer.trainingSet->imageClasses) people.push_back(imageClass.className);
  for (const std::string& label : kept.labels) {
    personOf.push_back(static_cast<int>(std::find(people.begin(), people.end(), label) - people.begin()));
  }
  FaceEmbedder embedder(*weights);
  auto route = std::make_shared<EmbeddingRoute>(
      trainEmbeddingRoute(people, embedFaceRows(embedder, kept.faces), personOf, sha));
  route->fromCrops = kept.fromCrops;
  recognizer.settings.features = featuresName(options.features);
  storeEmbeddingRejection(recognizer.settings, options, *route);
  recognizer.embeddingRoute = std::move(route);
  return "";
}

// A set too small for the designed route, with --features embedding: said on
// standard error, and the embedding route trained alone; the model keeps the
// faces (for the report) but no projection or machines.
static std::string trainEmbeddingRouteAlone(const LorvexOptions& options, std::unique_ptr<ImageSet> trainingSet,
                                            FaceCut cut, const EmbeddingFaces& kept, TrainedRecognizer& recognizer) {
  std::fprintf(stderr, "--features embedding: the designed route is left untrained (%s); the embedding route names "
                       "alone\n", kept.designedUntrained.c_str());
  recognizer = TrainedRecognizer();
  recognizer.trainingSet = std::move(trainingSet);
  recognizer.settings.lighting = lightingName(options.lighting);
  recognizer.settings.cut = faceCutName(cut);
  recognizer.settings.resize = faceResizeName(options.resize);
  recognizer.settings.designedRoute = "untrained";
  return trainEmbeddingRouteOf(options, kept, recognizer);
}

// The set average (of the cleaned faces), then training; with any option, why
// each "error" line. The lighting, the cut and the stranger rule go into the
// settings.
static std::string trainFromList(const LorvexOptions& options, ProgressReport& progress,
                                 TrainedRecognizer& recognizer) {
  auto trainingSet = std::make_unique<ImageSet>("training");
  FaceCut cut = FaceCut::marked;
  std::shared_ptr<const LandmarkAligner> aligner;
  EmbeddingFaces embeddingFaces;
  const bool embedding = options.features == Features::embedding;
  std::string error = alignerForTraining(options, aligner);
  if (error.empty()) {
    error = readAnyTrainingSet(options, *trainingSet, cut, aligner.get(), embedding ? &embeddingFaces : nullptr);
  }
  if (!error.empty()) return error;
  if (!embeddingFaces.designedUntrained.empty()) {
    return trainEmbeddingRouteAlone(options, std::move(trainingSet), cut, embeddingFaces, recognizer);
  }
  std::unique_ptr<ImageSet> unlit;
  if (options.augmentLight) unlit = std::make_unique<ImageSet>(*trainingSet);
  applyLighting(*trainingSet, cv::Size(kCropSize, kCropSize), options.lighting);
  trainingSet->computeSetAverage();
  recognizer = trainRecognizer(std::move(trainingSet), progress, kDesignedNNThreshold, options.threads);
  if (options.optionsGiven) explainTrainingFailures(stderr, *recognizer.svmClassifier);
  recognizer.settings.lighting = lightingName(options.lighting);
  recognizer.settings.cut = faceCutName(cut);
  recognizer.settings.resize = faceResizeName(options.resize);
  recognizer.settings.align = faceAlignName(options.align);
  recognizer.aligner = aligner;
  if (options.augmentLight) recognizer.settings.augmentLight = "on";
  if (options.features == Features::lbpHog) return trainDescriptorRouteOf(options, recognizer, unlit.get());
  if (embedding) return trainEmbeddingRouteOf(options, embeddingFaces, recognizer);
  RejectionSetting rejection = options.reject.setting;
  if (options.reject.automatic) {
    rejection = calibrateRejection(*recognizer.trainingSet, rejection.rule);
    std::fprintf(stderr, "stranger rule %s: auto threshold %.4g (keeps %.0f %% of the held-out training faces)\n",
                 rejectionRuleName(rejection.rule), rejection.threshold, kAutoKeep * 100);
  }
  storeRejection(recognizer.settings, rejection);
  return "";
}

// --reject given with --model replaces the model's own rule: off, or the model's
// rule (the default rule when it has none) at the threshold given; auto keeps the
// threshold the model was calibrated with, which only training can find.
static std::string rejectionOfLoadedModel(const LorvexOptions& options, TrainedRecognizer& recognizer) {
  if (!options.rejectGiven) return "";
  RecognizerSettings& settings = recognizer.settings;
  if (recognizer.embeddingRoute) {
    storeEmbeddingRejection(settings, options, *recognizer.embeddingRoute);
    return "";
  }
  if (recognizer.descriptorRoute) {
    const RejectionSetting& given = options.reject.setting;
    storeDescriptorRejection(settings, options.reject.automatic ? recognizer.descriptorRoute->threshold
                                       : given.off                 ? -1
                                                                   : given.threshold);
    return "";
  }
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
                                            : loadModel(options.model, recognizer, options.threads);
  if (error.empty() && !options.model.empty()) error = rejectionOfLoadedModel(options, recognizer);
  if (error.empty() && !options.saveModel.empty()) {
    error = saveModel(options.saveModel, recognizer, options.threads, options.force);
  }
  return error;
}

// The workers asked for, fewer when large frames would not fit the frame memory
// (said on standard error); the answers are the same with any count.
static int frameWorkers(const LorvexOptions& options, const FrameSource& source) {
  int asked = workerCount(options.threads);
  cv::Size frameSize = source.frameSize();
  int width = searchWidthFor(options.searchWidth, frameSize.width);
  cv::Size searchSize = width > 0 ? cv::Size(width, frameSize.height * width / frameSize.width) : frameSize;
  long long budget = options.frameMemoryMB > 0 ? options.frameMemoryMB << 20 : defaultFrameMemoryBytes();
  int given = workersWithinFrameMemory(asked, frameSize, searchSize, budget);
  if (given < asked) std::fprintf(stderr, "%s\n", fewerWorkersLine(asked, given, frameSize, budget).c_str());
  return given;
}

// The batch's videos: those of --video, then of --videos (the designed video
// when neither is given), checked for repeats, then the shard's.
static std::string batchSources(const LorvexOptions& options, std::vector<BatchSource>& sources) {
  std::vector<BatchSource> all;
  for (const std::string& video : options.videos) all.push_back({video, "--video"});
  if (!options.videoList.empty()) {
    std::string error = readVideoList(options.videoList, all);
    if (!error.empty()) return error;
  }
  if (options.videos.empty() && options.videoList.empty()) all.push_back({options.video, "the built-in video"});
  std::string error = findRepeatedSource(all);
  if (!error.empty()) return error;
  sources = sourcesOfShard(all, options.shard);
  if (options.shard.count > 1) {
    std::fprintf(stderr, "shard %d/%d: %zu of the %zu videos\n", options.shard.index, options.shard.count,
                 sources.size(), all.size());
  }
  return "";
}

static BatchSettings batchSettings(const LorvexOptions& options) {
  BatchSettings settings;
  settings.outDir = options.outDir;
  settings.recordsEnding = options.format == OutputFormat::jsonl ? ".jsonl"
                           : options.format == OutputFormat::csv ? ".csv"
                                                                 : ".txt";
  settings.sheetEnding = options.sheet;
  settings.annotateEnding = options.annotate;
  settings.timelineEnding = options.timeline;
  settings.reportEnding = options.report;
  settings.replace = options.force;
  settings.sourceLines = options.format == OutputFormat::text;
  return settings;
}

// One video's tracked consumers in a batch: its tracks start afresh, its
// records carry their source, its timeline, report and pictures go to `results`.
static FrameConsumer batchTrackedOutputs(const LorvexOptions& options, const std::string& name, std::FILE* out,
                                         std::chrono::steady_clock::time_point videoStart, const VideoResults& results,
                                         const TrainedRecognizer& recognizer, const FaceNamingRules& rules,
                                         std::shared_ptr<AnnotatedOutput> annotated) {
  RecordTag tagged = [name](const nlohmann::ordered_json& record) { return withSource(record, name); };
  AppearanceConsumer lines = options.format == OutputFormat::jsonl ? trackedJsonLines(out, videoStart, tagged)
                             : options.format == OutputFormat::csv ? framesOnly(csvLines(out, true))
                                                                   : framesOnly(designedTextLines(out));
  return followAppearanceFiles(options, lines, results, recognizer, rules, annotated);
}

// One video's consumers in a batch: its records, with their source, and the
// pictures its results ask for.
static std::string batchConsumers(const LorvexOptions& options, const std::string& name, std::FILE* out,
                                  const VideoResults& results, const FrameSource& source, ProgressReport& progress,
                                  const TrainedRecognizer& recognizer, const FaceNamingRules& rules,
                                  std::vector<FrameConsumer>& consumers) {
  std::chrono::steady_clock::time_point videoStart = std::chrono::steady_clock::now();
  std::shared_ptr<AnnotatedOutput> annotated;
  if (!results.annotate.empty()) {
    annotated = std::make_shared<AnnotatedOutput>();
    std::string error = annotated->open(results.annotate, source.frameSize(), source.framesPerSecond(), options.force);
    if (!error.empty()) return error;
  }
  if (options.tracks) {
    consumers = {batchTrackedOutputs(options, name, out, videoStart, results, recognizer, rules, annotated)};
  } else {
    consumers = {options.format == OutputFormat::jsonl ? sourceJsonLines(out, name, videoStart)
                 : options.format == OutputFormat::csv ? csvLines(out)
                                                       : designedTextLines(out)};
    if (annotated) consumers.push_back(annotatedFrames(annotated));
    if (!results.sheet.empty()) consumers.push_back(contactSheet(results.sheet, options.force));
  }
  if (progress.on()) consumers.push_back(frameProgress(progress, source.frameCount()));
  return "";
}

// Each video of the batch with the one trained model.
static int runVideos(const LorvexOptions& options, const std::vector<BatchSource>& sources,
                     const TrainedRecognizer& recognizer, const FaceNamingRules& rules, std::FILE* records,
                     ProgressReport& progress) {
  cv::CascadeClassifier cascade;
  std::string cascadeFile = cascadePath(options.cascade);
  if (!loadCascade(cascade, cascadeFile)) return fail("Error: unable to load face cascade " + cascadeFile, stderr);
  VideoRun run = [&](const BatchSource& batchSource, std::FILE* out, const VideoResults& results) -> std::string {
    FrameSource source;
    if (!source.openVideo(batchSource.source)) return "Error: unable to open " + source.description;
    std::vector<FrameConsumer> consumers;
    std::string error = batchConsumers(options, batchSource.source, out, results, source, progress, recognizer, rules,
                                       consumers);
    if (!error.empty()) return error;
    return runFrameLoop(source, recognizer, rules, cascadeFile, frameWorkers(options, source), consumers,
                        options.searchWidth);
  };
  return runBatch(sources, batchSettings(options), records ? records : stdout, run, stderr);
}

static int runLorvex(const LorvexOptions& options, std::FILE* records, std::chrono::steady_clock::time_point runStart) {
  ProgressReport progress(options.progress ? stderr : nullptr, isatty(STDERR_FILENO) == 1);
  std::FILE* errors = errorsOut(options);
  std::string error = checkOutputsAreNew(options);
  if (!error.empty()) return fail(error, errors);
  std::vector<BatchSource> sources;
  if (options.batch) error = batchSources(options, sources);
  if (!error.empty()) return fail(error, errors);
  TrainedRecognizer recognizer;
  error = trainedRecognizer(options, progress, recognizer);
  if (!error.empty()) return fail(error, errors);
  FaceNamingRules rules;
  error = faceNamingRules(recognizer, rules);
  if (!error.empty()) {
    return fail("Error: " + (options.model.empty() ? std::string("lorvex") : options.model) + ": " + error, errors);
  }
  if (options.fastVote) rules.vote = VoteSearch::bounded;
  if (options.batch) return runVideos(options, sources, recognizer, rules, records, progress);

  // The video and the cascade are opened only once training is complete.
  FrameSource source;
  if (options.optionsGiven && !options.videoGiven) {
    std::fprintf(stderr, "reading the video %s (--video or --camera reads another)\n", printableText(options.video).c_str());
  }
  bool opened = options.camera >= 0 ? source.openCamera(options.camera) : source.openVideo(options.video);
  if (!opened) return fail("Error: unable to open " + source.description, errors);
  // Loaded here for the run's own error line; every frame worker loads a copy of its own.
  cv::CascadeClassifier cascade;
  std::string cascadeFile = cascadePath(options.cascade);
  if (!loadCascade(cascade, cascadeFile)) return fail("Error: unable to load face cascade " + cascadeFile, errors);

  std::vector<FrameConsumer> consumers;
  error = frameConsumers(options, records, runStart, progress, source, recognizer, rules, consumers);
  if (error.empty()) {
    error = runFrameLoop(source, recognizer, rules, cascadeFile, frameWorkers(options, source), consumers,
                         options.searchWidth);
  }
  if (!error.empty()) return fail(error, errors);
  return 0;
}

// Standard output is flushed before the exit, whose leak check, in a sanitizer
// build, may end the process without flushing; a write to it that failed ends
// the run with status 1. A run that a signal ended, even as it was done (a
// SIGPIPE of that last flush too), ends by that signal.
int main(int argc, char** argv) {
  int status = runWithLastResort("lorvex", [&] {
    std::chrono::steady_clock::time_point runStart = std::chrono::steady_clock::now();
    LorvexOptions designed = designedOptions(LORVEX_DATA_DIR, cascadeName);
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
    OwnedFile records;
    if (commandLine.options.format != OutputFormat::text) {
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
