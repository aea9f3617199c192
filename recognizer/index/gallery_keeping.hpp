// The gallery kept while a video is named: each ended appearance (with its
// track's look) into the gallery, which gives a stranger their id
// (--strangers), and the video's record once its appearances are all in.
#pragma once

#include <memory>
#include <string>

#include "recognizer/naming/naming_route.hpp"
#include "recognizer/naming/trained_recognizer.hpp"
#include "recognizer/strangers/gallery.hpp"
#include "recognizer/video/appearances.hpp"

// What the looks of `route` are, as a gallery's header says it: the route, the
// size of its looks, the weights that made them, the alignment and detector
// the faces were cut by.
GalleryHeader galleryHeaderOf(const NamingRoute& route, const RecognizerSettings& settings,
                              const std::string& detector);

// The appearances of `source` into `gallery`; with `strangers`, a stranger's
// id onto the appearance.
AppearanceKeeping keepInGallery(std::shared_ptr<Gallery> gallery, const std::string& source, bool strangers);

// After the video's other outputs: the video's record (its appearances, and
// the report's file name `report` beside the gallery, "" without one).
AppearanceConsumer galleryVideoRecord(std::shared_ptr<Gallery> gallery, const std::string& source,
                                      const std::string& report);
