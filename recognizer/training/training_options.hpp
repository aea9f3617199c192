// The training's options, defined once here: their usage lines, the request
// they fill (training_run.hpp), and their checks. The options a saved model
// keeps (settingsKeptByAModel) are refused with --model by the program, from
// that one list.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/command_line.hpp"
#include "recognizer/faces/face_cut.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/naming/reject_request.hpp"
#include "recognizer/routes/routes.hpp"
#include "recognizer/training/training_run.hpp"

// The list is built on the first call and shared by reference afterwards. It holds the usage text
// only: an option also has to be registered in addTrainingOptions, and whatever its text promises
// about values and exclusions is enforced by checkTrainingOptions, so a change to one usually
// needs the others looked at.
inline const std::vector<OptionDoc>& trainingOptionDocs() {
  static const std::vector<OptionDoc> docs = {
      {"--training",
       usageLines("--training LIST", "the training list, \"label path\" per line, 40x40 faces (no test "
                                     "list is needed then)") +
           usageLines("--training DIR", "a folder of photos instead: one folder a person, named for them; "
                                        "each photo's largest face is found and cut as a video face is (a "
                                        "harvest folder holding its manifest.csv: its crops as they are)")},
      {"--cut", usageLines("--cut marked|clean", "cut faces after their marker circle is drawn (marked) or "
                                                 "before (clean); default clean with a folder of photos, else "
                                                 "marked (a saved model keeps its own)")},
      {"--save-crops", usageLines("--save-crops DIR", "write the faces cut from the training photos into DIR "
                                                      "(new, or with --force a folder of faces lorvex wrote, "
                                                      "replaced whole)")},
      {"--allow-untrained",
       usageLines("--allow-untrained", "train although some people have too few faces for their machines")},
      {"--largest-face", usageLines("--largest-face", "a training photo of several faces trains its largest "
                                                      "(else it is skipped, with a line saying which that "
                                                      "would be)")},
      {"--recursive", usageLines("--recursive", "the folders in a person's folder hold that person's photos "
                                                "too (else each is passed over with a line)")},
      {"--model", usageLines("--model FILE", "name faces with a saved model instead of training")},
      {"--save-model", usageLines("--save-model FILE", "save the trained model to FILE (.yml, .yaml, .xml, "
                                                       ".json; .gz compresses); without --video, --camera or "
                                                       "--videos: train, save and stop")},
      {"--lighting", usageLines("--lighting none|clahe|tan-triggs",
                                "clean the light of every training face and crop first (default none; a "
                                "saved model keeps its own)")},
      {"--reject", usageLines("--reject auto|off|T", "answer \"none\" for a face too far from every known "
                                                     "person: auto calibrates the distance from the training "
                                                     "faces alone, T gives it (default off; a saved model "
                                                     "keeps its own)")},
      {"--resize", usageLines("--resize cubic|area", "bring every face found to 40 x 40 bicubically (cubic, "
                                                     "the default) or by pixel area (a saved model keeps its "
                                                     "own)")},
      {"--features",
       usageLines("--features pixels|lbp-hog|embedding",
                  "pixels (the default): the designed route; lbp-hog: each face named by the nearest person "
                  "in a projection of its LBP and HOG descriptor, --reject then comparing the nearest "
                  "person's distance with the second's; embedding: by the nearest person mean of the face "
                  "network's 128 numbers (weights from bash scripts/setup.sh), a face farther than 0.40 "
                  "(--reject T, auto, off) answered \"none\" (a saved model keeps its own)")},
      {"--also-designed", usageLines("--also-designed",
                                      "with --features lbp-hog or embedding: train the designed route's set "
                                      "average, projection and pairwise machines too (as lorvex did before; "
                                      "their limits then apply); else those routes train alone")},
      {"--align", usageLines("--align none|landmarks|landmarks-tight",
                             "none (the default): faces as the detector boxes them; landmarks: every face "
                             "turned and scaled so that its eyes (found by dlib's landmarks) sit at fixed "
                             "points of the crop, landmarks-tight the same framed 1.25 times larger; needs "
                             "--training with a folder of photos (a saved model keeps its own)")},
      {"--weights", usageLines("--weights DIR", "the face network's two weight files from DIR (--weights . "
                                                "the working folder) where they are neither beside lorvex nor "
                                                "installed, and --detector dnn's; each of the face network's "
                                                "files must have its published SHA-256")},
      {"--add-person", usageLines("--add-person NAME=DIR",
                                  "with --model and --save-model: add NAME (or give a person the model "
                                  "knows more faces) from a folder of their photos, without the other "
                                  "people's faces; --add-person DIR adds each person folder of DIR "
                                  "(--features embedding)")},
      {"--name-stranger", usageLines("--name-stranger K=NAME",
                                     "with --model, --save-model and --out-dir DIR: stranger K of DIR's "
                                     "gallery becomes NAME, their tracked faces NAME's faces")},
      {"--augment-light", usageLines("--augment-light", "with --features lbp-hog: train it on relit copies of "
                                                        "every training face too (shaded from each side, "
                                                        "brighter, darker)")},
      {"--small-copies", usageLines("--small-copies", "with --features embedding: each person also gets the mean "
                                                      "of their training faces brought down to 45 and 60 pixels "
                                                      "and up again, and a face is named after the nearer of a "
                                                      "person's two means (a track after the photos' mean); "
                                                      "names more faces of 40-70 pixels and in harsh light")},
  };
  return docs;
}

