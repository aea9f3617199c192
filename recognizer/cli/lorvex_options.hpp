// lorvex's command line: one plain options struct whose defaults are the inputs
// fixed at build time, and the one parse that fills it. Nothing below main reads
// argv; a run without arguments is the designed run because these defaults are
// the designed inputs.
//
// Ensures: a usage error is one line, found before any work; `--training` and
// `--model` drop the test list (it only had to open); progress is on with `--progress`,
// and by default when standard error is a terminal and any argument was given
// (`--progress=false` turns it off there).
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/command_line.hpp"
#include "common/detectors/detectors.hpp"
#include "recognizer/batch/video_list.hpp"
#include "recognizer/faces/face_cut.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/naming/reject_request.hpp"
#include "recognizer/output/annotated_video.hpp"
#include "recognizer/routes/routes.hpp"
#include "recognizer/video/scaled_search.hpp"
#include "recognizer/video/tracks.hpp"

enum class OutputFormat { text, jsonl, csv };

struct LorvexOptions {
  std::string trainingList;  // "label path" per line
  std::string testList;      // must open before training; "" when none is needed
  std::string video;         // anything cv::VideoCapture opens by name
  int camera = -1;           // >= 0: this capture device instead of `video`
  std::string cascade;       // a bare name is looked up as cascade_lookup.hpp says
  std::string model;         // a saved model, loaded instead of training
  std::string saveModel;     // where to save the trained model
  std::string annotate;      // the annotated video, or a directory (OUT/) of PNG frames
  std::string sheet;         // the contact sheet (PNG)
  Lighting lighting = Lighting::none;  // cleaning of every training face and crop
  RejectRequest reject;                // not given: the route's own default (a model's own rule)
  int threads = 1;                     // workers for training and frames; 0: one per core
  SearchWidth searchWidth;             // full: the designed search of the whole frame
  long long frameMemoryMB = 0;         // 0: half of the machine's memory
  OutputFormat format = OutputFormat::text;
  bool progress = false;      // training and frame progress on standard error
  bool optionsGiven = false;  // any argument: the tool layer may explain more on standard error
  bool fastVote = false;      // the bounded vote: the same names and votes from fewer machines
  FaceCut cut = FaceCut::marked;  // how faces are cut, when cutGiven
  bool cutGiven = false;          // else clean for a folder of photos, marked for a list
  std::string saveCrops;          // where to write the training faces cut from photos
  bool allowUntrained = false;    // train although some people have too few faces
  bool force = false;             // an existing output is replaced (atomically)
  bool videoGiven = false;        // --video or --camera was given
  bool tracks = false;        // faces followed across frames into appearances
  TrackSettings trackSettings;
  bool nameByTrack = false;   // each face carries its appearance's pooled name
  bool sheetByAppearance = false;  // the sheet's rows: one per appearance instead of per name
  std::string timeline;       // the per-appearance CSV
  std::string report;         // the HTML report
  std::vector<std::string> videos;  // every --video, in order; several make a batch
  std::string videoList;            // --videos LIST: one source a line
  std::string outDir;               // each video's result files, named after it
  VideoShard shard;                 // every N-th source of the batch, from the K-th
  bool batch = false;  // --video twice, --videos, --out-dir or --shard: the batch run
  const RouteEntry* route = &designedNamingRoute();  // the naming route (--features)
  std::string detector = "haar";          // the face detector, by its registry name
  bool detectorGiven = false;
  bool cascadeGiven = false;              // --cascade was given
  FaceResize resize = FaceResize::cubic;  // how every face is brought to 40 x 40
  FaceAlign align = FaceAlign::none;      // landmarks: every face aligned by its eyes
  bool augmentLight = false;  // lbp-hog: relit copies of every training face train the route too
};

// The designed inputs: the two lists and the video in the data directory, the
// cascade by its bare name.
inline LorvexOptions designedOptions(const std::string& dataDir, const std::string& cascadeName) {
  LorvexOptions options;
  options.trainingList = dataDir + "/trainingSet_5subjects_5samples.txt";
  options.testList = dataDir + "/testImages3.txt";
  options.video = dataDir + "/test3.MOV";
  options.cascade = cascadeName;
  return options;
}

