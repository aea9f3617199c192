// The videos of a batch: the sources given on the command line and in a video
// list (one source a line), a shard of them, and the name each video's results
// take in a result folder.
//
// Ensures: a list's empty lines are skipped and one carriage return at a line's
// end is dropped; a list's sources are kept as written (a relative path is
// opened from the working folder, as one given with --video). A source listed
// twice is an error naming both lines. Shard K of N holds the sources K, K + N,
// K + 2N, ... of the whole list, so the N shards together hold every source
// once. Names are given to the whole list before it is sharded, so every shard
// names a video alike; two sources never share a name (an error otherwise).
#pragma once

#include <string>
#include <vector>

struct VideoShard {
  int index = 0;  // K, from 0
  int count = 1;  // N
};

// One source and where it came from, for messages ("--video" or "LIST:LINE").
struct BatchSource {
  std::string source;
  std::string origin;
  std::string name = std::string();  // of its files in a result folder (nameSources)
};

// "K/N" with 0 <= K < N: "" when it is one, else the usage error line.
std::string parseVideoShard(const std::string& text, VideoShard& shard);

// Appends the sources of the list file `path`; "" or the error line.
std::string readVideoList(const std::string& path, std::vector<BatchSource>& sources);

// "" or the error line naming a source given twice.
std::string findRepeatedSource(const std::vector<BatchSource>& sources);

std::vector<BatchSource> sourcesOfShard(const std::vector<BatchSource>& sources, const VideoShard& shard);

// The text as one file name: '%', '/' and control bytes as %XX, and a leading
// '.' too, so that no result is hidden and no two texts share a name.
std::string resultName(const std::string& source);

// "rtsp://cam/1": a scheme and "://", which OpenCV reads as a stream, not a path.
bool isStreamAddress(const std::string& source);

// The folder every file source lies in, as the start of their paths: their
// longest common run of whole folders ("/archive/" of "/archive/cam1/a.mp4" and
// "/archive/cam2/b.mp4"), "" when they share none; a single source's own
// folder. Streams take no part.
std::string commonFolder(const std::vector<BatchSource>& sources);

// The start of the paths --names-below DIR names: "DIR/" ("DIR" when it ends in
// '/'); for "." every relative path as it is written, "".
std::string namesBelowFolder(const std::string& dir);

// Each source's name: its path after `folder` (the whole of it for "",
// commonFolder's or namesBelowFolder's), as resultName writes it; a stream's
// whole address so. "" or the error line: a file source whose path does not
// start in `folder` (with `given`, the --names-below DIR that gave it), or two
// sources with one name.
std::string nameSources(std::vector<BatchSource>& sources, const std::string& folder, const std::string& given = "");
