/*
 * Connects the naming of a video to a gallery through callbacks. The header records how looks are
 * made, the keeping callback stores each appearance as it ends, and the consumer gathers track
 * numbers and closes the video with them. Both sets of callbacks share ownership of the gallery,
 * so it lives as long as either does.
 */
#include "recognizer/index/gallery_keeping.hpp"

#include <utility>
#include <vector>

GalleryHeader galleryHeaderOf(const NamingRoute& route, const RecognizerSettings& settings,
                              const std::string& detector) {
  GalleryHeader header;
  // For a route without looks these fields keep their defaults. An empty `looks` is what later
  // turns look keeping off and makes --find refuse the gallery.
  if (route.entry().looks) {
    header.looks = route.entry().name;
    header.lookSize = route.entry().lookSize;
    header.weightsSha256 = route.looksMadeBy();
  }
  header.align = settings.align;
  header.detector = detector;
  return header;
}

AppearanceKeeping keepInGallery(std::shared_ptr<Gallery> gallery, const std::string& source, bool strangers) {
  AppearanceKeeping keeping;
  keeping.looks = !gallery->header().looks.empty();
  keeping.keep = [gallery, source, strangers](Appearance& a, const TrackLook& look) {
    GalleryAppearance kept;
    kept.source = source;
    kept.track = a.track;
    kept.name = a.name;
    kept.startMs = a.startMs;
    kept.endMs = a.endMs;
    kept.firstFrame = a.firstFrame;
    kept.lastFrame = a.lastFrame;
    kept.faces = a.faces;
    kept.score = a.score;
    kept.look = look.mean;
    kept.samples = look.samples;
    std::string error = gallery->keep(kept, strangers);
    // The id is read back from the kept copy, so whatever runs on this appearance afterwards sees
    // it.
    a.stranger = kept.stranger;
    return error;
  };
  return keeping;
}

AppearanceConsumer galleryVideoRecord(std::shared_ptr<Gallery> gallery, const std::string& source,
                                      const std::string& report) {
  // Shared by the two callbacks below: one appends, the other reads the list only when called at
  // the end, so it sees every track added by then.
  auto tracks = std::make_shared<std::vector<int>>();
  return {[](const SearchedFrame&) { return std::string(); },
          [tracks](const Appearance& a) {
            tracks->push_back(a.track);
            return std::string();
          },
          [gallery, source, report, tracks] { return gallery->finishVideo({source, *tracks, report}); }};
}