inline std::string trackIouText() {
  char text[16];
  std::snprintf(text, sizeof text, "%g", kDefaultTrackIou);
  return text;
}

inline std::string lorvexUsage(const LorvexOptions& defaults) {
  return "Usage: lorvex [OPTIONS]\n"
         "Learns the people of a training list of 40x40 face images, then names every face it\n"
         "finds in a video. Without options it runs on the inputs fixed when it was built:\n"
         "  training list  " + defaults.trainingList + "\n"
         "  test list      " + defaults.testList + " (only opened)\n"
         "  video          " + defaults.video + "\n"
         "  face cascade   " + defaults.cascade + ", from the working directory, else the\n"
         "                 installed copy\n"
         "Options:\n"
         "  --training LIST      training list, \"label path\" per line (no test list is needed then)\n"
         "  --training DIR       a folder of photos instead: one folder per person, named for them;\n"
         "                       each photo's largest face is found and cut as a video face is\n"
         "                       (a harvest folder holding its manifest.csv: its crops as they are)\n"
         "  --cut marked|clean   cut faces after their marker circle is drawn (marked), or before\n"
         "                       (clean); default clean with a folder of photos, else marked\n"
         "                       (a saved model keeps its own)\n"
         "  --save-crops DIR     write the faces cut from the training photos into DIR (new)\n"
         "  --allow-untrained    train although some people have too few faces for their machines\n"
         "  --video SOURCE       a video file, an image sequence such as frames/%04d.png, or a\n"
         "                       stream address\n"
         "  --camera INDEX       read capture device INDEX instead of a video\n"
         "  --cascade FILE       face cascade\n"
         "  --model FILE         name faces with a saved model instead of training\n"
         "  --save-model FILE    save the trained model to FILE (.yml, .yaml, .xml, .json; .gz compresses)\n"
         "  --lighting none|clahe|tan-triggs\n"
         "                       clean the light of every training face and crop first\n"
         "                       (default none; a saved model keeps its own)\n"
         "  --reject auto|off|T  answer \"none\" for a face too far from every known person:\n"
         "                       auto calibrates the distance from the training faces alone,\n"
         "                       T gives it (default off; a saved model keeps its own)\n"
         "  --threads N          train, load a model and search frames on N workers (0: one\n"
         "                       per core; default 1); every N gives the same output; more\n"
         "                       than 4 per core are capped there\n"
         "  --search-width full|auto|W\n"
         "                       search faces on frames brought down to width W, then mark\n"
         "                       and cut them from the full frame (auto: frames wider than 960\n"
         "                       at the larger of 960 and a third of their width; default full)\n"
         "  --frame-memory MB    with several workers, use fewer when large frames and their\n"
         "                       searches would not fit MB (default half of the memory)\n"
         "  --annotate OUT       write the video with each face's circle and name (OUT.avi, .mkv,\n"
         "                       .mp4, .m4v, .mov), or one PNG per frame with faces into OUT/\n"
         "  --sheet OUT.png      write a contact sheet: per name, its count and some of its faces\n"
         "                       with their times in the video\n"
         "  --format text|jsonl  text (the default): the lines below; jsonl: one JSON object per\n"
         "                       face and a closing summary on standard output, every other line\n"
         "                       on standard error\n"
         "  --format csv         a header line, then frame,timeMs,x,y,width,height,name,score per\n"
         "                       face on standard output, every other line on standard error\n"
         "  --tracks             follow faces across frames: every face gets a track, one track\n"
         "                       per appearance of a person (with jsonl: \"track\" per face and an\n"
         "                       \"appearance\" record when a track ends)\n"
         "  --track-iou X        least overlap (intersection over union, 0 to 1) of a face with\n"
         "                       the track's last face to continue it (default " + trackIouText() + ")\n"
         "  --track-gap N        frames a face may be missing before its track ends (default " +
         std::to_string(kDefaultTrackGap) + ")\n"
         "  --name-by face|track face (the default): each face's own name; track: one name per\n"
         "                       appearance from the pooled evidence of all its faces, the face's\n"
         "                       own as \"faceName\"; a name is final when its track ends, so the\n"
         "                       lines of an open track come then (or at the end of the run)\n"
         "  --timeline OUT.csv   write one row per appearance: name,start,end,duration,faces,score\n"
         "  --report OUT.html    write a self-contained page: timeline per person, each appearance's\n"
         "                       faces, each person's training faces beside the faces named so\n"
         "  --min-track-faces N  a track of fewer than N faces is no appearance: its faces keep\n"
         "                       their own names, it gets no appearance record, timeline row,\n"
         "                       report bar or sheet row (default 1: every track is one)\n"
         "  --sheet-by name|appearance  the sheet's rows: per name (the default) or per appearance\n"
         "                       (--track-*, --min-track-faces, --name-by track, --sheet-by appearance,\n"
         "                       --timeline and --report turn --tracks on; with --tracks, --annotate\n"
         "                       gives each person one label colour and --format csv a track column)\n"
         "  --progress           training and frame progress on standard error (the default when\n"
         "                       standard error is a terminal and any option is given)\n"
         "  --fast-vote          find each face's vote asking only the machines that can still\n"
         "                       change it: the same names and votes, far faster with many people\n"
         "  --force              replace an existing model, sheet, annotated video, timeline or\n"
         "                       report (atomically)\n"
         "  --video SOURCE ...   (given more than once) name the faces of every video in turn\n"
         "  --videos LIST        the videos of a list, one source a line, after those of --video\n"
         "  --out-dir DIR        each video's records in DIR/NAME.jsonl (or .txt), NAME the source\n"
         "                       with / and % as %2F and %25; --sheet and --annotate give the\n"
         "                       ending of its sheet and video there (--sheet .png: DIR/NAME.png),\n"
         "                       as --timeline and --report do with --tracks (tracks afresh\n"
         "                       each video); a video whose files are all there is skipped\n"
         "  --shard K/N          only every N-th video of the batch, from the K-th (0 <= K < N)\n"
         "  --resize cubic|area  bring every face found to 40 x 40 bicubically (cubic, the\n"
         "                       default) or by pixel area (a saved model keeps its own)\n"
         "  --features pixels|lbp-hog|embedding\n"
         "                       pixels (the default): the designed route; lbp-hog: name each face\n"
         "                       by the nearest person in a projection of its LBP and HOG\n"
         "                       descriptor, --reject then comparing the nearest person's distance\n"
         "                       with the second's (a saved model keeps its own); embedding: by the\n"
         "                       nearest person mean of the face network's 128 numbers (weights from\n"
         "                       bash scripts/setup.sh), a face farther than 0.40 (--reject T, auto,\n"
         "                       off) answered \"none\"\n"
         "  --align none|landmarks|landmarks-tight\n"
         "                       none (the default): faces as the detector boxes them; landmarks:\n"
         "                       every face turned and scaled so that its eyes (found by dlib's\n"
         "                       landmarks) sit at fixed points of the crop, landmarks-tight the\n"
         "                       same framed 1.25 times larger; needs --training with a folder of\n"
         "                       photos (a saved model keeps its own)\n"
         "  --augment-light      with --features lbp-hog: train it on relit copies of every\n"
         "                       training face too (shaded from each side, brighter, darker)\n"
         "  --help               print this text\n"
         "  --version            print the version\n"
         "Text output: the set average, \"error\" per pairwise machine that could not be trained,\n"
         "then per frame \"done detecting.\" and per face \"Detected: NAME\" and an empty line.\n"
         "Files are written only under names that are free: an existing FILE or OUT is an error\n"
         "unless --force is given.\n"
         "Exit status: 0 done, 1 a failure of the run, 2 a usage error.\n";
}

