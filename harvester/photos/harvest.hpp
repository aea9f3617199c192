// One photo of a harvest in two halves: searchPhotoJob downloads it into a file
// of its own, checks it and searches its faces, writing nothing else and printing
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

#include <opencv2/objdetect.hpp>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "harvester/core/fetch.hpp"
#include "harvester/core/listing_scanner.hpp"
#include "harvester/core/tag_crops.hpp"
#include "harvester/photos/interruption.hpp"
#include "harvester/photos/photo_check.hpp"

// Where every download ends up, in the working directory.
inline const std::string kDownloadName = "test.jpg";

struct HarvestSetup {
  WgetLimits wget;
  std::int64_t maxPixels = kSearchPixels;
  int interruptFd = -1;
};

struct HarvestTally {
  int firstNumber = 0;
  int count = 0;  // the run's crop counter, from firstNumber on
  std::int64_t numPictures = 0, numTags = 0;
  int unwritten = 0;  // crops that could not be written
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

inline std::string downloadFailureLine(const std::string& address, const std::string& failure) {
  return "Error: download of " + printableText(address) + " failed: " + failure + "\n";
}

inline std::string photoProblemLine(const std::string& address, const std::string& problem) {
  return "Error: " + printableText(address) + ": " + problem + "; no faces searched\n";
}

inline PhotoResult searchPhotoJob(const PhotoJob& job, cv::CascadeClassifier& cascade, const HarvestSetup& setup) {
  PhotoResult result;
  result.fetch = fetchPhoto(job.address, kDownloadName, setup.wget, setup.interruptFd);
  if (result.fetch.outcome != FetchOutcome::fetched) {
    if (result.fetch.outcome == FetchOutcome::failed) result.lines = downloadFailureLine(job.address, result.fetch.failure);
    return result;
  }
  PhotoCheck check = checkDownloadedPhoto(result.fetch.path, setup.maxPixels);
  cv::Mat img = check.problem.empty() ? readPhoto(result.fetch.path) : cv::Mat();
  if (!check.problem.empty() || img.empty()) {
    result.lines = photoProblemLine(job.address, check.problem.empty() ? kUndecodable : check.problem);
    return result;
  }
  FaceSearch search = searchTaggedFaces(img, cascade, searchScale(check.size), job.x, job.y);
  result.lines = detectionTimeLine(search.milliseconds);
  result.faces = std::move(search.faces);
  result.searched = true;
  return result;
}

// The download replaces the last one as "test.jpg" (a link there is replaced, not
// followed) whether or not it was an image, as a download into test.jpg always did.
inline void commitPhoto(const PhotoJob& job, PhotoResult& result, HarvestTally& tally) {
  if (result.fetch.outcome == FetchOutcome::interrupted) return;
  if (result.fetch.outcome == FetchOutcome::fetched) {
    bool saved = commitTemporary(result.fetch.path, kDownloadName);
    result.fetch.path.clear();  // moved or removed: no longer the result's to remove
    if (!saved) {
      result.lines = downloadFailureLine(job.address, "cannot save it as " + kDownloadName + ": " + std::strerror(errno));
      result.searched = false;
    }
  }
  std::fputs(result.lines.c_str(), stdout);
  if (!result.searched) return;
  tally.unwritten += fileTaggedFaces(result.faces, job.tags, tally.count);
  tally.numTags += static_cast<std::int64_t>(job.tags.size());
  tally.numPictures += 1;
}

// Scans the listing and harvests each photo before reading on, until the listing
// ends or an interrupt arrives.
inline void harvestSerially(std::istream& inFile, const std::string& listingName, cv::CascadeClassifier& cascade,
                            const HarvestSetup& setup, HarvestTally& tally) {
  ListingScanner scanner;
  scanner.listingName = listingName;
  scanner.downloadStep = [&](const std::string& srcURL, const std::vector<double>& x, const std::vector<double>& y,
                             const std::vector<std::string>& tags) {
    PhotoJob job{"", unescapeAddress(srcURL), x, y, tags};
    PhotoResult result = searchPhotoJob(job, cascade, setup);
    commitPhoto(job, result, tally);
  };
  std::string strOneLine;
  while (!interruptSignal() && readListingLine(inFile, strOneLine)) scanner.scanLine(strOneLine);
  if (!interruptSignal()) scanner.endListing();
}
