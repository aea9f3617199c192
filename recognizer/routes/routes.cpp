/*
 * Holds the list of naming routes and turns a recognizer's text settings into the objects that
 * name faces. Lookups, registration and the lists of names in error lines all go through the one
 * vector in registry(). prepareToName checks the settings one after another, finds the route among
 * the entries and finally hands the settings to it; the designed part's read and write are passed
 * on to its own section code.
 */
#include "recognizer/routes/routes.hpp"

#include "common/detectors/detectors.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/routes/designed/designed_route.hpp"
#include "recognizer/routes/designed/designed_section.hpp"
#include "recognizer/routes/embedding/embedding_naming.hpp"
#include "recognizer/routes/lbp_hog/lbp_hog_route.hpp"

namespace {

// A static inside the function is built on first use, so a route registered from another file's
// static initializer still finds the built-in entries in front.
std::vector<const RouteEntry*>& registry() {
  static std::vector<const RouteEntry*> entries = {
      &designedRouteEntry(),
      &lbpHogRouteEntry(),
      &embeddingRouteEntry(),
  };
  return entries;
}

}  // namespace

const std::vector<const RouteEntry*>& namingRoutes() { return registry(); }

const RouteEntry& designedNamingRoute() { return designedRouteEntry(); }

const RouteEntry* findNamingRoute(const std::string& name) {
  for (const RouteEntry* entry : registry()) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

// The name is checked first because findNamingRoute returns the first match, so a second entry of
// the same name could not be reached.
bool registerNamingRoute(const RouteEntry& entry) {
  if (findNamingRoute(entry.name)) return false;
  registry().push_back(&entry);
  return true;
}

std::vector<std::string> namingRouteNamesWhere(const std::function<bool(const RouteEntry&)>& which) {
  std::vector<std::string> names;
  for (const RouteEntry* entry : registry()) {
    // An empty std::function would throw when called, so it is tested first and picks every route.
    if (!which || which(*entry)) names.push_back(entry->name);
  }
  return names;
}

std::string joinedNames(const std::vector<std::string>& names, const std::string& last) {
  std::string joined;
  for (size_t i = 0; i < names.size(); i++) {
    // `last` stands only before the final name: a, b, c with " or " gives "a, b or c", and a
    // single name stands alone.
    if (i > 0) joined += i + 1 == names.size() ? last : ", ";
    joined += names[i];
  }
  return joined;
}

std::string readDesignedPart(const cv::FileNode& root, int version, int workers, cv::Size faceSize,
                             const std::vector<std::string>& people, TrainedRecognizer& recognizer) {
  DesignedSection section;
  section.faceSize = faceSize;
  section.labels = people;
  section.version = version;
  std::string error = readDesignedSection(root, workers, section);
  // The section is filled apart and installed only after a read without error, so a refused model
  // file does not get half a section installed.
  if (error.empty()) installDesignedSection(std::move(section), recognizer);
  return error;
}

void writeDesignedPart(cv::FileStorage& fs, const TrainedRecognizer& recognizer, int version) {
  writeDesignedSection(fs, recognizer, version);
}

// Stops at the first setting it cannot use. `cutting` is reset at the start and filled along the
// way, so after an error it may be partly set and is not for use.
std::string prepareToName(TrainedRecognizer& recognizer, FaceCutting& cutting) {
  const RecognizerSettings& settings = recognizer.settings;
  cutting = FaceCutting();
  // Parsed only to refuse an unknown name; the value itself is not kept here.
  Lighting lighting = Lighting::none;
  if (!parseLighting(settings.lighting, lighting)) {
    return "the lighting \"" + settings.lighting + "\" is none of none, clahe, tan-triggs";
  }
  if (!parseFaceCut(settings.cut, cutting.cut)) return "the cut \"" + settings.cut + "\" is neither marked nor clean";
  if (!parseFaceResize(settings.resize, cutting.resize)) {
    return "the resize \"" + settings.resize + "\" is neither cubic nor area";
  }
  if (!parseFaceAlign(settings.align, cutting.align)) {
    return "the alignment \"" + settings.align + "\" is none of none, landmarks, landmarks-tight";
  }
  if (cutting.align != FaceAlign::none) {
    cutting.aligner = recognizer.aligner;
    if (!cutting.aligner) {
      std::string error = loadLandmarkAligner(cutting.aligner);
      // Drops the error's first word, so "Error: no file" becomes "no file". Without a space, find
      // gives npos, and npos + 1 wraps to 0, which keeps the whole text.
      if (!error.empty()) return "the model aligns its faces by landmarks: " + error.substr(error.find(' ') + 1);
    }
  }
  // Must come before the augmentLight check, which reads the entry's honours.
  const RouteEntry* entry = findNamingRoute(settings.features);
  if (!entry) {
    return "the features \"" + settings.features + "\" are none of " + joinedNames(namingRouteNamesWhere(), ", ");
  }
  // Relit copies train a route that takes them; a model saying so of another is not one lorvex wrote.
  if (settings.augmentLight != "off" && (settings.augmentLight != "on" || !entry->honours.augmentLight)) {
    return "the augmentLight \"" + settings.augmentLight + "\" is neither off nor on with the " +
           joinedNames(namingRouteNamesWhere([](const RouteEntry& e) { return e.honours.augmentLight; }), " or ") +
           " features";
  }
  if (!findFaceDetector(settings.detector)) {
    return "the detector \"" + settings.detector + "\" is none of " + faceDetectorNames(", ");
  }
  // A route already present is kept; otherwise the entry's read has to fill recognizer.route,
  // which the last line calls.
  if (!recognizer.route) {
    std::string error =
        entry->read(RouteSection{cv::FileNode(), 2, recognizer, namedPeople(recognizer)}, recognizer.route);
    if (!error.empty()) return error;
  }
  return recognizer.route->useSettings(settings);
}
