// lbph_appearances: OpenCV's LBPH recognizer on the faces of
// make_appearance_video's video, for the per-face share lorvex is compared with.
// The faces are found and cut as lorvex finds and cuts them, lit as --lighting
// would light them, and scored against the photo that holds each face's centre.
//
// Usage: lbph_appearances TRAIN.txt VIDEO TRUTH [none|clahe|tan-triggs]
//   Prints the known faces named right; LBPH never answers "none".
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
#include "recognizer/core/training_list.hpp"
#include "recognizer/eval/peer_recognizers.hpp"
#include "recognizer/naming/lighting.hpp"

struct DrawnPhoto {
  std::string name;
  cv::Rect where;
};

int run(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::printf("Usage: lbph_appearances TRAIN.txt VIDEO TRUTH [none|clahe|tan-triggs]\n");
    return 2;
  }
  useSingleThread();
  Lighting lighting = Lighting::none;
  if (argc == 5 && !parseLighting(argv[4], lighting)) return 2;
  ImageSet set("training");
  std::ifstream list(argv[1]);
  std::string error = readTrainingList(list, argv[1], set, exactImageSize(cv::Size(kCropSize, kCropSize), "crops"));
  if (error.empty()) applyLighting(set, cv::Size(kCropSize, kCropSize), lighting);
  cv::CascadeClassifier cascade;
  if (error.empty() && !loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml"))) error = "no cascade";
  cv::VideoCapture capture(argv[2]);
  if (error.empty() && !capture.isOpened()) error = std::string("cannot open ") + argv[2];
  if (!error.empty()) {
    std::printf("Error: %s\n", error.c_str());
    return 1;
  }
  std::map<int, std::vector<DrawnPhoto>> truth;
  std::ifstream truthFile(argv[3]);
  for (std::string line; std::getline(truthFile, line);) {
    std::istringstream fields(line);
    int frame, appearance, x, y, w, h;
    std::string name;
    if (fields >> frame >> appearance >> name >> x >> y >> w >> h) truth[frame].push_back({name, {x, y, w, h}});
  }
  PeerRecognizers peers(set, cv::Size(kCropSize, kCropSize));
  int known = 0, right = 0;
  cv::Mat frame;
  for (int index = 0; capture.read(frame); index++) {
    FrameDetections found = findMarkAndCrop(frame, cascade);
    for (size_t i = 0; i < found.faces.size(); i++) {
      const cv::Rect& r = found.faces[i];
      cv::Point centre(r.x + r.width / 2, r.y + r.height / 2);
      for (const DrawnPhoto& photo : truth[index]) {
        if (!photo.where.contains(centre) || photo.name.rfind("stranger-", 0) == 0) continue;
        known++;
        right += peers.nameByLbph(litFaceSample(found.detections[i], lighting)) == photo.name;
        break;
      }
    }
  }
  std::printf("LBPH: known faces %d, right %.1f %%\n", known, 100.0 * right / (known > 0 ? known : 1));
  return 0;
}

int main(int argc, char** argv) {
  return runWithLastResort("lbph_appearances", [&] { return run(argc, argv); });
}
