// score_known_video: scores lorvex's output on the known-people video.
//
// Usage: score_known_video TRUTH LORVEX_OUTPUT
//   TRUTH: "FRAME NAME..." per frame (make_known_video). LORVEX_OUTPUT: what lorvex
//   printed; each "done detecting." line opens a frame, the "Detected: NAME" lines
//   after it are that frame's faces.
// lorvex prints names in the cascade's order, not by position, so a frame is scored
// as multisets: a detected name counts as right when the frame shows that person
// and no earlier detection of the frame has used them up; "none" counts as none;
// every other name (including a second answer for one person) is wrong.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct VideoScore {
  int frames = 0, truthFaces = 0, detected = 0, right = 0, none = 0, wrong = 0;
};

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

VideoScore score(const std::vector<std::vector<std::string>>& truth,
                 const std::vector<std::vector<std::string>>& detections) {
  VideoScore s;
  s.frames = static_cast<int>(detections.size());
  for (size_t f = 0; f < truth.size(); f++) {
    s.truthFaces += static_cast<int>(truth[f].size());
    if (f >= detections.size()) continue;
    std::map<std::string, int> shown;
    for (const std::string& name : truth[f]) shown[name]++;
    for (const std::string& name : detections[f]) {
      s.detected++;
      if (name == "none") s.none++;
      else if (shown[name] > 0) shown[name]--, s.right++;
      else s.wrong++;
    }
  }
  return s;
}

double percent(int part, int whole) { return whole ? 100.0 * part / whole : 0.0; }

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("Usage: score_known_video TRUTH LORVEX_OUTPUT\n");
    return 2;
  }
  std::ifstream truthFile(argv[1]), outputFile(argv[2]);
  if (!truthFile || !outputFile) {
    std::printf("Error: unable to open %s\n", truthFile ? argv[2] : argv[1]);
    return 1;
  }
  std::vector<std::vector<std::string>> truth = readTruth(truthFile);
  VideoScore s = score(truth, readDetections(outputFile));
  if (s.frames != static_cast<int>(truth.size())) {
    std::printf("Error: lorvex reported %d frames, the video has %zu\n", s.frames, truth.size());
    return 1;
  }
  std::printf("frames %d, faces shown %d, detected %d (%.1f%%)\n", s.frames, s.truthFaces, s.detected,
              percent(s.detected, s.truthFaces));
  std::printf("of the detected faces: right %.1f%%, none %.1f%%, wrong %.1f%%\n", percent(s.right, s.detected),
              percent(s.none, s.detected), percent(s.wrong, s.detected));
  return 0;
}
