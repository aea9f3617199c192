// tessaly: harvests labelled 40 x 40 face images from a saved photo listing. Each
// photo is fetched with wget (or copied from beside the listing when its address
// is a path), its faces are found, and every face holding a tag point is written
// under the tagged person's name.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <opencv2/objdetect.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/detectors/detectors.hpp"
#include "common/last_resort.hpp"
#include "common/printable_text.hpp"
#include "common/single_thread.hpp"
#include "harvester/core/listing_scanner.hpp"
#include "harvester/photos/harvest.hpp"
#include "harvester/photos/interruption.hpp"
#include "harvester/photos/manifest.hpp"
#include "harvester/cli/compact_listing.hpp"
#include "harvester/cli/options.hpp"
#include "harvester/photos/photo_jobs.hpp"
#include "harvester/photos/working_folder.hpp"

std::string cascadeName = "haarcascade_frontalface_alt.xml";

// The faces of each person the manifest holds (this run's and earlier runs').
void printManifestPeople(const std::string& path) {
  std::string error;
  std::map<std::string, std::string> crops = readManifest(path, error);
  if (!error.empty()) {
    std::printf("%s\n", error.c_str());
    return;
  }
  std::map<std::string, int> faces;
  for (const auto& [file, name] : crops) faces[name] += 1;
  std::fputs(facesPerPerson(faces).c_str(), stdout);
}

int main(int argc, char** argv) {
  return runWithLastResort("tessaly", [&] {
    useSingleThread();
    HarvestOptions options;
    int usage = parseHarvestOptions(argc, argv, options);
    if (usage >= 0) return usage;
    // A directory opens as a stream on Linux but yields no lines: it would pass for
    // an empty listing.
    std::ifstream inFile;
    if (!std::filesystem::is_directory(options.listing)) inFile.open(options.listing);
    if (!inFile.is_open()) {
      std::printf("Error: unable to open %s \n", printableText(options.listing).c_str());
      return 1;
    }
    // Checked before any download: an empty cascade cannot search a photo.
    const DetectorEntry& entry = options.detector ? *options.detector : designedDetector();
    PreparedDetector detector = entry.prepare(cascadeName);
    if (!detector.make && !detector.error.empty()) {
      std::printf("Error: %s\n", printableText(detector.error).c_str());
      return 1;
    }
    if (!detector.make) {
      std::printf("Error: unable to load the face cascade %s \n", printableText(detector.file).c_str());
      return 1;
    }
    // The landmark model too: loaded once, shared by every worker.
    std::shared_ptr<const LandmarkAligner> aligner;
    if (options.align != FaceAlign::none) {
      std::string error = loadLandmarkAligner(aligner);
      if (!error.empty()) {
        std::printf("%s\n", printableText(error).c_str());
        return 1;
      }
    }
    FolderLock lock = lockWorkingFolder();
    if (!lock.error.empty()) {
      std::printf("%s\n", lock.error.c_str());
      return 1;
    }
    WorkingFolder folder = checkWorkingFolder(kDownloadName);
    if (!folder.error.empty()) {
      std::printf("%s\n", folder.error.c_str());
      return 1;
    }

    watchInterrupts();
    ManifestWriter manifest;
    if (!options.manifest.empty()) {
      std::string error = manifest.open(options.manifest);
      if (!error.empty()) {
        std::printf("%s\n", error.c_str());
        return 1;
      }
    }
    HarvestSetup setup;
    setup.wget = options.wget;
    setup.local = localPhotosOf(options.listing);
    setup.maxPixels = options.maxPixels;
    setup.interruptFd = interruptFd();
    setup.escapeEcho = isatty(STDOUT_FILENO) == 1;
    setup.cutSize = options.cutSize;
    setup.manifest = options.manifest.empty() ? nullptr : &manifest;
    setup.shardIndex = options.shardIndex;
    setup.shardCount = options.shardCount;
    if (options.shardCount > 1) {
      setup.cropPrefix = "s" + std::to_string(options.shardIndex) + "of" + std::to_string(options.shardCount) + "-";
    }
    setup.sayMore = options.anyOption;
    setup.aligner = aligner.get();
    setup.align = options.align;
    HarvestTally tally;
    tally.firstNumber = tally.count = folder.firstCropNumber;
    // A shard drops the other shards' photos with their lines, as the pipeline
    // holds each photo's lines back.
    std::istream* listing = &inFile;
    std::istringstream reprinted;
    if (options.anyOption) {
      CompactListing compact = readCompactListing(inFile, options.listing);
      if (!compact.error.empty()) {
        std::printf("%s\n", compact.error.c_str());
        return 1;
      }
      inFile.clear();
      inFile.seekg(0);
      if (compact.reprinted) {
        reprinted.str(compact.text);
        listing = &reprinted;
      }
    }
    if (options.jobs == 1 && options.shardCount == 1) {
      harvestSerially(*listing, options.listing, *detector.make(), setup, tally);
    } else {
      harvestInParallel(*listing, options.listing, detector.make, options.jobs, setup, tally);
    }
    if (int signal = interruptSignal()) endByInterrupt(signal);
    printSummary(stdout, tally.numPictures, tally.numTags, tally.detections());
    if (!options.manifest.empty()) printManifestPeople(options.manifest);
    // A run asked for more than the designed one and that gave no training face
    // at all did not do its work, even when every photo was fetched.
    bool noCrop = tally.detections() - tally.unwritten == 0;
    if (options.anyOption && noCrop) {
      std::printf("Error: no photo gave a crop (%lld photos searched, %d not fetched or searched)\n",
                  static_cast<long long>(tally.numPictures), tally.failedPhotos);
    }
    if (options.anyOption && (tally.failedPhotos > 0 || noCrop)) return 1;
    return tally.unwritten > 0 ? 1 : 0;
  });
}
