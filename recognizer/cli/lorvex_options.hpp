// lorvex's command line: one plain options struct, made of the options each
// room defines (training, the detector, the frames, the outputs, a batch) with
// the program's own few, whose defaults are the inputs fixed at build time; and
// the one parse that fills it. Nothing below main reads argv; a run without
// arguments is the designed run because these defaults are the designed inputs.
// --help is composed from the rooms' own usage lines, in the order below.
//
// Ensures: a usage error is one line, found before any work; `--training` and
// `--model` drop the test list (it only had to open); progress is on with `--progress`,
// and by default when standard error is a terminal and any argument was given
// (`--progress=false` turns it off there).
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/command_line.hpp"
#include "common/detectors/detector_options.hpp"
#include "recognizer/batch/batch_options.hpp"
#include "recognizer/index/index_options.hpp"
#include "recognizer/naming/trained_recognizer.hpp"
#include "recognizer/output/output_options.hpp"
#include "recognizer/routes/routes.hpp"
#include "recognizer/training/training_options.hpp"
#include "recognizer/video/video_options.hpp"

struct LorvexOptions {
  TrainingRequest training;    // the lists, the model, the route and what trains it
  DetectorOptions detection;   // what finds the faces
  FrameOptions frames;         // the video, its search, its tracks
  OutputOptions output;        // the records and pictures written
  BatchOptions batch;          // many videos a run
  IndexOptions index;          // who appears where, and a photo's person found
  int threads = 1;             // workers for training and frames; 0: one per core
  bool progress = false;       // training and frame progress on standard error
  bool force = false;          // an existing output is replaced (atomically)
  bool optionsGiven = false;   // any argument: the tool layer may explain more on standard error
  bool trainOnly = false;      // --save-model without a video: train (or load), save and stop
};

// The designed inputs: the two lists and the video in the data directory, the
// cascade by its bare name.
inline LorvexOptions designedOptions(const std::string& dataDir, const std::string& cascadeName) {
  LorvexOptions options;
  options.training.trainingList = dataDir + "/trainingSet_5subjects_5samples.txt";
  options.training.testList = dataDir + "/testImages3.txt";
  options.frames.video = dataDir + "/test3.MOV";
  options.detection.cascade = cascadeName;
  return options;
}

// The program's own options.
inline const std::vector<OptionDoc>& lorvexOwnOptionDocs() {
  static const std::vector<OptionDoc> docs = {
      {"--threads", usageLines("--threads N", "train, load a model and search frames on N workers (0: one per "
                                              "core; default 1); every N gives the same output; more than 4 "
                                              "per core are capped there")},
      {"--progress", usageLines("--progress", "training and frame progress on standard error (the default when "
                                              "standard error is a terminal and any option is given; "
                                              "--progress=false turns it off)")},
      {"--force", usageLines("--force", "replace an existing model, sheet, annotated video, timeline or report "
                                        "(atomically), and the folder of --save-crops")},
      {"--help", usageLines("--help", "print this text (the manual: man lorvex)")},
      {"--version", usageLines("--version", "print the version")},
  };
  return docs;
}

// The usage's groups, by what a user wants done, and their options in order.
inline const std::vector<UsageGroup>& lorvexUsageGroups() {
  static const std::vector<UsageGroup> groups = {
      {"Input and people",
       {"--training", "--model", "--save-model", "--add-person", "--name-stranger", "--video", "--camera", "--images", "--cut", "--save-crops",
        "--allow-untrained", "--largest-face", "--recursive", "--cascade", "--detector"}},
      {"Naming route", {"--features", "--also-designed", "--weights", "--align", "--augment-light", "--small-copies", "--lighting", "--resize"}},
      {"Strangers", {"--reject", "--strangers"}},
      {"Appearances", {"--tracks", "--track-iou", "--track-gap", "--name-by", "--min-track-faces"}},
      {"Outputs",
       {"--format", "--format csv", "--annotate", "--sheet", "--sheet-by", "--timeline", "--report", "--force",
        "--progress"}},
      {"Batch and cluster", {"--video SOURCE ...", "--videos", "--out-dir", "--names-below", "--shard"}},
      {"Who appears where", {"--index", "--find", "--find-within"}},
      {"Speed", {"--threads", "--search-width", "--detect-every", "--frame-memory", "--fast-vote", "--full-vote"}},
      {"Help", {"--help", "--version"}},
  };
  return groups;
}

// The order of the usage's options.
inline std::vector<std::string> lorvexUsageOrder() { return usageKeys(lorvexUsageGroups()); }

