// make_known_video: a video of known people for lorvex, from the held-out ORL
// images (6-10 of every person, those of the orl split's test list).
//
// Usage: make_known_video [DATA_DIR EVAL_DIR]
//   Reads DATA_DIR/att_faces and EVAL_DIR/orl/{train,test}.txt (make_face_splits).
//   Writes into EVAL_DIR/video: test3.MOV (Motion JPEG, 640 x 480, one frame per group of
//   three people side by side at 2x on black), truth.txt ("FRAME NAME NAME NAME",
//   names left to right) and lorvex's two lists (the orl split's).
// Every frame shows other people, so the names of one frame are distinct.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "common/last_resort.hpp"

namespace fs = std::filesystem;

struct Photo {
  std::string label;
  cv::Mat bgr;
};

constexpr int kPeoplePerFrame = 3;

// Images 6-10 of s1..s40, image by image, so a frame never shows one person twice.
std::vector<Photo> heldOutPhotos(const fs::path& dataDir) {
  std::vector<Photo> photos;
  for (int image = 6; image <= 10; image++) {
    for (int person = 1; person <= 40; person++) {
      std::string label = "s" + std::to_string(person);
      fs::path file = dataDir / "att_faces" / label / (std::to_string(image) + ".pgm");
      cv::Mat bgr = cv::imread(file.string(), cv::IMREAD_COLOR);
      if (bgr.empty()) {
        std::printf("Warning: cannot read %s; left out\n", file.string().c_str());
        continue;
      }
      photos.push_back({label, bgr});
    }
  }
  return photos;
}

cv::Mat composeFrame(const std::vector<Photo>& photos, size_t first, size_t count) {
  cv::Mat frame = cv::Mat::zeros(480, 640, CV_8UC3);
  const int slot = frame.cols / kPeoplePerFrame;
  for (size_t k = 0; k < count; k++) {
    cv::Mat scaled;
    cv::resize(photos[first + k].bgr, scaled, cv::Size(), 2.0, 2.0, cv::INTER_LINEAR);
    cv::Rect where(static_cast<int>(k) * slot + (slot - scaled.cols) / 2, (frame.rows - scaled.rows) / 2,
                   scaled.cols, scaled.rows);
    scaled.copyTo(frame(where));
  }
  return frame;
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) args = {LORVEX_SHARED_DATA_DIR, std::string(LORVEX_BUILD_DIR) + "/eval"};
  if (args.size() != 2) {
    std::printf("Usage: make_known_video [DATA_DIR EVAL_DIR]\n");
    return 2;
  }
  fs::path dataDir = args[0], evalDir = fs::absolute(args[1]), videoDir = evalDir / "video";
  std::vector<Photo> photos = heldOutPhotos(dataDir);
  if (photos.empty()) {
    std::printf("Error: no ORL images in %s\n", (dataDir / "att_faces").string().c_str());
    return 1;
  }
  fs::create_directories(videoDir);
  std::error_code failed;
  fs::copy_file(evalDir / "orl" / "train.txt", videoDir / "trainingSet_5subjects_5samples.txt",
                fs::copy_options::overwrite_existing, failed);
  if (!failed) {
    fs::copy_file(evalDir / "orl" / "test.txt", videoDir / "testImages3.txt", fs::copy_options::overwrite_existing,
                  failed);
  }
  if (failed) {
    std::printf("Error: cannot copy the orl split's lists from %s: %s\n", (evalDir / "orl").string().c_str(),
                failed.message().c_str());
    return 1;
  }
  std::string videoFile = (videoDir / "test3.MOV").string();
  cv::VideoWriter writer(videoFile, cv::VideoWriter::fourcc('j', 'p', 'e', 'g'), 5.0, cv::Size(640, 480));
  if (!writer.isOpened()) {
    std::printf("Error: cannot write %s\n", videoFile.c_str());
    return 1;
  }
  std::ofstream truth(videoDir / "truth.txt");
  int frames = 0;
  for (size_t first = 0; first < photos.size(); first += kPeoplePerFrame, frames++) {
    size_t count = std::min<size_t>(kPeoplePerFrame, photos.size() - first);
    writer.write(composeFrame(photos, first, count));
    truth << frames;
    for (size_t k = 0; k < count; k++) truth << " " << photos[first + k].label;
    truth << "\n";
  }
  std::printf("%s: %d frames, %zu faces\n", videoFile.c_str(), frames, photos.size());
  return 0;
}

int main(int argc, char** argv) {
  return runWithLastResort("make_known_video", [&] { return run(argc, argv); });
}
