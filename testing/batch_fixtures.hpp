// Batch runs of lorvex on the demo data: a saved model of the demo people,
// short clips cut from the demo video (laid out as an archive of cameras when
// asked), and the records a result folder holds,
// with the one figure that differs between runs (the summary's wall time) cut.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "testing/demo_clips.hpp"
#include "testing/run_program.hpp"

// Trains on the demo list and saves the model as DIR/demo.yml.gz; "" when that failed.
inline std::string saveDemoModel(const std::string& dir) {
  std::string clip = dir + "/model-clip.avi";
  std::string model = dir + "/demo.yml.gz";
  if (!demoClipOfFrames(clip, 0, 1)) return "";
  ProgramRun run = runProgram({LORVEX_BIN, "--training", kDemoTrainingList, "--video", clip, "--save-model", model},
                              LORVEX_BUILD_DIR, {}, 300);
  return run.status == 0 ? model : "";
}

// `count` clips DIR/clipK.avi of two frames each, each from another place in
// the demo video, at half its size (fast to search); their paths, none when
// one could not be written. The demo video is read once.
inline std::vector<std::string> demoClips(const std::string& dir, int count) {
  std::vector<cv::Mat> frames;
  cv::VideoCapture capture(kDemoVideo);
  for (cv::Mat frame, small; capture.read(frame);) {
    cv::resize(frame, small, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
    frames.push_back(small.clone());
  }
  if (frames.size() < 90) return {};
  std::vector<std::string> clips;
  for (int k = 0; k < count; k++) {
    std::string path = dir + "/clip" + std::to_string(k) + ".avi";
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 2.0, cv::Size(320, 240));
    if (!writer.isOpened()) return {};
    int first = (k * 7) % 85;
    writer.write(frames[first]);
    writer.write(frames[first + 3]);
    clips.push_back(path);
  }
  return clips;
}

// The clips moved into an archive of two cameras, DIR/archive/cam1/clip0.avi,
// DIR/archive/cam2/clip0.avi, DIR/archive/cam1/clip1.avi, ...: the same file
// names in both folders. Their new paths, in the same order.
inline std::vector<std::string> camerasArchive(const std::string& dir, const std::vector<std::string>& clips) {
  std::vector<std::string> moved;
  for (std::size_t k = 0; k < clips.size(); k++) {
    std::string camera = dir + "/archive/cam" + std::to_string(k % 2 + 1);
    std::filesystem::create_directories(camera);
    moved.push_back(camera + "/clip" + std::to_string(k / 2) + ".avi");
    std::filesystem::rename(clips[k], moved.back());
  }
  return moved;
}

// The result names of camerasArchive's clips in a folder of jsonl records.
inline std::vector<std::string> camerasArchiveNames(std::size_t clips) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < clips; k++) {
    names.push_back("cam" + std::to_string(k % 2 + 1) + "%2Fclip" + std::to_string(k / 2) + ".avi.jsonl");
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string writeVideoList(const std::string& path, const std::vector<std::string>& sources) {
  std::ofstream list(path);
  for (const std::string& source : sources) list << source << "\n";
  return path;
}

// A record's text without its "seconds" (the wall time, which every run measures anew).
inline std::string withoutSeconds(const std::string& records) {
  return std::regex_replace(records, std::regex(",\"seconds\":[-+0-9.eE]+"), "");
}

// The visible files of a result folder ending in `ending`, by name, their
// records without their seconds.
inline std::map<std::string, std::string> recordsIn(const std::string& dir, const std::string& ending = ".jsonl") {
  std::map<std::string, std::string> records;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name[0] == '.' || name.size() < ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0) continue;
    records[name] = withoutSeconds(readAll(entry.path().string()));
  }
  return records;
}

// The hidden files of a result folder that are not completion records
// (.NAME.done): temporaries and locks a run left behind.
inline std::vector<std::string> leftBehind(const std::string& dir) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name[0] == '.' && (name.size() < 6 || name.compare(name.size() - 5, 5, ".done") != 0)) left.push_back(name);
  }
  return left;
}

inline int visibleFiles(const std::string& dir, const std::string& ending = ".jsonl") {
  return static_cast<int>(recordsIn(dir, ending).size());
}
