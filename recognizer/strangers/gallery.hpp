// The gallery: every appearance of a run with its track's look (what the
// route makes of the faces, TrackLook), the stranger ids given by the looks
// (stranger_clusters.hpp), and, once a video is done, which appearances it
// holds. One gallery serves a run over one video, a batch, and every run over
// one result folder (a resumed batch, the shards of a list), so that an
// unknown person keeps one id in every video of it; the who-appears-where
// index, --find and --name-stranger read it back.
//
// In a result folder it is DIR/gallery.jsonl, one JSON record a line, only
// ever appended to:
//   {"type":"gallery","version":1,"looks":ROUTE,"lookSize":D,"weightsSha256":S,"align":A,"detector":N}
//   {"type":"appearance","source":VIDEO,"track":N,"name":NAME,"stranger":K,"start":MS,"end":MS,
//    "firstFrame":F,"lastFrame":L,"faces":C,"score":X|null,"look":B64,"samples":B64}
//   {"type":"video","source":VIDEO,"tracks":[N,...],"report":FILE}
// (looks and samples as base64 of little-endian float32, D numbers a look;
// samples, a stranger's faces, only for strangers; "nameBytes" and
// "sourceBytes" hold the exact bytes, hex, of a name or source that is not
// UTF-8). An appearance given again for the same source and track (its video
// run again) stands for the one before, and keeps its stranger id when it is
// the same; a video's latest record lists its appearances.
//
// Runs that share the folder take the file's lock (flock) for each change,
// read what the others appended since, and append whole lines, so ids never
// collide and a stranger one run met is known to the next from then on; a
// line cut short by a run that died is dropped by the next one to write.
//
// Ensures: the same appearances kept in the same order give the same ids and
// the same file; a file of other looks (another network, alignment or
// detector) is refused with one line naming it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/strangers/stranger_clusters.hpp"

inline constexpr const char* kGalleryFile = "gallery.jsonl";

// What the looks are: the route that made them and how its faces were cut.
struct GalleryHeader {
  std::string looks;  // the route's --features name; "" when its tracks have no look
  int lookSize = 0;
  std::string weightsSha256, align, detector;
};

struct GalleryAppearance {
  std::string source;  // the video as the run names it
  int track = 0;
  std::string name = "none";
  int stranger = 0;  // 0: none
  double startMs = 0, endMs = 0;
  int firstFrame = 0, lastFrame = 0;
  long long faces = 0;
  std::optional<double> score;
  cv::Mat look;     // 1 x lookSize CV_32F, or empty
  cv::Mat samples;  // a stranger's faces, one a row (lookSize CV_32F), or empty
};

struct GalleryVideo {
  std::string source;
  std::vector<int> tracks;  // its appearances, in the order they ended
  std::string report;       // its report's file name beside the gallery, "" without one
};

class Gallery {
 public:
  explicit Gallery(GalleryHeader header, double join = kStrangerJoin);
  ~Gallery();
  Gallery(const Gallery&) = delete;
  Gallery& operator=(const Gallery&) = delete;

  // Keeps the gallery in `path` too, made with this header when missing, and
  // reads what it holds; "" or the error line.
  std::string open(const std::string& path);
  // A gallery file for reading: its header is the file's. "" or the error line.
  static std::string read(const std::string& path, std::unique_ptr<Gallery>& gallery);

  // An ended appearance. With `strangers`, one named "none" that has a look
  // gets its stranger id (the id its source and track kept, when they are the
  // same appearance; else the nearest stranger's, or a new one). "" or the
  // error line.
  std::string keep(GalleryAppearance& appearance, bool strangers);
  // The video's appearances are all kept; the file is synced. "" or the error line.
  std::string finishVideo(const GalleryVideo& video);
  // What other runs appended since (a file's only). "" or the error line.
  std::string refresh();

  const GalleryHeader& header() const { return header_; }
  const std::string& path() const { return path_; }
  // The latest record of each done video, in the order they were first done.
  std::vector<GalleryVideo> videos() const;
  const GalleryVideo* video(const std::string& source) const;
  // The appearances a video record lists (those the gallery holds), in its order.
  std::vector<GalleryAppearance> appearancesOf(const GalleryVideo& video) const;
  // Every current appearance given the stranger id, in the order they were kept.
  std::vector<GalleryAppearance> strangerAppearances(int stranger) const;
  // Every current appearance, in the order they were kept.
  std::vector<GalleryAppearance> appearances() const;
  int highestStranger() const { return highest_; }

 private:
  std::string readNew(bool exclusive);
  std::string take(const std::string& line);
  std::string append(const std::string& line, bool sync);
  void add(GalleryAppearance appearance);
  StrangerClusters clustersWithout(const std::pair<std::string, int>& key) const;

  GalleryHeader header_;
  double join_;
  std::string path_;
  int fd_ = -1;
  long long offset_ = 0;  // of the file, read up to here (whole lines)
  long long lines_ = 0;
  bool headerRead_ = false;
  std::vector<GalleryAppearance> kept_;                    // every appearance record, in file order
  std::map<std::pair<std::string, int>, size_t> latest_;  // (source, track): its current record
  std::map<std::string, GalleryVideo> videos_;
  std::vector<std::string> videoOrder_;
  int highest_ = 0;
};