inline std::string lorvexVersion() { return std::string("lorvex ") + LORVEX_VERSION + "\n"; }

struct LorvexCommandLine {
  enum class Action { run, help, version, usageError };
  Action action = Action::run;
  std::string error;  // the usage error line, without newline
  LorvexOptions options;
  std::string warning;  // a line for standard error before the run (a capped --threads), or ""
};

// Whether `path` ends in `ending`, in any case.
inline bool endsWithCaseless(const std::string& path, const std::string& ending) {
  if (path.size() < ending.size()) return false;
  for (std::size_t i = 0; i < ending.size(); i++) {
    char c = path[path.size() - ending.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != ending[i]) return false;
  }
  return true;
}

// The kinds of file the outputs are written as, known from their names before
// any work: the sheet a PNG image, the annotated video by a video ending (or a
// directory of PNG frames).
inline std::string checkOutputEndings(const LorvexOptions& options) {
  if (!options.sheet.empty() && !endsWithCaseless(options.sheet, ".png")) {
    return "Error: --sheet writes a PNG image, its name must end in .png, found \"" + options.sheet + "\"";
  }
  std::string ending;
  if (!options.annotate.empty() && !writesPictureDirectory(options.annotate) &&
      videoCodecFor(options.annotate, ending) == 0) {
    return "Error: --annotate writes a video ending in .avi, .mkv, .mp4, .m4v or .mov, or PNG frames into a "
           "directory OUT/, found \"" + options.annotate + "\"";
  }
  return "";
}

