// The face detector's options, as every program that searches faces takes
// them: --detector NAME (a detector of the registry, the designed Haar
// cascade unless told) and --cascade FILE (the file of a detector that reads
// a cascade). Defined once here: their usage lines, what they fill, and their
// checks.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/command_line.hpp"
#include "common/detectors/detectors.hpp"

struct DetectorOptions {
  std::string detector = "haar";  // by its registry name
  bool detectorGiven = false;
  std::string cascade;            // a bare name is looked up (cascade_lookup.hpp), a path read as it stands
  bool cascadeGiven = false;
};

inline const std::vector<OptionDoc>& detectorOptionDocs() {
  static const std::vector<OptionDoc> docs = {
      {"--cascade", usageLines("--cascade FILE", "the face cascade: a bare name is looked up (working "
                                                 "directory, installed copy, OpenCV's), a path read as it "
                                                 "stands")},
      {"--detector", usageLines("--detector NAME", "find the faces with NAME: haar (the default), the Haar "
                                                   "cascade of --cascade; haar-clahe, the cascade searched once more on "
                                                    "the locally equalised picture; dnn, the face network; union, all "
                                                    "three, each face kept once (a saved model keeps its own)")},
  };
  return docs;
}

inline void addDetectorOptions(CLI::App& app, DetectorOptions& options) {
  app.add_option("--cascade", options.cascade);
  app.add_option("--detector", options.detector);
}

// After the parse: "" or the usage error line.
inline std::string checkDetectorOptions(const CLI::App& app, DetectorOptions& options) {
  options.cascadeGiven = app.count("--cascade") > 0;
  if (!app.count("--detector")) return "";
  const DetectorEntry* detector = findFaceDetector(options.detector);
  if (!detector) return "Error: --detector expects " + faceDetectorNames() + ", found \"" + options.detector + "\"";
  if (options.cascadeGiven && detector->fileOption != "--cascade") {
    return "Error: --cascade names a face cascade, which --detector " + options.detector + " does not read";
  }
  options.detectorGiven = true;
  return "";
}

// The file `detector` reads: the cascade for one that reads a cascade, else its own.
inline std::string detectorFileOf(const DetectorOptions& options, const DetectorEntry& detector) {
  return detector.fileOption == "--cascade" ? options.cascade : "";
}
