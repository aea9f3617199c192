// Video frames made of ORL faces, for the frame-loop benches: faces side by side
// on black (where the cascade finds every ORL face), the training faces cut from
// such frames as lorvex cuts them, and the training set built over them.
// Requires the ORL faces under LORVEX_SHARED_DATA_DIR.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"

inline cv::Mat orlFace(int person, int image) {
  return cv::imread(std::string(LORVEX_SHARED_DATA_DIR) + "/att_faces/s" + std::to_string(person) + "/" +
                        std::to_string(image) + ".pgm",
                    cv::IMREAD_GRAYSCALE);
}

// ORL faces (person, image) side by side on black, scaled with the frame height
// (2x at 480 rows).
inline cv::Mat composeFrame(cv::Size size, const std::vector<std::pair<int, int>>& faces) {
  cv::Mat frame = cv::Mat::zeros(size, CV_8UC3);
  double scale = 2.0 * size.height / 480.0;
  int x = cvRound(20 * scale);
  for (auto [person, image] : faces) {
    cv::Mat big, colour;
    cv::resize(orlFace(person, image), big, cv::Size(), scale, scale, cv::INTER_LINEAR);
    cv::cvtColor(big, colour, cv::COLOR_GRAY2BGR);
    colour.copyTo(frame(cv::Rect(x, (size.height - colour.rows) / 2, colour.cols, colour.rows)));
    x += colour.cols + cvRound(8 * scale);
  }
  return frame;
}

inline cv::CascadeClassifier loadBenchCascade(const char* program) {
  cv::CascadeClassifier cascade;
  if (!cascade.load(cascadePath("haarcascade_frontalface_alt.xml"))) {
    std::fprintf(stderr, "%s: cannot load the face cascade\n", program);
    std::exit(1);
  }
  return cascade;
}

// Writes the training faces of people 1..people, images 1..perPerson (each cut
// from a 640 x 480 frame as lorvex cuts it) into `dir`; returns the list's text.
inline std::string writeTrainingFaces(const std::filesystem::path& dir, cv::CascadeClassifier& cascade, int people,
                                      int perPerson) {
  std::filesystem::create_directories(dir);
  std::string list;
  for (int person = 1; person <= people; person++) {
    for (int image = 1; image <= perPerson; image++) {
      cv::Mat frame = composeFrame(cv::Size(640, 480), {{person, image}});
      std::vector<cv::Rect> faces = findFaces(frame, cascade);
      if (faces.empty()) continue;
      cv::Mat crop = markAndCrop(frame, {faces[0]})[0];
      std::filesystem::path file = dir / ("s" + std::to_string(person) + "_" + std::to_string(image) + ".png");
      cv::imwrite(file.string(), crop);
      list += "s" + std::to_string(person) + " " + std::filesystem::absolute(file).string() + "\n";
    }
  }
  return list;
}

// The set of a training list's text, trained up to Wopt (prints the set average line).
inline std::unique_ptr<ImageSet> projectedSetOf(const std::string& listText) {
  auto set = std::make_unique<ImageSet>("training");
  std::istringstream list(listText);
  for (std::string line; std::getline(list, line);) {
    size_t space = line.find(' ');
    set->addInstance(line.substr(0, space), line.substr(space + 1));
  }
  set->computeSetAverage();
  set->computeS();
  set->computeWopt();
  return set;
}

// The frames of a test video: three of people 1..people each, faces the
// training never saw (images 6 to 10).
inline std::vector<cv::Mat> testFrames(cv::Size size, int count, int people) {
  std::vector<cv::Mat> frames;
  for (int f = 0; f < count; f++) {
    std::vector<std::pair<int, int>> faces;
    for (int j = 0; j < 3; j++) faces.emplace_back((f + j) % people + 1, 6 + (f + j) % 5);
    frames.push_back(composeFrame(size, faces));
  }
  return frames;
}