// Checks what CLI11 cannot know: pairs that exclude each other, and the values.
inline std::string checkLorvexValues(const CLI::App& app, const std::string& camera, const std::string& format,
                                     const std::string& lighting, const std::string& reject,
                                     const std::string& threads, const std::string& searchWidth,
                                     const std::string& frameMemory, LorvexOptions& options) {
  if (app.count("--threads")) {
    std::string error = parseThreadsValue(threads, options.threads);
    if (!error.empty()) return error;
  }
  if (app.count("--search-width")) {
    std::string error = parseSearchWidth(searchWidth, options.searchWidth);
    if (!error.empty()) return error;
  }
  if (app.count("--frame-memory")) {
    int megabytes = 0;
    if (!parseWholeNumber(frameMemory, 64, megabytes)) {
      return "Error: --frame-memory expects megabytes (at least 64), found \"" + frameMemory + "\"";
    }
    options.frameMemoryMB = megabytes;
  }
  if (app.count("--video") && app.count("--camera")) return "Error: --video and --camera cannot be used together";
  if (app.count("--model") && app.count("--training")) return "Error: --model and --training cannot be used together";
  if (app.count("--model") && app.count("--lighting")) {
    return "Error: --model and --lighting cannot be used together (a model keeps the lighting it was trained with)";
  }
  if (app.count("--lighting") && !parseLighting(lighting, options.lighting)) {
    return "Error: --lighting expects none, clahe or tan-triggs, found \"" + lighting + "\"";
  }
  if (app.count("--reject")) {
    std::string error = parseRejectRequest(reject, options.reject);
    if (!error.empty()) return error;
  }
  if (app.count("--camera") && !parseWholeNumber(camera, 0, options.camera)) {
    return "Error: --camera expects a device number (0, 1, ...), found \"" + camera + "\"";
  }
  if (app.count("--save-model") && !isModelFileName(options.saveModel)) {
    return "Error: --save-model expects a name ending in .yml, .yaml, .xml or .json (each may add .gz), found \"" +
           options.saveModel + "\"";
  }
  if (app.count("--format")) {
    if (format != "text" && format != "jsonl" && format != "csv") {
      return "Error: --format expects text, jsonl or csv, found \"" + format + "\"";
    }
    options.format = format == "jsonl" ? OutputFormat::jsonl : format == "csv" ? OutputFormat::csv : OutputFormat::text;
  }
  return checkOutputEndings(options);
}

