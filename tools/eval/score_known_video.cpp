// score_known_video: scores lorvex's output on the known-people video.
//
// Usage: score_known_video TRUTH LORVEX_OUTPUT VIDEO
//   TRUTH: "FRAME NAME..." per frame, names left to right, one per third of the
//   frame's width (make_known_video). LORVEX_OUTPUT: what lorvex printed; each
//   "done detecting." line opens a frame, the "Detected: NAME" lines after it are
//   that frame's faces in the cascade's order. A truth name "none" is a stranger
//   (make_known_video --yale): counted apart, right when answered none.
// lorvex prints names only. To know which face each name belongs to, the video is
// searched again with lorvex's own detector, which returns the same rectangles in
// the same order; a face is then scored against the person shown in the third of
// the frame that holds its centre. A frame whose detection count differs from
// lorvex's is scored as multisets instead (a name is right when the frame shows
// that person and no earlier detection has used them up), and counted.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/last_resort.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_detect.hpp"

struct VideoScore {
  int frames = 0, truthFaces = 0, detected = 0, right = 0, none = 0, wrong = 0;
  int multisetFrames = 0;  // frames scored without positions
  int strangersShown = 0, strangers = 0, strangersNone = 0;  // truth "none": shown, detected, answered none
};

// A truth name "none" is a stranger (make_known_video --yale): the right answer
// is none, and it is counted apart from the known faces.
constexpr const char* kStranger = "none";

constexpr int kPeoplePerFrame = 3;

// Per frame, the third of the frame (0 = left) of every detection, in detector order.
std::vector<std::vector<int>> detectionSlots(const std::string& videoFile, cv::CascadeClassifier& cascade) {
  std::vector<std::vector<int>> frames;
  cv::VideoCapture capture(videoFile);
  cv::Mat frame;
  while (capture.read(frame)) {
    std::vector<int> slots;
    for (const cv::Rect& r : findFaces(frame, cascade)) {
      slots.push_back(std::min(kPeoplePerFrame - 1, (r.x + r.width / 2) * kPeoplePerFrame / frame.cols));
    }
    frames.push_back(slots);
  }
  return frames;
}

std::vector<std::vector<std::string>> readTruth(std::istream& in) {
  std::vector<std::vector<std::string>> frames;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int frame;
    if (!(fields >> frame)) continue;
    std::vector<std::string> names;
    for (std::string name; fields >> name;) names.push_back(name);
    frames.resize(static_cast<size_t>(frame) + 1);
    frames[static_cast<size_t>(frame)] = names;
  }
  return frames;
}

std::vector<std::vector<std::string>> readDetections(std::istream& in) {
  std::vector<std::vector<std::string>> frames;
  const std::string prefix = "Detected: ";
  std::string line;
  while (std::getline(in, line)) {
    if (line == "done detecting.") frames.emplace_back();
    else if (line.rfind(prefix, 0) == 0 && !frames.empty()) frames.back().push_back(line.substr(prefix.size()));
  }
  return frames;
}

void scoreName(VideoScore& s, const std::string& name, bool right) {
  if (right && name == kStranger) {
    s.strangers++;
    s.strangersNone++;
    return;
  }
  s.detected++;
  if (name == "none") s.none++;
  else if (right) s.right++;
  else s.wrong++;
}

VideoScore score(const std::vector<std::vector<std::string>>& truth,
                 const std::vector<std::vector<std::string>>& detections,
                 const std::vector<std::vector<int>>& slots) {
  VideoScore s;
  s.frames = static_cast<int>(detections.size());
  for (size_t f = 0; f < truth.size(); f++) {
    const int strangersHere = static_cast<int>(std::count(truth[f].begin(), truth[f].end(), kStranger));
    s.truthFaces += static_cast<int>(truth[f].size()) - strangersHere;
    s.strangersShown += strangersHere;
    if (f >= detections.size()) continue;
    const std::vector<std::string>& names = detections[f];
    if (f < slots.size() && slots[f].size() == names.size()) {
      for (size_t i = 0; i < names.size(); i++) {
        size_t slot = static_cast<size_t>(slots[f][i]);
        if (slot < truth[f].size() && truth[f][slot] == kStranger && names[i] != kStranger) {
          s.strangers++;  // a stranger named
          continue;
        }
        scoreName(s, names[i], slot < truth[f].size() && truth[f][slot] == names[i]);
      }
      continue;
    }
    s.multisetFrames++;
    std::map<std::string, int> shown;
    for (const std::string& name : truth[f]) shown[name]++;
    for (const std::string& name : names) {
      bool right = shown[name] > 0;
      if (right) shown[name]--;
      scoreName(s, name, right);
    }
  }
  return s;
}

double percent(int part, int whole) { return whole ? 100.0 * part / whole : 0.0; }

int run(int argc, char** argv) {
  if (argc != 4) {
    std::printf("Usage: score_known_video TRUTH LORVEX_OUTPUT VIDEO\n");
    return 2;
  }
  std::ifstream truthFile(argv[1]), outputFile(argv[2]);
  if (!truthFile || !outputFile) {
    std::printf("Error: unable to open %s\n", truthFile ? argv[2] : argv[1]);
    return 1;
  }
  useSingleThread();  // the detector's order depends on its threads; lorvex runs on one
  cv::CascadeClassifier cascade;
  if (!cascade.load(cascadePath("haarcascade_frontalface_alt.xml"))) {
    std::printf("Error: unable to load face cascade haarcascade_frontalface_alt.xml\n");
    return 1;
  }
  std::vector<std::vector<std::string>> truth = readTruth(truthFile);
  VideoScore s = score(truth, readDetections(outputFile), detectionSlots(argv[3], cascade));
  if (s.frames != static_cast<int>(truth.size())) {
    std::printf("Error: lorvex reported %d frames, the video has %zu\n", s.frames, truth.size());
    return 1;
  }
  std::printf("frames %d, faces shown %d, detected %d (%.1f%%)\n", s.frames, s.truthFaces, s.detected,
              percent(s.detected, s.truthFaces));
  std::printf("of the detected faces: right %.1f%%, none %.1f%%, wrong %.1f%%\n", percent(s.right, s.detected),
              percent(s.none, s.detected), percent(s.wrong, s.detected));
  std::printf("scored by position in %d frames, as name multisets in %d\n", s.frames - s.multisetFrames,
              s.multisetFrames);
  if (s.strangers > 0) {
    std::printf("strangers shown %d, detected %d: none %.1f%%; the figures above are of the known faces\n",
                s.strangersShown, s.strangers, percent(s.strangersNone, s.strangers));
  }
  return 0;
}

int main(int argc, char** argv) {
  return runWithLastResort("score_known_video", [&] { return run(argc, argv); });
}
