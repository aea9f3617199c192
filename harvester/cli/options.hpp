// tessaly's command line: `tessaly [OPTIONS] PHOTO_LISTING`, parsed once with
// CLI11 into HarvestOptions, whose defaults are the run without options.
// Arguments after the listing are ignored, as they always were.
//
// parseHarvestOptions returns -1 when the run is to go on, else the exit status:
// 0 after --help (usage on standard output) or --version, 2 after a usage error
// (one line: the usage line when there is no argument at all, else what is wrong).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/command_line.hpp"
#include "common/detectors/detectors.hpp"
#include "common/printable_text.hpp"
#include "harvester/core/fetch.hpp"
#include "harvester/core/tag_crops.hpp"
#include "harvester/photos/photo_check.hpp"

inline const char* const kTessalyVersion = "tessaly " LORVEX_VERSION;

struct HarvestOptions {
  std::string listing;
  WgetLimits wget;
  std::int64_t maxPixels = kSearchPixels;
  int jobs = 1;
  // Around the designed run.
  std::string manifest;          // --manifest: a CSV row per crop
  int cutSize = kCropSide;       // --cut-size: the crops' side
  FaceAlign align = FaceAlign::none;  // --align: crops aligned by their eyes
  int shardIndex = 0, shardCount = 1;  // --shard K/N
  const DetectorEntry* detector = nullptr;  // --detector: what finds the faces; null: the designed Haar cascade
  bool anyOption = false;        // any option given: tags without a face said, failed photos fail the run
};

// "K/N" with 0 <= K < N <= 999999: "" when it is one, else why not.
inline std::string parseShard(const std::string& text, int& index, int& count) {
  std::size_t slash = text.find('/');
  auto whole = [](const std::string& digits, int& value) {
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoi(digits);
    return true;
  };
  if (slash == std::string::npos || !whole(text.substr(0, slash), index) || !whole(text.substr(slash + 1), count) ||
      count < 1 || index >= count) {
    return "--shard expects K/N with 0 <= K < N <= 999999 (shard K of N), found \"" + text + "\"";
  }
  return "";
}

inline int parseHarvestOptions(int argc, char** argv, HarvestOptions& options) {
  if (argc < 2) {
    std::printf("Usage: tessaly PHOTO_LISTING\n");
    return 2;
  }
  CLI::App app("Harvests 40 x 40 face images, named after the tagged people, from a saved photo listing. "
               "Without options, for each photo of PHOTO_LISTING it prints the tags, fetches the photo with "
               "wget into test.jpg, prints the time of the face search, and writes each face found that holds "
               "a tag as NAMECOUNT.jpg in the working folder; a summary closes the run.",
               "tessaly");
  app.formatter(std::make_shared<UsageFormatter>());
  app.footer("With any option, each tag no face holds is said, and a photo that could not be fetched or "
             "searched, or a run that gave no crop, fails the run.\n"
             "Exit status: 0 done, 1 a failure of the run, 2 a usage error.");
  std::vector<std::string> ignored;
  app.add_option("PHOTO_LISTING", options.listing, "the photo listing (pretty-printed JSON layout)")->required();
  app.add_option("ignored", ignored)->group("");
  const std::string downloads = "Downloads", photos = "Photos and crops", outputs = "Outputs",
                    batch = "Batch and cluster", speed = "Speed";
  app.add_option("--timeout", options.wget.timeoutSeconds, "wget's time-out for each connect and read")
      ->type_name("SECONDS")
      ->check(CLI::Range(1, 86400).description(""))
      ->capture_default_str()
      ->group(downloads);
  app.add_option("--tries", options.wget.tries, "download attempts for each photo")
      ->type_name("N")
      ->check(CLI::Range(1, 100).description(""))
      ->capture_default_str()
      ->group(downloads);
  app.add_option("--max-download", options.wget.maxDownloadBytes,
                 "largest download taken; a larger one is ended and counts as failed")
      ->type_name("BYTES")
      ->check(CLI::Range(std::int64_t(1), std::int64_t(1) << 50).description(""))
      ->capture_default_str()
      ->group(downloads);
  app.add_option("--max-pixels", options.maxPixels,
                 "largest photo searched (width x height); a larger one is skipped with a line")
      ->type_name("N")
      ->check(CLI::Range(std::int64_t(1), std::int64_t(1) << 30).description(""))
      ->capture_default_str()
      ->group(photos);
  app.add_option("--cut-size", options.cutSize, "the side of the crops written, cut from the full photo")
      ->type_name("N")
      ->check(CLI::Range(8, 4096).description(""))
      ->capture_default_str()
      ->group(photos);
  std::string align;
  app.add_option("--align", align,
                 "none, or cut each crop from the full photo with its eyes at fixed points (landmarks; "
                 "landmarks-tight frames it 1.25 times larger), as lorvex --align does")
      ->type_name("A")
      ->group(photos);
  app.add_option("--manifest", options.manifest,
                 "append a CSV row for each crop written (file, name, address, tag, face) to FILE")
      ->type_name("FILE")
      ->group(outputs);
  std::string shard;
  app.add_option("--shard", shard,
                 "only the K-th photo of the listing and every N-th after it (0 <= K < N); "
                 "crops named sKofN-NAMECOUNT.jpg")
      ->type_name("K/N")
      ->group(batch);
  std::string detector;
  app.add_option("--detector", detector,
                 "find the faces with NAME, as lorvex --detector does: haar (the default), haar-clahe, dnn or union")
      ->type_name("NAME")
      ->group(photos);
  app.add_option("-j,--jobs", options.jobs, "photos downloaded and searched at once; the output stays the same")
      ->type_name("N")
      ->check(CLI::Range(1, 64).description(""))
      ->capture_default_str()
      ->group(speed);
  app.set_help_flag("-h,--help", "print this text (the manual: man tessaly)")->group("Help");
  app.set_version_flag("--version", kTessalyVersion, "print the version")->group("Help");
  int answered = parseOrAnswer(app, argc, argv, "tessaly");
  if (answered >= 0) return answered;
  if (!shard.empty()) {
    std::string problem = parseShard(shard, options.shardIndex, options.shardCount);
    if (!problem.empty()) {
      std::printf("Error: %s; see tessaly --help\n", printableText(problem).c_str());
      return 2;
    }
  }
  if (!align.empty() && !parseFaceAlign(align, options.align)) {
    std::printf("Error: --align expects none, landmarks or landmarks-tight, found \"%s\"; see tessaly --help\n",
                printableText(align).c_str());
    return 2;
  }
  if (!detector.empty()) {
    options.detector = findFaceDetector(detector);
    if (!options.detector) {
      std::printf("Error: --detector expects %s, found \"%s\"; see tessaly --help\n", faceDetectorNames().c_str(),
                  printableText(detector).c_str());
      return 2;
    }
  }
  for (const CLI::Option* option : app.get_options()) {
    if (!option->get_positional() && option->count() > 0) options.anyOption = true;
  }
  return -1;
}