// The options of training from photos and of the cut.
inline std::string checkCutValues(const CLI::App& app, const std::string& cut, LorvexOptions& options) {
  if (app.count("--model") && app.count("--cut")) {
    return "Error: --model and --cut cannot be used together (a model keeps the cut it was trained with)";
  }
  if (app.count("--model") && app.count("--save-crops")) return "Error: --model and --save-crops cannot be used together";
  if (app.count("--cut") && !parseFaceCut(cut, options.cut)) {
    return "Error: --cut expects marked or clean, found \"" + cut + "\"";
  }
  options.cutGiven = app.count("--cut") > 0;
  options.videoGiven = app.count("--video") || app.count("--camera");
  return "";
}

// The tracking options; any of them turns tracking on.
inline std::string checkTrackValues(const CLI::App& app, const std::string& trackIou, const std::string& trackGap,
                                    const std::string& nameBy, const std::string& sheetBy, LorvexOptions& options) {
  if (app.count("--sheet-by")) {
    if (sheetBy != "name" && sheetBy != "appearance") {
      return "Error: --sheet-by expects name or appearance, found \"" + sheetBy + "\"";
    }
    if (options.sheet.empty()) return "Error: --sheet-by needs --sheet";
    options.sheetByAppearance = sheetBy == "appearance";
  }
  if (app.count("--track-iou")) {
    char* end = nullptr;
    double iou = std::strtod(trackIou.c_str(), &end);
    if (trackIou.empty() || *end != '\0' || !(iou > 0 && iou <= 1)) {
      return "Error: --track-iou expects a number above 0 and at most 1, found \"" + trackIou + "\"";
    }
    options.trackSettings.minIou = iou;
  }
  if (app.count("--track-gap") && !parseWholeNumber(trackGap, 0, options.trackSettings.gap)) {
    return "Error: --track-gap expects a number of frames (0, 1, ...), found \"" + trackGap + "\"";
  }
  if (app.count("--name-by")) {
    if (nameBy != "face" && nameBy != "track") {
      return "Error: --name-by expects face or track, found \"" + nameBy + "\"";
    }
    options.nameByTrack = nameBy == "track";
  }
  options.tracks = options.tracks || options.nameByTrack || options.sheetByAppearance || !options.timeline.empty() ||
                   !options.report.empty() ||
                   app.count("--track-iou") || app.count("--track-gap");
  return "";
}

// --min-track-faces N: a whole number from 1; it turns tracking on.
inline std::string checkMinTrackFaces(const CLI::App& app, const std::string& text, LorvexOptions& options) {
  if (!app.count("--min-track-faces")) return "";
  if (!parseWholeNumber(text, 1, options.trackSettings.minFaces)) {
    return "Error: --min-track-faces expects a number of faces (1, 2, ...), found \"" + text + "\"";
  }
  options.tracks = true;
  return "";
}

// The batch options: a shard, and what a batch cannot take (a camera; a
// picture of several videos without a folder to give each its own).
inline std::string checkBatchValues(const CLI::App& app, const std::string& shard, LorvexOptions& options) {
  if (app.count("--shard")) {
    std::string error = parseVideoShard(shard, options.shard);
    if (!error.empty()) return error;
  }
  options.batch = options.videos.size() > 1 || app.count("--videos") || app.count("--out-dir") || app.count("--shard");
  if (!options.batch) return "";
  if (app.count("--camera")) return "Error: --camera cannot be used with several videos, --videos, --out-dir or --shard";
  if (options.tracks && options.outDir.empty()) {
    return "Error: the tracking options of a batch need --out-dir, where each video gets its own records, timeline "
           "and report";
  }
  if (options.format == OutputFormat::csv && options.outDir.empty()) {
    return "Error: --format csv of a batch needs --out-dir, where each video gets its own CSV file";
  }
  if (options.outDir.empty() && (!options.sheet.empty() || !options.annotate.empty())) {
    return "Error: --sheet and --annotate of a batch need --out-dir, where each video gets its own";
  }
  if (!options.annotate.empty() && writesPictureDirectory(options.annotate)) {
    return "Error: with --out-dir, --annotate gives the ending of each video's annotated video (.avi, .mkv, .mp4, "
           ".m4v or .mov), found \"" + options.annotate + "\"";
  }
  return "";
}

