// tessaly: harvests labelled 40 x 40 face images from a saved photo listing. Each
// photo is fetched with wget, its faces are found, and every face holding a tag
// point is written under the tagged person's name.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/objdetect.hpp>

#include "common/cascade_lookup.hpp"
#include "common/last_resort.hpp"
#include "common/printable_text.hpp"
#include "common/single_thread.hpp"
#include "harvester/core/listing_scanner.hpp"
#include "harvester/photos/harvest.hpp"
#include "harvester/photos/interruption.hpp"
#include "harvester/cli/options.hpp"
#include "harvester/photos/photo_jobs.hpp"
#include "harvester/photos/working_folder.hpp"

std::string cascadeName = "haarcascade_frontalface_alt.xml";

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
    cv::CascadeClassifier cascade;
    std::string cascadeFile = cascadePath(cascadeName);
    if (!loadCascade(cascade, cascadeFile)) {
      std::printf("Error: unable to load the face cascade %s \n", printableText(cascadeFile).c_str());
      return 1;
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
    HarvestSetup setup{options.wget, options.maxPixels, interruptFd(), isatty(STDOUT_FILENO) == 1};
    HarvestTally tally;
    tally.firstNumber = tally.count = folder.firstCropNumber;
    if (options.jobs == 1) {
      harvestSerially(inFile, options.listing, cascade, setup, tally);
    } else {
      harvestInParallel(inFile, options.listing, cascadeFile, options.jobs, setup, tally);
    }
    if (int signal = interruptSignal()) endByInterrupt(signal);
    printSummary(stdout, tally.numPictures, tally.numTags, tally.detections());
    return tally.unwritten > 0 ? 1 : 0;
  });
}
