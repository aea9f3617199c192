// The videos of a batch: the sources given on the command line and in a video
// list (one source a line), a shard of them, and the name each video's results
// take in a result folder.
//
// Ensures: a list's empty lines are skipped and one carriage return at a line's
// end is dropped; a source listed twice is an error naming both lines. Shard K
// of N holds the sources K, K + N, K + 2N, ... of the whole list, so the N
// shards together hold every source once. Distinct sources have distinct
// result names.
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
};

// "K/N" with 0 <= K < N: "" when it is one, else the usage error line.
std::string parseVideoShard(const std::string& text, VideoShard& shard);

// Appends the sources of the list file `path`; "" or the error line.
std::string readVideoList(const std::string& path, std::vector<BatchSource>& sources);

// "" or the error line naming a source given twice.
std::string findRepeatedSource(const std::vector<BatchSource>& sources);

std::vector<BatchSource> sourcesOfShard(const std::vector<BatchSource>& sources, const VideoShard& shard);

// The source as one file name: '%', '/' and control bytes as %XX, and a leading
// '.' too, so that no result is hidden and no two sources share a name.
std::string resultName(const std::string& source);