// --features: a route of the registry, and not with --model (which keeps its
// own); the shared options it does not use are refused, naming it.
inline std::string checkFeaturesValue(const CLI::App& app, const std::string& features, LorvexOptions& options) {
  if (app.count("--features")) {
    if (app.count("--model")) {
      return "Error: --model and --features cannot be used together (a model keeps the features it was trained with)";
    }
    options.route = findNamingRoute(features);
    if (!options.route) {
      return "Error: --features expects " + joinedNames(namingRouteNamesWhere(), " or ") + ", found \"" + features +
             "\"";
    }
  }
  const RouteEntry& route = *options.route;
  auto honouring = [](bool RouteHonours::*option) {
    return joinedNames(namingRouteNamesWhere([option](const RouteEntry& e) { return e.honours.*option; }), " or ");
  };
  if (app.count("--lighting") && !route.honours.lighting) {
    return "Error: --lighting is not used by --features " + route.name + "; give it with --features " +
           honouring(&RouteHonours::lighting);
  }
  if (options.fastVote && !route.honours.fastVote && !app.count("--model")) {
    return "Error: --fast-vote is not used by --features " + route.name + "; give it with --features " +
           honouring(&RouteHonours::fastVote);
  }
  return "";
}

// --detector: a detector of the registry, and not with --model (which keeps
// the one that cut its faces).
inline std::string checkDetectorValue(const CLI::App& app, LorvexOptions& options) {
  if (!app.count("--detector")) return "";
  if (app.count("--model")) {
    return "Error: --model and --detector cannot be used together (a model keeps the detector it was trained with)";
  }
  const DetectorEntry* detector = findFaceDetector(options.detector);
  if (!detector) return "Error: --detector expects " + faceDetectorNames() + ", found \"" + options.detector + "\"";
  if (app.count("--cascade") && detector->fileOption != "--cascade") {
    return "Error: --cascade names a face cascade, which --detector " + options.detector + " does not read";
  }
  options.detectorGiven = true;
  return "";
}

// --resize: one of the two, and not with --model (which keeps its own).
inline std::string checkResizeValue(const CLI::App& app, const std::string& resize, LorvexOptions& options) {
  if (!app.count("--resize")) return "";
  if (app.count("--model")) {
    return "Error: --model and --resize cannot be used together (a model keeps the resize it was trained with)";
  }
  if (!parseFaceResize(resize, options.resize)) return "Error: --resize expects cubic or area, found \"" + resize + "\"";
  return "";
}

// --align: one of the three, not with --model (which keeps its own), and with
// faces cut from photos: marked crops would carry the circle into the warp.
inline std::string checkAlignValue(const CLI::App& app, const std::string& align, LorvexOptions& options) {
  if (!app.count("--align")) return "";
  if (app.count("--model")) {
    return "Error: --model and --align cannot be used together (a model keeps the alignment it was trained with)";
  }
  if (!parseFaceAlign(align, options.align)) {
    return "Error: --align expects none, landmarks or landmarks-tight, found \"" + align + "\"";
  }
  if (options.align != FaceAlign::none && options.cutGiven && options.cut == FaceCut::marked) {
    return "Error: --align " + align + " and --cut marked cannot be used together (aligned faces are cut before "
           "their circle is drawn)";
  }
  return "";
}

