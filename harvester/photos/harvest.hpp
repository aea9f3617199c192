// One photo of a harvest in two halves: searchPhotoJob downloads it into a file
// of its own (or copies it there, when its address is a path: local_photo.hpp),
// checks it and searches its faces, writing nothing else and printing
// nothing, so that it may run on any thread; commitPhoto then prints its lines,
// moves the download to "test.jpg", files its crops under the run's next numbers
// and counts it. Run one after the other, in listing order, the two give the
// one-photo-at-a-time run; harvestSerially does just that, photo by photo, as the
// scanner reaches each photo's source line.
//
// The summary's figures: Total Pictures counts the photos searched for faces (a
// download that failed, was no image or was too large is not one), Total Tags
// their tags, Total Detections the crop numbers this run used (one for every face
// and tag that matched, written or not).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

#include "common/face_detector.hpp"

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "harvester/core/fetch.hpp"
#include "harvester/core/listing_scanner.hpp"
#include "harvester/core/local_photo.hpp"
#include "harvester/core/tag_crops.hpp"
#include "harvester/photos/interruption.hpp"
#include "harvester/photos/manifest.hpp"
#include "harvester/photos/photo_check.hpp"

// Where every download ends up, in the working directory.
inline const std::string kDownloadName = "test.jpg";

struct HarvestSetup {
  WgetLimits wget;
  LocalPhotos local;  // where a photo whose address is a path is read (the listing's folder)
  std::int64_t maxPixels = kSearchPixels;
  int interruptFd = -1;
  bool escapeEcho = false;  // the scanner's echo goes to a terminal
  // Around the designed run, each off by default: the crops' side, a name
  // prefix, the manifest, every shardCount-th photo from shardIndex, and (with
  // any option) a line for each tag no face holds, failed photos counted.
  int cutSize = kCropSide;
  std::string cropPrefix;
  ManifestWriter* manifest = nullptr;
  int shardIndex = 0, shardCount = 1;
  bool sayMore = false;
  const LandmarkAligner* aligner = nullptr;  // --align: each crop aligned by its eyes
  FaceAlign align = FaceAlign::none;
};

struct HarvestTally {
  int firstNumber = 0;
  int count = 0;  // the run's crop counter, from firstNumber on
  std::int64_t numPictures = 0, numTags = 0;
  int unwritten = 0;  // crops that could not be written
  int failedPhotos = 0;  // photos that could not be fetched or searched
  int detections() const { return count - firstNumber; }
};

struct PhotoJob {
  std::string preamble;  // the scanner's lines for this photo, when they were held back
  std::string address;   // as fetched: unescaped
  std::vector<double> x, y;
  std::vector<std::string> tags;
};

struct PhotoResult {
  Fetch fetch;
  std::string lines;  // the failure line, or the timing line
  bool searched = false;
  std::vector<TaggedFace> faces;
};

std::string downloadFailureLine(const std::string& address, const std::string& failure);

// The line of a photo on disk that could not be copied.
std::string copyFailureLine(const std::string& address, const std::string& failure);

std::string photoProblemLine(const std::string& address, const std::string& problem);

PhotoResult searchPhotoJob(const PhotoJob& job, FaceDetector& detector, const HarvestSetup& setup);

// The download replaces the last one as "test.jpg" (a link there is replaced, not
// followed) whether or not it was an image, as a download into test.jpg always did.
void commitPhoto(const PhotoJob& job, PhotoResult& result, const HarvestSetup& setup, HarvestTally& tally);

// Whether the `index`-th photo of the listing (from 0) is this run's.
inline bool inShard(std::int64_t index, const HarvestSetup& setup) {
  return index % setup.shardCount == setup.shardIndex;
}

// Scans the listing and harvests each photo before reading on, until the listing
// ends or an interrupt arrives.
void harvestSerially(std::istream& inFile, const std::string& listingName, FaceDetector& detector,
                     const HarvestSetup& setup, HarvestTally& tally);
