/*
 * Turns one photo into a look comparable with those a gallery holds, ranks the gallery's
 * appearances by their distance to it, and prints the ranking as text, CSV or JSON lines. The
 * gallery's header steers the first step: it picks the route, detector and alignment, so the photo
 * goes through the same steps as the stored faces. The resulting row goes to findLook, whose
 * sorted list the three formatters walk in the order given.
 */
#include "recognizer/index/face_finder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/detectors/detectors.hpp"
#include "common/printable_text.hpp"
#include "recognizer/faces/photo_folder.hpp"
#include "recognizer/output/contact_sheet.hpp"
#include "recognizer/output/csv_output.hpp"
#include "recognizer/output/jsonl_output.hpp"
#include "recognizer/routes/routes.hpp"
#include "recognizer/video/face_result.hpp"

// Checks run from cheap to costly: header and file are settled before a detector, an aligner or
// the network is loaded. `look` is assigned only on success, so after an error line the caller's
// matrix is as it was.
std::string lookOfPhoto(const std::string& photo, const GalleryHeader& header, const std::string& detectorFile,
                        cv::Mat& look) {
  const std::string where = "Error: " + printableText(photo) + ": ";
  const RouteEntry* route = header.looks.empty() ? nullptr : findNamingRoute(header.looks);
  if (!route || !route->looksOfSquares) {
    return "Error: --find looks for a face by the face network's looks, which this gallery does not hold (its "
           "videos were named by " + (header.looks.empty() ? std::string("a route without them") : header.looks) +
           "); name them with --features embedding";
  }
  // A folder, pipe or device is refused here, before imread tries to open it.
  struct stat info {};
  if (stat(photo.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return where + "not a photo (no such regular file)";
  cv::Mat picture = cv::imread(photo, cv::IMREAD_COLOR);
  if (picture.empty()) return where + "not a photo OpenCV reads";
  const DetectorEntry* detector = findFaceDetector(header.detector);
  if (!detector) return "Error: the gallery's detector \"" + printableText(header.detector) + "\" is none of " + faceDetectorNames(", ");
  PreparedDetector prepared = detector->prepare(detectorFile);
  if (!prepared.make) return "Error: unable to load " + detector->fileWords + " " + prepared.file;
  std::shared_ptr<const LandmarkAligner> aligner;
  if (header.align != "none") {
    std::string error = loadLandmarkAligner(aligner);
    if (!error.empty()) return error;
  }
  std::unique_ptr<FaceDetector> search = prepared.make();
  cv::Mat square;
  if (!embeddingFaceOfPhoto(picture, *search, square, aligner.get())) return where + "no face found in it";
  cv::Mat looks;
  std::string error = route->looksOfSquares({square}, header.weightsSha256, looks);
  if (!error.empty()) return "Error: --find: " + error;
  look = looks.row(0).clone();
  return "";
}

// A source for which the gallery returns no video is skipped without an error, so an empty result
// can also mean that no named video is held.
std::vector<FoundAppearance> findLook(const Gallery& gallery, const cv::Mat& look, double within,
                                      const std::vector<std::string>& sources) {
  std::vector<GalleryVideo> videos;
  if (sources.empty()) {
    videos = gallery.videos();
  } else {
    for (const std::string& source : sources) {
      if (const GalleryVideo* video = gallery.video(source)) videos.push_back(*video);
    }
  }
  std::vector<FoundAppearance> found;
  for (const GalleryVideo& video : videos) {
    std::vector<GalleryAppearance> held = gallery.appearancesOf(video);
    // Start order, with the track number breaking ties, is set per video here. The later stable
    // sort by distance keeps it among equal distances.
    std::stable_sort(held.begin(), held.end(), [](const GalleryAppearance& a, const GalleryAppearance& b) {
      return a.startMs < b.startMs || (a.startMs == b.startMs && a.track < b.track);
    });
    for (const GalleryAppearance& a : held) {
      // cv::norm throws on matrices of different sizes, so an appearance without a look, or with
      // one of another length, is passed over first.
      if (a.look.empty() || a.look.cols != look.cols) continue;
      // This is the Euclidean distance. For looks (1, 0) and (0.8, 0.6) the difference is (0.2,
      // -0.6), giving about 0.632, which a limit of 0.45 leaves out. A distance equal to the limit
      // is kept.
      const double distance = cv::norm(a.look, look);
      if (distance <= within) found.push_back({distance, a});
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const FoundAppearance& a, const FoundAppearance& b) { return a.distance < b.distance; });
  return found;
}

namespace {

std::string distanceText(double distance) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", distance);
  return text;
}

// Milliseconds in, seconds out: 83450 becomes "83.450".
std::string secondsText(double ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", ms / 1000);
  return text;
}

}  // namespace

std::string foundText(const std::vector<FoundAppearance>& found) {
  std::string text;
  for (const FoundAppearance& f : found) {
    const GalleryAppearance& a = f.appearance;
    text += "found " + distanceText(f.distance) + " " + printableText(shownName(a.name, a.stranger)) + " in " +
            printableText(a.source) + " from " + videoTime(a.startMs) + " to " + videoTime(a.endMs) + " (" +
            countText(a.faces, "face", "faces") + ", track " + std::to_string(a.track) + ")\n";
  }
  return text;
}

// Only the name and video pass through csvField, since the other columns are numbers formatted
// here and hold no comma or quote.
std::string foundCsv(const std::vector<FoundAppearance>& found) {
  std::string csv = "distance,name,video,start,end,faces,track\n";
  for (const FoundAppearance& f : found) {
    const GalleryAppearance& a = f.appearance;
    csv += distanceText(f.distance) + "," + csvField(shownName(a.name, a.stranger)) + "," + csvField(a.source) + "," +
           secondsText(a.startMs) + "," + secondsText(a.endMs) + "," + std::to_string(a.faces) + "," +
           std::to_string(a.track) + "\n";
  }
  return csv;
}

// Unlike the CSV, start and end stay in milliseconds, the distance is not rounded to four
// decimals, and the name is the stored one, with a stranger's id under its own key.
std::string foundJsonLines(const std::vector<FoundAppearance>& found) {
  std::string lines;
  for (const FoundAppearance& f : found) {
    const GalleryAppearance& a = f.appearance;
    nlohmann::ordered_json record;
    record["type"] = "found";
    record["distance"] = f.distance;
    record["source"] = a.source;
    // JSON text is Unicode, so a path that is not valid UTF-8 also gets its exact bytes in hex,
    // from which a reader can recover it.
    if (!isUtf8(a.source)) record["sourceBytes"] = hexBytes(a.source);
    record["track"] = a.track;
    record["name"] = a.name;
    if (!isUtf8(a.name)) record["nameBytes"] = hexBytes(a.name);
    if (a.stranger > 0) record["stranger"] = a.stranger;
    record["start"] = a.startMs;
    record["end"] = a.endMs;
    record["faces"] = a.faces;
    lines += jsonLine(record);
  }
  return lines;
}
