// Writes the synthetic demo data of lorvex into the directory given as the one
// argument: training faces and list, test faces and list, the video and the list
// of who is in each of its frames. Everything comes from one fixed seed, so two
// runs write the same images.
//
// The 40 x 40 faces are cut by the recognizer's own detector from a drawn frame
// (found, circled, cropped, resized), so that they look like the faces that the
// recognizer cuts from the video.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_detect.hpp"
#include "testing/synthetic_face.hpp"

namespace fs = std::filesystem;

namespace {

const std::string cascadeName = "haarcascade_frontalface_alt.xml";
const cv::Size kFrameSize(640, 480);
const double kFps = 12;
const int kTrainingSamples = 5;
const int kTestSamples = 3;
const int kVisibleFrames = 16;  // per person in the video
const int kEmptyFrames = 2;     // between two people
const int kMaxAttempts = 40;

// A room seen by a fixed camera: wall, door, picture, floor.
cv::Mat background() {
  cv::Mat frame(kFrameSize, CV_8UC3);
  for (int y = 0; y < frame.rows; y++) {
    frame.row(y).setTo(cv::Scalar(150 + y / 8, 160 + y / 10, 172));
  }
  cv::rectangle(frame, cv::Rect(36, 70, 110, 300), cv::Scalar(80, 100, 118), cv::FILLED);
  cv::circle(frame, cv::Point(130, 225), 6, cv::Scalar(60, 160, 200), cv::FILLED, cv::LINE_AA);
  cv::rectangle(frame, cv::Rect(470, 60, 120, 80), cv::Scalar(70, 70, 70), 6);
  cv::rectangle(frame, cv::Rect(476, 66, 108, 68), cv::Scalar(160, 120, 90), cv::FILLED);
  cv::rectangle(frame, cv::Rect(0, 400, kFrameSize.width, 80), cv::Scalar(90, 120, 140), cv::FILLED);
  return frame;
}

FacePose randomPose(cv::RNG& rng) {
  FacePose pose;
  pose.width = rng.uniform(105.0, 160.0);
  pose.centre = cv::Point2d(rng.uniform(110.0, 530.0), rng.uniform(150.0, 260.0));
  pose.roll = rng.uniform(-6.0, 6.0);
  pose.light = rng.uniform(0.85, 1.15);
  pose.sideLight = rng.uniform(-1.0, 1.0);
  pose.smile = rng.uniform(-0.3, 1.0);
  pose.eyeOpen = rng.uniform(0.75, 1.05);
  pose.gaze = rng.uniform(-1.0, 1.0);
  return pose;
}

// True when the detector found exactly the face that was drawn.
bool foundOnce(const std::vector<cv::Rect>& faces, const FacePose& pose) {
  return faces.size() == 1 && faces[0].contains(cv::Point(cvRound(pose.centre.x), cvRound(pose.centre.y)));
}

// One 40 x 40 face of the person, in a pose drawn from `rng`; empty when no
// drawing within the attempt limit was detected exactly once.
cv::Mat faceCrop(const FaceLook& person, cv::RNG& rng, cv::CascadeClassifier& cascade) {
  for (int attempt = 0; attempt < kMaxAttempts; attempt++) {
    FacePose pose = randomPose(rng);
    cv::Mat frame = background();
    renderFace(frame, person, pose);
    std::vector<cv::Rect> faces = findFaces(frame, cascade);
    if (foundOnce(faces, pose)) return markAndCrop(frame, faces)[0];
  }
  return cv::Mat();
}

// Writes `count` faces per person under dir/sub and the list naming them.
bool writeFaceList(const fs::path& dir, const std::string& sub, const std::string& listName, int count,
                   cv::RNG& rng, cv::CascadeClassifier& cascade) {
  fs::create_directories(dir / sub);
  std::ofstream list(dir / listName, std::ios::binary);
  for (const FaceLook& person : demoPeople()) {
    for (int k = 0; k < count; k++) {
      cv::Mat crop = faceCrop(person, rng, cascade);
      if (crop.empty()) {
        std::printf("make_demo_data: no drawing of %s (%s sample %d) was detected exactly once\n",
                    person.name.c_str(), sub.c_str(), k + 1);
        return false;
      }
      fs::path image = dir / sub / (person.name + "_" + std::to_string(k + 1) + ".png");
      if (!cv::imwrite(image.string(), crop)) {
        std::printf("make_demo_data: cannot write %s\n", image.c_str());
        return false;
      }
      list << person.name << ' ' << image.string() << '\n';
    }
  }
  list.close();
  if (!list) std::printf("make_demo_data: cannot write %s\n", (dir / listName).c_str());
  return static_cast<bool>(list);
}

// The pose of a person `t` (0..1) of the way through their walk across the room:
// left to right or back, coming closer, turning the head a little, changing mood.
FacePose walkPose(int personIndex, double t) {
  FacePose pose;
  bool leftToRight = personIndex % 2 == 0;
  double x = leftToRight ? 170 + 300 * t : 470 - 300 * t;
  pose.centre = cv::Point2d(x, 215 + 12 * std::sin(t * 6.0 * CV_PI) - 25 * t);
  pose.width = 115 + 35 * t;
  pose.roll = 4 * std::sin(t * 2 * CV_PI + personIndex);
  pose.light = 1.0 + 0.1 * std::cos(t * CV_PI + personIndex);
  pose.sideLight = (x - 320) / 200;
  pose.smile = std::sin(t * 2 * CV_PI + personIndex) * 0.6 + 0.2;
  pose.eyeOpen = (std::fmod(t * 5 + personIndex * 0.3, 1.0) < 0.15) ? 0.7 : 1.0;  // an occasional blink
  pose.gaze = std::sin(t * 3 * CV_PI);
  return pose;
}

// The video and its ground truth: each person walks through the room alone,
// with empty frames between them. One face per frame: the recognizer marks a
// second face in another colour, which its training crops never show.
bool writeVideo(const fs::path& dir) {
  fs::path videoPath = dir / "test3.MOV";
  cv::VideoWriter writer(videoPath.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), kFps,
                         kFrameSize);
  if (!writer.isOpened()) {
    std::printf("make_demo_data: cannot open %s for writing\n", videoPath.c_str());
    return false;
  }
  std::ofstream truth(dir / "test3_truth.txt", std::ios::binary);
  int frameIndex = 0;
  const std::vector<FaceLook>& people = demoPeople();
  for (size_t p = 0; p < people.size(); p++) {
    for (int k = 0; k < kVisibleFrames; k++) {
      cv::Mat frame = background();
      renderFace(frame, people[p], walkPose(static_cast<int>(p), k / double(kVisibleFrames - 1)));
      writer.write(frame);
      truth << frameIndex++ << ' ' << people[p].name << '\n';
    }
    for (int k = 0; k < kEmptyFrames; k++) {
      writer.write(background());
      truth << frameIndex++ << '\n';
    }
  }
  writer.release();
  truth.close();
  if (!truth) std::printf("make_demo_data: cannot write %s\n", (dir / "test3_truth.txt").c_str());
  return static_cast<bool>(truth);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: make_demo_data OUTPUT_DIR\n");
    return 2;
  }
  useSingleThread();  // the detector's result order then does not depend on scheduling
  fs::path dir = fs::absolute(argv[1]);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::printf("make_demo_data: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  cv::CascadeClassifier cascade;
  if (!cascade.load(cascadePath(cascadeName))) {
    std::printf("make_demo_data: cannot load %s\n", cascadeName.c_str());
    return 1;
  }
  cv::RNG rng(20101);
  if (!writeFaceList(dir, "training", "trainingSet_5subjects_5samples.txt", kTrainingSamples, rng, cascade)) return 1;
  if (!writeFaceList(dir, "test", "testImages3.txt", kTestSamples, rng, cascade)) return 1;
  return writeVideo(dir) ? 0 : 1;
}