// The values as given, checked into the request after the parse.
struct TrainingOptionValues {
  // Text that has to be translated before the request can hold it, such as a name into an enum or
  // a route. A string stays empty when its option is not given, so the checks ask app.count before
  // they parse it.
  std::string cut, lighting, reject, features, resize, align;
  std::vector<std::string> nameStrangers;
};

// CLI11 writes into the bound variables during the parse, so `request` and `values` must outlive
// it. Options that need no translation go straight into the request; the others wait in `values`
// for checkTrainingOptions, which must run before the request is used.
inline void addTrainingOptions(CLI::App& app, TrainingRequest& request, TrainingOptionValues& values) {
  app.add_option("--training", request.trainingList);
  app.add_option("--model", request.model);
  app.add_option("--save-model", request.saveModel);
  app.add_option("--lighting", values.lighting);
  app.add_option("--reject", values.reject);
  app.add_option("--cut", values.cut);
  app.add_option("--save-crops", request.saveCrops);
  app.add_flag("--allow-untrained", request.allowUntrained);
  app.add_flag("--largest-face", request.largestFace);
  app.add_flag("--recursive", request.recursive);
  app.add_option("--features", values.features);
  app.add_option("--resize", values.resize);
  app.add_option("--align", values.align);
  app.add_flag("--augment-light", request.augmentLight);
  app.add_flag("--small-copies", request.smallCopies);
  app.add_flag("--also-designed", request.alsoDesigned);
  app.add_option("--weights", request.weightsFolder);
  // Repeats add up instead of replacing one another: --add-person A=x --add-person B=y leaves both
  // in the list, in that order.
  app.add_option("--add-person", request.addPeople)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--name-stranger", values.nameStrangers)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The names of the routes that honour an option, for the error lines.
inline std::string routesHonouring(bool RouteHonours::*option) {
  // The member pointer picks which flag to test, so &RouteHonours::lighting lists the routes whose
  // honours.lighting is set. The error lines thus follow the registry when a route is added or
  // changes what it honours.
  return joinedNames(namingRouteNamesWhere([option](const RouteEntry& e) { return e.honours.*option; }), " or ");
}

// --add-person and --name-stranger change a saved model into a new one; each
// value is checked here, the photos and the gallery when the model is loaded.
inline std::string checkEnrolmentOptions(const CLI::App& app, const TrainingOptionValues& values,
                                         TrainingRequest& request) {
  if (!app.count("--add-person") && !app.count("--name-stranger")) return "";
  // With both options given, the error below names --add-person only.
  const char* option = app.count("--add-person") ? "--add-person" : "--name-stranger";
  if (!app.count("--model") || !app.count("--save-model")) {
    return std::string("Error: ") + option + " adds people to a saved model: give --model M and --save-model M2 "
           "(the new model)";
  }
  for (const std::string& added : request.addPeople) {
    // Only the shape is checked: "=DIR" and "NAME=" are refused, while a value with no '=' passes
    // as the folder of person folders. The value stays unsplit in the request.
    if (added.empty() || added.front() == '=' || added.back() == '=') {
      return "Error: --add-person expects NAME=DIR (a folder of NAME's photos) or DIR (a folder of person "
             "folders), found \"" + added + "\"";
    }
  }
  for (const std::string& named : values.nameStrangers) {
    // The first '=' separates the two parts, so a name may itself contain one: "3=Ann=B" is
    // stranger 3 and the name "Ann=B". A value without '=' or with nothing after it is refused
    // before the number is parsed.
    const std::string::size_type equals = named.find('=');
    int stranger = 0;
    if (equals == std::string::npos || equals + 1 == named.size() ||
        !parseWholeNumber(named.substr(0, equals), 1, stranger)) {
      return "Error: --name-stranger expects K=NAME (K a stranger's id, 1, 2, ...), found \"" + named + "\"";
    }
    // Values are appended as they pass, so an error on a later one leaves the earlier ones in the
    // request. The caller must stop on an error, and a second check of the same request would add
    // them twice.
    request.nameStrangers.push_back({stranger, named.substr(equals + 1)});
  }
  return "";
}

// After the parse: the values, what excludes what, the shared options the
// route does not use. "" or the usage error line.
inline std::string checkTrainingOptions(const CLI::App& app, const TrainingOptionValues& values,
                                        TrainingRequest& request) {
  // The checks run in order and the first failure is the one reported. Later ones read what
  // earlier ones stored (request.cut, request.route, request.align), so moving a block can make it
  // test a default instead of the given value.
  const bool model = app.count("--model") > 0;
  if (model && app.count("--training")) return "Error: --model and --training cannot be used together";
  // The count comes first so that an option not given leaves the request's default untouched and
  // its empty text is never parsed. The options below follow the same pattern.
  if (app.count("--lighting") && !parseLighting(values.lighting, request.lighting)) {
    return "Error: --lighting expects none, clahe or tan-triggs, found \"" + values.lighting + "\"";
  }
  if (app.count("--reject")) {
    // The parser words its own error line, which is passed on as it is.
    std::string error = parseRejectRequest(values.reject, request.reject);
    if (!error.empty()) return error;
  }
  // A bad file name is refused here, before any training, rather than when the finished model is
  // to be written.
  if (app.count("--save-model") && !isModelFileName(request.saveModel)) {
    return "Error: --save-model expects a name ending in .yml, .yaml, .xml or .json (each may add .gz), found \"" +
           request.saveModel + "\"";
  }
  // These options concern reading and training on faces, which a loaded model does not do. With
  // several of them given, the first in this list is named.
  for (const char* option : {"--save-crops", "--largest-face", "--recursive", "--allow-untrained"}) {
    if (model && app.count(option)) return std::string("Error: --model and ") + option + " cannot be used together";
  }
  if (app.count("--cut") && !parseFaceCut(values.cut, request.cut)) {
    return "Error: --cut expects marked or clean, found \"" + values.cut + "\"";
  }
  // Keeps an explicit --cut marked apart from the default: without this flag readAnyTrainingSet
  // picks clean for a folder of photos and marked for a list, whatever request.cut holds.
  request.cutGiven = app.count("--cut") > 0;
  // withRouteForPhotos picks a route for a folder of photos only while this is false, so a
  // --features given by the user is kept, even when it names the default route.
  request.routeGiven = app.count("--features") > 0;
  // `asked` is what withRouteForPhotos compares with the photo route's honours: an option given
  // that the route does not use keeps the run on the designed route, with a line saying so.
  request.asked.lighting = app.count("--lighting") > 0;
  request.asked.augmentLight = request.augmentLight;
  // The assignment is intended: the route found is stored, and null means the name is unknown.
  // Without --features the && stops first and request.route keeps its value.
  if (app.count("--features") && !(request.route = findNamingRoute(values.features))) {
    return "Error: --features expects " + joinedNames(namingRouteNamesWhere(), " or ") + ", found \"" +
           values.features + "\"";
  }
  // Without --features the checks below judge the designed route. withRouteForPhotos may still
  // choose another one afterwards for a folder of photos, but only one that honours what `asked`
  // records.
  const RouteEntry& route = request.route ? *request.route : designedNamingRoute();
  if (app.count("--lighting") && !route.honours.lighting) {
    return "Error: --lighting is not used by --features " + route.name + "; give it with --features " +
           routesHonouring(&RouteHonours::lighting);
  }
  if (app.count("--resize") && !parseFaceResize(values.resize, request.resize)) {
    return "Error: --resize expects cubic or area, found \"" + values.resize + "\"";
  }
  if (app.count("--align")) {
    if (!parseFaceAlign(values.align, request.align)) {
      return "Error: --align expects none, landmarks or landmarks-tight, found \"" + values.align + "\"";
    }
    // Marked crops would carry the circle into the warp.
    if (request.align != FaceAlign::none && request.cutGiven && request.cut == FaceCut::marked) {
      return "Error: --align " + values.align + " and --cut marked cannot be used together (aligned faces are cut "
             "before their circle is drawn)";
    }
  }
  if (request.alsoDesigned && model) {
    return "Error: --model and --also-designed cannot be used together (a model is trained already)";
  }
  // routeGiven is tested as well as standsAlone, so the option is refused without --features even
  // for a folder of photos, where a route would be chosen later.
  if (request.alsoDesigned && !(request.routeGiven && route.standsAlone)) {
    return "Error: --also-designed needs --features " +
           joinedNames(namingRouteNamesWhere([](const RouteEntry& e) { return e.standsAlone; }), " or ") +
           " (the designed route trains beside those routes only)";
  }
  // Tested before the route, so that a run with --model is told of the real conflict and not
  // advised to add --features.
  if (request.augmentLight && model) {
    return "Error: --model and --augment-light cannot be used together (a model is trained already)";
  }
  // Without --features this asks whether the designed route honours the option, since `route`
  // falls back to it.
  if (request.augmentLight && !route.honours.augmentLight) {
    return "Error: --augment-light needs --features " + routesHonouring(&RouteHonours::augmentLight) +
           " (the relit copies train that route only)";
  }
  if (request.smallCopies && model) {
    return "Error: --model and --small-copies cannot be used together (a model is trained already)";
  }
  // Unlike --lighting and --augment-light, this option is not recorded in `asked`, so this check
  // against the route is where a mismatch is caught.
  if (request.smallCopies && !route.honours.smallCopies) {
    return "Error: --small-copies needs --features " + routesHonouring(&RouteHonours::smallCopies);
  }
  // Comes last because it appends to request.nameStrangers, which should happen only once the
  // other options have passed. Its answer is the answer of the whole check.
  return checkEnrolmentOptions(app, values, request);
}
