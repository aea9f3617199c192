// `tessaly --jobs N`: the harvest on the ordered pipeline (common/ordered_pipeline.hpp).
// The reader scans the listing up to the next photo's source line; N workers,
// each with its own detector, download every photo into a file of its own and
// search it; the calling thread commits the photos strictly in listing order, so
// that the standard output (timing figures aside), the crops, their numbers and
// "test.jpg" are those of the serial run. At most 2N photos are in flight.
//
// The scanner's lines for a photo (its tags, skip lines, its address) are held
// back and printed when the photo is committed, where the serial run prints them.
// Once an interrupt arrives nothing more is read or committed: photos not yet
// started are dropped, downloads under way end at once, and every download that
// was not committed is removed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/objdetect.hpp>

#include "common/face_detector.hpp"
#include "common/ordered_pipeline.hpp"
#include "common/safe_file.hpp"
#include "harvester/core/listing_scanner.hpp"
#include "harvester/photos/harvest.hpp"
#include "harvester/photos/interruption.hpp"

// What is printed into a stream, taken out piece by piece as text.
class HeldLines {
 public:
  HeldLines() : file(open_memstream(&buffer, &size)) {}
  ~HeldLines() {
    if (file) std::fclose(file);
    std::free(buffer);
  }
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  std::FILE* stream() const { return file; }
  // Everything printed since the last take.
  std::string take() {
    std::fflush(file);
    std::string text(buffer, size);
    std::rewind(file);  // the next flush gives the length from here on
    return text;
  }

 private:
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* file;
};

// The listing as a stream of photos, each with the scanner's lines up to its
// address; the pipeline's reader.
class ListingPhotos {
 public:
  // With shards, the photos of other shards are dropped with their lines.
  ListingPhotos(std::istream& inFile, const std::string& listingName, const HarvestSetup& setup) : inFile(inFile) {
    scanner.listingName = listingName;
    scanner.escapeEcho = setup.escapeEcho;
    scanner.out = held.stream();
    scanner.downloadStep = [this, &setup](const std::string& srcURL, const std::vector<double>& x,
                                  const std::vector<double>& y, const std::vector<std::string>& tags) {
      std::string lines = held.take();
      if (inShard(photoIndex++, setup)) handedOver.emplace(PhotoJob{lines, unescapeAddress(srcURL), x, y, tags});
    };
  }

  // The next photo; false at the end of the listing or once an interrupt arrived.
  bool next(PhotoJob& job) {
    std::string strOneLine;
    while (!handedOver && !interruptSignal() && readListingLine(inFile, strOneLine)) scanner.scanLine(strOneLine);
    if (handedOver) {
      job = std::move(*handedOver);
      handedOver.reset();
      return true;
    }
    if (!interruptSignal()) scanner.endListing();
    return false;
  }

  // The scanner's lines after the last photo.
  std::string rest() { return held.take(); }

 private:
  std::istream& inFile;
  HeldLines held;
  ListingScanner scanner;
  std::optional<PhotoJob> handedOver;  // by the scanner's download step
  std::int64_t photoIndex = 0;         // photos handed over by the scanner so far
};

// A searched photo waiting for its turn. It owns its download until the commit
// moves it to "test.jpg"; a download never committed goes with it.
struct SearchedPhoto {
  PhotoJob job;
  PhotoResult result;

  SearchedPhoto(PhotoJob job, PhotoResult result) : job(std::move(job)), result(std::move(result)) {}
  SearchedPhoto(SearchedPhoto&& other) noexcept : job(std::move(other.job)), result(std::move(other.result)) {
    other.result.fetch.path.clear();
  }
  SearchedPhoto& operator=(SearchedPhoto&& other) noexcept {
    std::swap(job, other.job);
    std::swap(result, other.result);
    return *this;
  }
  ~SearchedPhoto() { discardTemporary(result.fetch.path); }
};

// Each worker its own detector: in OpenCV 4.6 one cascade searched by two
// threads at once gives wrong faces. main has checked that it loads.
inline auto photoWorkers(const DetectorMaker& makeDetector, const HarvestSetup& setup) {
  return [&makeDetector, &setup](int) {
    std::shared_ptr<FaceDetector> detector = makeDetector();
    return [detector, &setup](PhotoJob& job) {
      PhotoResult result;
      if (interruptSignal()) {
        result.fetch.outcome = FetchOutcome::interrupted;  // not started: dropped
      } else {
        result = searchPhotoJob(job, *detector, setup);
      }
      return SearchedPhoto(std::move(job), std::move(result));
    };
  };
}

inline void harvestInParallel(std::istream& inFile, const std::string& listingName, const DetectorMaker& makeDetector,
                              int jobs, const HarvestSetup& setup, HarvestTally& tally) {
  ListingPhotos photos(inFile, listingName, setup);
  auto commit = [&tally, &setup](SearchedPhoto& photo) {
    if (interruptSignal()) return false;
    std::fputs(photo.job.preamble.c_str(), stdout);
    commitPhoto(photo.job, photo.result, setup, tally);
    return true;
  };
  runOrderedPipeline<PhotoJob>({jobs, 0}, [&photos](PhotoJob& job) { return photos.next(job); },
                               photoWorkers(makeDetector, setup), commit);
  if (!interruptSignal()) std::fputs(photos.rest().c_str(), stdout);
}
