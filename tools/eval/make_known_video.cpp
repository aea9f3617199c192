// make_known_video: a video of known people for lorvex, from the held-out ORL
// images (6-10 of every person, those of the orl split's test list).
//
// Usage: make_known_video [--yale] [DATA_DIR EVAL_DIR]
//   Reads DATA_DIR/att_faces and EVAL_DIR/orl/{train,test}.txt (make_face_splits).
//   Writes into EVAL_DIR/video: test3.MOV (Motion JPEG, 640 x 480, one frame per group of
//   three people side by side at 2x on black), truth.txt ("FRAME NAME NAME NAME",
//   names left to right) and lorvex's two lists (the orl split's).
// Every frame shows other people, so the names of one frame are distinct.
//   --yale: Yale A instead, known people and a stranger a frame, into
//   EVAL_DIR/video-yale: subjects 01-10 are known, trained on the yale-6-5 split's
//   first six conditions (train.txt, its lines of those subjects; the split's own
//   crops, so EVAL_DIR may be one of make_face_splits --no-marker), and shown in the
//   other five; subjects 11-15 are strangers, shown in any condition, "none" in
//   truth.txt. Each 1080 x 480 frame holds two known faces and one stranger at 1x,
//   the stranger's place moving from frame to frame.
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

// Yale A: subjects 01-10 known (the five conditions yale-6-5 tests), 11-15 strangers.
const std::vector<std::string> kYaleTestConditions = {"rightlight", "sad", "sleepy", "surprised", "wink"};
const std::vector<std::string> kYaleConditions = {"centerlight", "glasses",  "happy",     "leftlight",
                                                  "noglasses",   "normal",   "rightlight", "sad",
                                                  "sleepy",      "surprised", "wink"};
constexpr int kYaleKnown = 10, kYaleSubjects = 15;

std::string yaleLabel(int subject) {
  char label[16];
  std::snprintf(label, sizeof label, "subject%02d", subject);
  return label;
}

// Photos of `subjects` in `conditions`, condition by condition.
std::vector<Photo> yalePhotos(const fs::path& dataDir, int first, int last, const std::vector<std::string>& conditions,
                              const std::string& shownAs) {
  std::vector<Photo> photos;
  for (const std::string& condition : conditions) {
    for (int subject = first; subject <= last; subject++) {
      if (subject == 4 && condition == "sad") continue;  // a copy of subject04.normal
      fs::path file = dataDir / "yalefaces" / (yaleLabel(subject) + "." + condition + ".png");
      cv::Mat bgr = cv::imread(file.string(), cv::IMREAD_COLOR);
      if (bgr.empty()) {
        std::printf("Warning: cannot read %s; left out\n", file.string().c_str());
        continue;
      }
      photos.push_back({shownAs.empty() ? yaleLabel(subject) : shownAs, bgr});
    }
  }
  return photos;
}

// The yale-6-5 training lines of the known subjects.
bool writeYaleTraining(const fs::path& evalDir, const fs::path& videoDir) {
  std::ifstream split(evalDir / "yale-6-5" / "train.txt");
  std::ofstream train(videoDir / "train.txt");
  int lines = 0;
  for (std::string label, path; split >> label >> path;) {
    if (label.size() == 9 && std::stoi(label.substr(7)) <= kYaleKnown) train << label << " " << path << "\n", lines++;
  }
  return lines > 0 && static_cast<bool>(train);
}

int runYale(const fs::path& dataDir, const fs::path& evalDir) {
  fs::path videoDir = evalDir / "video-yale";
  std::vector<Photo> known = yalePhotos(dataDir, 1, kYaleKnown, kYaleTestConditions, "");
  std::vector<Photo> strangers = yalePhotos(dataDir, kYaleKnown + 1, kYaleSubjects, kYaleConditions, "none");
  if (known.empty() || strangers.empty()) {
    std::printf("Error: no Yale images in %s\n", (dataDir / "yalefaces").string().c_str());
    return 1;
  }
  fs::create_directories(videoDir);
  if (!writeYaleTraining(evalDir, videoDir)) {
    std::printf("Error: no training lines of subjects 01-10 in %s\n", (evalDir / "yale-6-5" / "train.txt").string().c_str());
    return 1;
  }
  std::string videoFile = (videoDir / "test3.MOV").string();
  const cv::Size frameSize(1080, 480);
  cv::VideoWriter writer(videoFile, cv::VideoWriter::fourcc('j', 'p', 'e', 'g'), 5.0, frameSize);
  if (!writer.isOpened()) {
    std::printf("Error: cannot write %s\n", videoFile.c_str());
    return 1;
  }
  std::ofstream truth(videoDir / "truth.txt");
  int frames = 0;
  size_t shown = 0;
  for (size_t first = 0; first < known.size(); first += 2, frames++) {
    std::vector<Photo> row = {known[first]};
    if (first + 1 < known.size()) row.push_back(known[first + 1]);
    row.insert(row.begin() + static_cast<long>(std::min<size_t>(frames % kPeoplePerFrame, row.size())),
               strangers[static_cast<size_t>(frames) % strangers.size()]);
    cv::Mat frame = cv::Mat::zeros(frameSize, CV_8UC3);
    const int slot = frame.cols / kPeoplePerFrame;
    truth << frames;
    for (size_t k = 0; k < row.size(); k++) {
      const cv::Mat& photo = row[k].bgr;
      photo.copyTo(frame(cv::Rect(static_cast<int>(k) * slot + (slot - photo.cols) / 2, (frame.rows - photo.rows) / 2,
                                  photo.cols, photo.rows)));
      truth << " " << row[k].label;
    }
    truth << "\n";
    shown += row.size();
    writer.write(frame);
  }
  std::printf("%s: %d frames, %zu faces (%zu known)\n", videoFile.c_str(), frames, shown, known.size());
  return 0;
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool yale = !args.empty() && args[0] == "--yale";
  if (yale) args.erase(args.begin());
  if (args.empty()) args = {LORVEX_SHARED_DATA_DIR, std::string(LORVEX_BUILD_DIR) + "/eval"};
  if (args.size() != 2) {
    std::printf("Usage: make_known_video [--yale] [DATA_DIR EVAL_DIR]\n");
    return 2;
  }
  fs::path dataDir = args[0], evalDir = fs::absolute(args[1]), videoDir = evalDir / "video";
  if (yale) return runYale(dataDir, evalDir);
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
