// tessaly: harvests labelled 40 x 40 face images from a saved photo listing. Each
// photo is fetched with wget, its faces are found, and every face holding a tag
// point is written under the tagged person's name.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/objdetect.hpp>

#include "common/cascade_lookup.hpp"
#include "common/single_thread.hpp"
#include "harvester/fetch.hpp"
#include "harvester/listing_scanner.hpp"
#include "harvester/tag_crops.hpp"

std::string cascadeName = "haarcascade_frontalface_alt.xml";

int main(int argc, char** argv) {
  useSingleThread();
  if (argc < 2) {
    std::printf("Usage: tessaly PHOTO_LISTING\n");
    return 2;
  }
  // A directory opens as a stream on Linux but yields no lines: it would pass for
  // an empty listing.
  std::ifstream inFile;
  if (!std::filesystem::is_directory(argv[1])) inFile.open(argv[1]);
  if (!inFile.is_open()) {
    std::printf("Error: unable to open %s \n", argv[1]);
    return 1;
  }
  // Checked before any download: an empty cascade cannot search a photo.
  cv::CascadeClassifier cascade;
  std::string cascadeFile = cascadePath(cascadeName);
  if (!loadCascade(cascade, cascadeFile)) {
    std::printf("Error: unable to load the face cascade %s \n", cascadeFile.c_str());
    return 1;
  }

  int count = 0;
  ListingScanner scanner;
  scanner.downloadStep = [&](const std::string& srcURL, const std::vector<double>& x, const std::vector<double>& y,
                             const std::vector<std::string>& tags) {
    bool downloaded = fetchPhoto(unescapeAddress(srcURL), "test.jpg");
    if (downloaded) detectAndDraw("test.jpg", cascade, 1, x, y, tags, count);
    return downloaded;
  };
  scanListing(inFile, scanner);
  printSummary(stdout, scanner.numPictures, scanner.numTags, count);
  return 0;
}