// `args`: the arguments after the program name.
inline LorvexCommandLine parseLorvexArguments(const std::vector<std::string>& args, const LorvexOptions& defaults,
                                              bool stderrIsTerminal) {
  LorvexCommandLine commandLine;
  LorvexOptions& options = commandLine.options = defaults;
  CLI::App app("lorvex");
  app.set_help_flag();
  takeLastOfRepeatedOptions(app);
  std::string camera, format, lighting, reject, threads, searchWidth, frameMemory, cut, shard;
  bool help = false, version = false;
  app.add_option("--training", options.trainingList);
  app.add_option("--video", options.videos)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--videos", options.videoList);
  app.add_option("--out-dir", options.outDir);
  app.add_option("--shard", shard);
  app.add_option("--camera", camera);
  app.add_option("--cascade", options.cascade);
  app.add_option("--model", options.model);
  app.add_option("--save-model", options.saveModel);
  app.add_option("--lighting", lighting);
  app.add_option("--reject", reject);
  app.add_option("--threads", threads);
  app.add_option("--search-width", searchWidth);
  app.add_option("--frame-memory", frameMemory);
  app.add_option("--annotate", options.annotate);
  app.add_option("--sheet", options.sheet);
  app.add_option("--format", format);
  app.add_flag("--progress", options.progress);
  app.add_flag("--fast-vote", options.fastVote);
  app.add_option("--cut", cut);
  app.add_option("--save-crops", options.saveCrops);
  app.add_flag("--allow-untrained", options.allowUntrained);
  app.add_flag("--force", options.force);
  std::string trackIou, trackGap, nameBy, sheetBy;
  app.add_flag("--tracks", options.tracks);
  app.add_option("--track-iou", trackIou);
  app.add_option("--track-gap", trackGap);
  app.add_option("--name-by", nameBy);
  app.add_option("--timeline", options.timeline);
  app.add_option("--report", options.report);
  app.add_option("--sheet-by", sheetBy);
  std::string minTrackFaces;
  app.add_option("--min-track-faces", minTrackFaces);
  std::string features, resize;
  app.add_option("--features", features);
  app.add_option("--resize", resize);
  std::string align;
  app.add_option("--align", align);
  app.add_flag("--augment-light", options.augmentLight);
  app.add_option("--detector", options.detector);
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  std::string error = parseCommandLine(app, args);
  if (error.empty() && !help && !version) {
    error = checkLorvexValues(app, camera, format, lighting, reject, threads, searchWidth, frameMemory, options);
  }
  if (error.empty() && !help && !version) error = checkCutValues(app, cut, options);
  if (error.empty() && !help && !version) error = checkTrackValues(app, trackIou, trackGap, nameBy, sheetBy, options);
  if (error.empty() && !help && !version) error = checkMinTrackFaces(app, minTrackFaces, options);
  if (!options.videos.empty()) options.video = options.videos.back();
  if (error.empty() && !help && !version) error = checkBatchValues(app, shard, options);
  if (error.empty() && !help && !version) error = checkFeaturesValue(app, features, options);
  if (error.empty() && !help && !version) error = checkResizeValue(app, resize, options);
  if (error.empty() && !help && !version) error = checkAlignValue(app, align, options);
  if (error.empty() && !help && !version) error = checkDetectorValue(app, options);
  options.cascadeGiven = app.count("--cascade") > 0;
  if (error.empty() && !help && !version && options.augmentLight) {
    error = app.count("--model") ? "Error: --model and --augment-light cannot be used together (a model is trained "
                                   "already)"
            : !options.route->honours.augmentLight
                ? "Error: --augment-light needs --features " +
                      joinedNames(namingRouteNamesWhere([](const RouteEntry& e) { return e.honours.augmentLight; }),
                                  " or ") +
                      " (the relit copies train that route only)"
                : "";
  }
  if (!error.empty()) {
    commandLine.action = LorvexCommandLine::Action::usageError;
    commandLine.error = error + " (lorvex --help lists the options)";
    return commandLine;
  }
  commandLine.warning = capThreads(options.threads);
  if (help) commandLine.action = LorvexCommandLine::Action::help;
  if (version && !help) commandLine.action = LorvexCommandLine::Action::version;
  if (app.count("--training") || app.count("--model")) options.testList.clear();
  options.optionsGiven = !args.empty();
  if (options.optionsGiven && stderrIsTerminal && !app.count("--progress")) options.progress = true;
  return commandLine;
}