inline std::vector<std::vector<OptionDoc>> lorvexOptionDocs() {
  return {trainingOptionDocs(), detectorOptionDocs(), frameOptionDocs(), outputOptionDocs(), batchOptionDocs(),
          indexOptionDocs(), lorvexOwnOptionDocs()};
}

// The designed run first: what lorvex does, and on what without options.
inline std::string lorvexUsage(const LorvexOptions& defaults) {
  return "Usage: lorvex [OPTIONS]\n"
         "Learns the people of a training list of 40x40 face images (a Fisherface\n"
         "projection, then one RBF support vector machine per ordered pair of people),\n"
         "then names every face the Haar cascade finds in a video by the pairwise vote.\n"
         "Without options it runs on the inputs fixed when it was built:\n"
         "  training list  " + defaults.training.trainingList + "\n"
         "  test list      " + defaults.training.testList + " (only opened)\n"
         "  video          " + defaults.frames.video + "\n"
         "  face cascade   " + defaults.detection.cascade + ", from the working directory,\n"
         "                 else the installed copy\n"
         "The options name your own people, choose the naming route, refuse strangers,\n"
         "follow appearances, write records and pictures, and run batches.\n" +
         composedGroupedHelp(lorvexOptionDocs(), lorvexUsageGroups()) +
         "\n"
         "Text output: the set average, \"error\" per pairwise machine that could not be\n"
         "trained, then per frame \"done detecting.\" and per face \"Detected: NAME\" and\n"
         "an empty line. Files are written only under names that are free: an existing\n"
         "FILE or OUT is an error unless --force is given.\n"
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

// With --model, the options whose setting a model keeps are refused, from the
// list of those settings.
inline std::string checkKeptByAModel(const CLI::App& app) {
  if (!app.count("--model")) return "";
  for (const KeptSetting& kept : settingsKeptByAModel()) {
    if (app.count(kept.option)) {
      return std::string("Error: --model and ") + kept.option + " cannot be used together (a model keeps the " +
             kept.words + " it was trained with)";
    }
  }
  return "";
}

// The shared options a trained route does not use; a loaded model's route is
// known only once it is read (lorvex_program.cpp says it then).
inline std::string checkRouteHonours(const CLI::App& app, const LorvexOptions& options) {
  const RouteEntry& route = options.training.route ? *options.training.route : designedNamingRoute();
  for (const auto& [given, option] : {std::pair{options.frames.fastVote, "--fast-vote"},
                                       std::pair{options.frames.fullVote, "--full-vote"}}) {
    if (given && !route.honours.fastVote && !app.count("--model")) {
      return std::string("Error: ") + option + " is not used by --features " + route.name + "; give it with --features " +
             routesHonouring(&RouteHonours::fastVote);
    }
  }
  return "";
}

// The outputs that follow appearances name them by track, from tracks of 3
// faces or more (a duplicate box seldom lasts that long), unless told otherwise:
// named face by face, one appearance of a known person came out as strangers.
inline bool asksForGallery(const LorvexOptions& options) {
  return options.frames.strangers || !options.index.index.empty() || !options.index.find.empty();
}

inline void appearanceDefaults(const CLI::App& app, LorvexOptions& options) {
  if (!outputsFollowAppearances(options.output) && !asksForGallery(options)) return;
  if (!app.count("--name-by")) options.frames.nameByTrack = true;
  if (!app.count("--min-track-faces")) options.frames.trackSettings.minFaces = kAppearanceMinFaces;
}

// A video of one's own is named with one's own people: without --training or
// --model lorvex would name the demo's. And --save-model without a video trains
// (or loads), saves and stops; the outputs of a video then have nothing to show.
inline std::string checkVideoAndPeople(const CLI::App& app, LorvexOptions& options) {
  const bool video = app.count("--video") || app.count("--camera") || app.count("--videos") || app.count("--images");
  if (video && !app.count("--training") && !app.count("--model")) {
    return std::string("Error: ") + (app.count("--images") ? "--images" : "--video") +
           " names the faces of the people lorvex learns: give --training (a list of 40x40 faces, "
           "or a folder of photos, one folder a person) or --model too";
  }
  options.trainOnly = app.count("--save-model") && !video && !options.batch.batch;
  if (!options.trainOnly) return "";
  for (const auto& [option, path] : {std::make_pair("--annotate", &options.output.annotate),
                                     std::make_pair("--sheet", &options.output.sheet),
                                     std::make_pair("--timeline", &options.output.timeline),
                                     std::make_pair("--report", &options.output.report)}) {
    if (!path->empty()) {
      return std::string("Error: ") + option + " writes what a video shows: give --video (or --camera) too, or "
             "leave it out to train and save only";
    }
  }
  return "";
}

// A run's files each under a name of its own: of two outputs named alike, the
// later would be refused (or, with --force, written over the earlier) once the
// whole video was run.
inline std::string checkOutputsApart(const LorvexOptions& options) {
  const std::pair<const char*, const std::string*> outputs[] = {{"--save-model", &options.training.saveModel},
                                                                {"--annotate", &options.output.annotate},
                                                                {"--sheet", &options.output.sheet},
                                                                {"--timeline", &options.output.timeline},
                                                                {"--report", &options.output.report}};
  auto same = [](const std::string& a, const std::string& b) {
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
  };
  for (std::size_t a = 0; a < std::size(outputs); a++) {
    for (std::size_t b = a + 1; b < std::size(outputs); b++) {
      if (outputs[a].second->empty() || outputs[b].second->empty() || !same(*outputs[a].second, *outputs[b].second)) continue;
      return std::string("Error: ") + outputs[a].first + " and " + outputs[b].first + " both name " +
             *outputs[b].second + "; give each its own file";
    }
  }
  return "";
}

// The options given that change what a video's files hold, sorted, each
// "--name=value" a line. Not: the model's and the lists' (a completion record
// keeps the model's digest), where the files go, how many threads, what is shown
// on the way; --sheet and --annotate only add files (--timeline and --report
// also turn tracks on, which changes the records).
inline std::string shapingOptions(const CLI::App& app) {
  static const std::set<std::string> kNotShaping = {
      "--threads", "--progress", "--force", "--help", "--version", "--video", "--videos", "--camera", "--out-dir",
      "--names-below", "--shard", "--frame-memory", "--model", "--training", "--save-model", "--save-crops",
      "--sheet", "--annotate"};
  std::vector<std::string> given;
  for (const CLI::Option* option : app.get_options()) {
    if (option->count() == 0 || kNotShaping.count(option->get_name())) continue;
    std::string line = option->get_name() + "=";
    for (const std::string& value : option->results()) line += value + "\x1f";
    given.push_back(line);
  }
  std::sort(given.begin(), given.end());
  std::string lines;
  for (const std::string& line : given) lines += line + "\n";
  return lines;
}

// --strangers, --find and --name-stranger need a route whose tracks have looks;
// --index and --find of a result folder alone name no video; --name-stranger
// reads the gallery of --out-dir, which names no video either unless videos
// are given.
inline std::string checkGalleryOptions(const CLI::App& app, LorvexOptions& options) {
  const bool videos = app.count("--video") || app.count("--videos") || app.count("--camera");
  const bool people = app.count("--training") || app.count("--model");
  const RouteEntry* route = options.training.route;
  for (const auto& [asked, option] : {std::make_pair(options.frames.strangers, "--strangers"),
                                      std::make_pair(!options.index.find.empty() && people, "--find")}) {
    if (asked && route && !route->looks) {
      return std::string("Error: ") + option + " tells people apart by how their faces look, which --features " +
             route->name + " does not (its projection is made to tell its known people apart, not strangers); " +
             "give --features embedding";
    }
  }
  if (!options.index.index.empty() && app.count("--shard")) {
    return "Error: --index of a sharded batch is written once every shard is done: lorvex --out-dir DIR --index "
           "OUT (without --training or --model) writes it from the folder's gallery";
  }
  options.index.galleryOnly = (!options.index.index.empty() || !options.index.find.empty()) &&
                              !options.batch.outDir.empty() && !people && !videos;
  if (options.index.galleryOnly) {
    for (const char* option : {"--strangers", "--annotate", "--sheet", "--timeline", "--report", "--shard",
                               "--save-model", "--tracks", "--names-below"}) {
      if (app.count(option)) {
        return std::string("Error: --index and --find of a result folder alone name no video, so ") + option +
               " has nothing to do; give --model and the videos too";
      }
    }
    options.batch.batch = false;
  }
  if (!options.training.nameStrangers.empty()) {
    if (options.batch.outDir.empty()) {
      return "Error: --name-stranger names a stranger of a result folder's gallery: give --out-dir DIR too";
    }
    options.training.galleryDir = options.batch.outDir;
    if (!videos && !app.count("--shard")) options.batch.batch = false;
  }
  return "";
}

// Photos are named one by one: the outputs of a video's frames and appearances,
// and a batch of videos, do not take them (the sheet and the report do).
inline std::string checkPhotoOptions(const CLI::App& app, const OutputOptions& output) {
  if (!app.count("--images")) return "";
  for (const char* option : {"--annotate", "--timeline", "--videos", "--out-dir", "--shard", "--names-below",
                             "--strangers", "--index", "--find"}) {
    if (app.count(option)) return std::string("Error: ") + option + " is for videos; --images names photos";
  }
  if (output.sheetByAppearance) return "Error: --sheet-by appearance is for videos; --images names photos";
  return "";
}

// What each room checks, then what joins them.
inline std::string checkLorvexOptions(const CLI::App& app, const std::string& threads,
                                      const TrainingOptionValues& training, const FrameOptionValues& frames,
                                      const OutputOptionValues& output, const IndexOptionValues& index,
                                      const std::string& shard, LorvexOptions& options) {
  std::string error;
  if (app.count("--threads")) error = parseThreadsValue(threads, options.threads);
  if (error.empty()) error = checkKeptByAModel(app);
  if (error.empty()) error = checkFrameOptions(app, frames, options.frames);
  if (error.empty()) error = checkTrainingOptions(app, training, options.training);
  if (error.empty()) error = checkFormatValue(app, output, options.output);
  if (error.empty()) error = checkOutputEndings(options.output);
  if (error.empty()) error = checkSheetBy(app, output, options.output);
  if (error.empty()) error = checkIndexOptions(app, index, options.index);
  if (error.empty()) error = checkPhotoOptions(app, options.output);
  if (options.frames.images.empty()) {
    options.frames.tracks = options.frames.tracks || outputsFollowAppearances(options.output);
    appearanceDefaults(app, options);
  }
  if (error.empty()) error = checkBatchOptions(app, shard, options.frames, options.output, options.batch);
  if (error.empty()) error = checkGalleryOptions(app, options);
  // An index or a find follows appearances, in a batch without --out-dir too
  // (its records then carry them).
  options.frames.tracks = options.frames.tracks || asksForGallery(options);
  if (error.empty() && !options.batch.batch) error = checkOutputsApart(options);
  if (error.empty()) error = checkRouteHonours(app, options);
  if (error.empty()) error = checkDetectorOptions(app, options.detection);
  if (error.empty()) error = checkVideoAndPeople(app, options);
  return error;
}

// The values as given, until they are checked into the options.
struct LorvexOptionValues {
  TrainingOptionValues training;
  FrameOptionValues frames;
  OutputOptionValues output;
  IndexOptionValues index;
  std::string threads, shard;
  bool help = false, version = false;
};

// Every option of every room and the program's own, on `app`.
inline void addLorvexOptions(CLI::App& app, LorvexOptions& options, LorvexOptionValues& values) {
  addTrainingOptions(app, options.training, values.training);
  addDetectorOptions(app, options.detection);
  addFrameOptions(app, options.frames, values.frames);
  addOutputOptions(app, options.output, values.output);
  addBatchOptions(app, options.batch, values.shard);
  addIndexOptions(app, options.index, values.index);
  app.add_option("--threads", values.threads);
  app.add_flag("--progress", options.progress);
  app.add_flag("--force", options.force);
  app.add_flag("-h,--help", values.help);
  app.add_flag("--version", values.version);
}

// `args`: the arguments after the program name.
inline LorvexCommandLine parseLorvexArguments(const std::vector<std::string>& args, const LorvexOptions& defaults,
                                              bool stderrIsTerminal) {
  LorvexCommandLine commandLine;
  LorvexOptions& options = commandLine.options = defaults;
  CLI::App app("lorvex");
  app.set_help_flag();
  takeLastOfRepeatedOptions(app);
  LorvexOptionValues values;
  addLorvexOptions(app, options, values);
  const bool& help = values.help;
  const bool& version = values.version;
  std::string error = parseCommandLine(app, args);
  if (error.empty() && !help && !version) {
    error = checkLorvexOptions(app, values.threads, values.training, values.frames, values.output, values.index,
                               values.shard, options);
  }
  if (!error.empty()) {
    commandLine.action = LorvexCommandLine::Action::usageError;
    commandLine.error = error + " (lorvex --help lists the options)";
    return commandLine;
  }
  commandLine.warning = capThreads(options.threads);
  options.batch.shapingOptions = shapingOptions(app);
  if (help) commandLine.action = LorvexCommandLine::Action::help;
  if (version && !help) commandLine.action = LorvexCommandLine::Action::version;
  if (app.count("--training") || app.count("--model")) options.training.testList.clear();
  options.optionsGiven = !args.empty();
  if (options.optionsGiven && stderrIsTerminal && !app.count("--progress")) options.progress = true;
  // What the training takes of the rest.
  options.training.asked.fastVote = options.frames.fastVote || options.frames.fullVote;
  options.training.threads = options.threads;
  options.training.force = options.force;
  options.training.optionsGiven = options.optionsGiven;
  options.training.detector = findFaceDetector(options.detection.detector);
  if (options.training.detector) {
    options.training.detectorFile = detectorFileOf(options.detection, *options.training.detector);
  }
  return commandLine;
}
