#include "harvester/photos/harvest.hpp"

#include <cerrno>
#include <cstring>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"

std::string downloadFailureLine(const std::string& address, const std::string& failure) {
  return "Error: download of " + printableText(address) + " failed: " + failure + "\n";
}

std::string copyFailureLine(const std::string& address, const std::string& failure) {
  return "Error: copy of " + printableText(address) + " failed: " + failure + "\n";
}

std::string photoProblemLine(const std::string& address, const std::string& problem) {
  return "Error: " + printableText(address) + ": " + problem + "; no faces searched\n";
}

PhotoResult searchPhotoJob(const PhotoJob& job, FaceDetector& detector, const HarvestSetup& setup) {
  PhotoResult result;
  const bool local = isLocalAddress(job.address);
  result.fetch = local ? copyLocalPhoto(job.address, setup.local, kDownloadName, setup.wget.maxDownloadBytes,
                                        setup.interruptFd)
                       : fetchPhoto(job.address, kDownloadName, setup.wget, setup.interruptFd);
  if (result.fetch.outcome != FetchOutcome::fetched) {
    if (result.fetch.outcome == FetchOutcome::failed) {
      result.lines = (local ? copyFailureLine : downloadFailureLine)(job.address, result.fetch.failure);
    }
    return result;
  }
  PhotoCheck check = checkDownloadedPhoto(result.fetch.path, setup.maxPixels);
  cv::Mat img = check.problem.empty() ? readPhoto(result.fetch.path) : cv::Mat();
  if (!check.problem.empty() || img.empty()) {
    std::string problem = check.problem.empty() ? kUndecodable : check.problem;
    const std::string downloaded = "the download";
    if (local && problem.compare(0, downloaded.size(), downloaded) == 0) problem.replace(0, downloaded.size(), "the file");
    result.lines = photoProblemLine(job.address, problem);
    return result;
  }
  // Aligned crops are cut again from the photo, so the plain cut they replace is
  // made at the designed side only; each crop is held, until it is filed in
  // listing order, as the bytes to be filed, one crop's pixels at a time.
  FaceSearch search = searchTaggedFaces(img, detector, searchScale(check.size), job.x, job.y,
                                        setup.aligner ? kCropSide : setup.cutSize);
  for (TaggedFace& face : search.faces) {
    if (setup.aligner) alignTaggedFace(img, face, *setup.aligner, setup.align, setup.cutSize);
    encodeTaggedFace(face);
  }
  result.lines = detectionTimeLine(search.milliseconds);
  result.faces = std::move(search.faces);
  result.searched = true;
  return result;
}

namespace {

// The manifest's row for each crop written; a row that cannot be written is a line
// and counts the crop as not written. A tag holding control bytes gets no row
// (its name would reach every terminal that lists the harvest, a line end
// forge rows), a line says so, and the crop stays as written.
CropFiling filingOf(const PhotoJob& job, const HarvestSetup& setup) {
  CropFiling filing{setup.cropPrefix, {}};
  if (!setup.manifest) return filing;
  filing.filed = [&job, &setup](const std::string& file, const TaggedFace& face, std::size_t tag) {
    if (holdsControlBytes(job.tags[tag])) {
      std::printf("Warning: the tag %s holds control bytes, which a label may not; its crop %s is left out of the "
                  "manifest %s\n", printableText(job.tags[tag]).c_str(), printableText(file).c_str(),
                  printableText(setup.manifest->path()).c_str());
      return true;
    }
    if (setup.manifest->add({file, job.tags[tag], job.address, job.x[tag], job.y[tag], face.rect})) return true;
    std::printf("Error: cannot write to the manifest %s: %s\n", printableText(setup.manifest->path()).c_str(),
                std::strerror(errno));
    return false;
  };
  return filing;
}

void sayTagsWithoutFace(const PhotoJob& job, const std::vector<TaggedFace>& faces) {
  // One face can hold several tags, so tags are marked rather than faces counted: with three tags
  // and one face holding 0 and 2, only tag 1 gets a warning.
  std::vector<bool> held(job.tags.size(), false);
  for (const TaggedFace& face : faces) {
    for (std::size_t i : face.tags) held[i] = true;
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i]) continue;
    std::printf("Warning: no face found at the tag %s, x: %d, y: %d\n", printableText(job.tags[i]).c_str(),
                printablePosition(job.x[i]), printablePosition(job.y[i]));
  }
}

}  // namespace

void commitPhoto(const PhotoJob& job, PhotoResult& result, const HarvestSetup& setup, HarvestTally& tally) {
  // Leaves the tally untouched: an interrupted photo is neither a picture nor a failure.
  if (result.fetch.outcome == FetchOutcome::interrupted) return;
  if (result.fetch.outcome == FetchOutcome::fetched) {
    bool saved = commitTemporary(result.fetch.path, kDownloadName);
    result.fetch.path.clear();  // moved or removed: no longer the result's to remove
    if (!saved) {
      result.lines = downloadFailureLine(job.address, "cannot save it as " + kDownloadName + ": " + std::strerror(errno));
      // Withdraws a search that succeeded, so that no crops are filed for a photo that could not
      // be saved.
      result.searched = false;
    }
  }
  std::fputs(result.lines.c_str(), stdout);
  if (!result.searched) {
    tally.failedPhotos += 1;
    return;
  }
  tally.unwritten += fileTaggedFaces(result.faces, job.tags, tally.count, filingOf(job, setup));
  if (setup.sayMore) sayTagsWithoutFace(job, result.faces);
  // Counts the photo's tags whether or not a face was found at them.
  tally.numTags += static_cast<std::int64_t>(job.tags.size());
  tally.numPictures += 1;
}

void harvestSerially(std::istream& inFile, const std::string& listingName, FaceDetector& detector,
                     const HarvestSetup& setup, HarvestTally& tally) {
  ListingScanner scanner;
  scanner.listingName = listingName;
  scanner.escapeEcho = setup.escapeEcho;
  scanner.downloadStep = [&](const std::string& srcURL, const std::vector<double>& x, const std::vector<double>& y,
                             const std::vector<std::string>& tags) {
    PhotoJob job{"", unescapeAddress(srcURL), x, y, tags};
    PhotoResult result = searchPhotoJob(job, detector, setup);
    commitPhoto(job, result, setup, tally);
  };
  std::string strOneLine;
  while (!interruptSignal() && readListingLine(inFile, strOneLine)) scanner.scanLine(strOneLine);
  if (!interruptSignal()) scanner.endListing();
}
