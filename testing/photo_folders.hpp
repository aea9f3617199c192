// Folders of drawn photos of the synthetic demo people, as a user would give
// them to `lorvex --training DIR`: one folder per person, photos of mixed sizes
// and formats, each drawn so that the cascade finds the face drawn in it.
// writeDemoPhotoFolder adds, when asked, one photo with no face (an empty wall,
// in ada's folder) and one with two faces (boris large, chen small beside him,
// in boris's folder).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "recognizer/core/face_detect.hpp"
#include "testing/synthetic_face.hpp"

struct PhotoFolderPlan {
  std::vector<std::string> people = {"ada", "boris", "chen", "dora", "emil"};
  int photosEach = 6;
  bool oddPhotos = true;  // the photo without a face and the one with two
  unsigned seed = 16;
};

namespace photo_folders_detail {

inline const char* const kEndings[] = {".png", ".jpg", ".bmp", ".tiff", ".ppm", ".webp"};
inline const cv::Size kSizes[] = {{640, 480}, {400, 500}, {1024, 768}, {480, 480}, {800, 600}, {420, 315}};

inline const FaceLook& person(const std::string& name) {
  for (const FaceLook& look : demoPeople()) {
    if (look.name == name) return look;
  }
  return demoPeople()[0];
}

inline FacePose photoPose(cv::RNG& rng, cv::Size size) {
  FacePose pose;
  pose.width = rng.uniform(110.0, 150.0) * std::max(1.0, size.width / 640.0);
  pose.centre = cv::Point2d(size.width * rng.uniform(0.35, 0.65), size.height * rng.uniform(0.38, 0.5));
  pose.roll = rng.uniform(-5.0, 5.0);
  pose.light = rng.uniform(0.9, 1.1);
  pose.sideLight = rng.uniform(-0.8, 0.8);
  pose.smile = rng.uniform(-0.3, 1.0);
  pose.eyeOpen = rng.uniform(0.8, 1.05);
  pose.gaze = rng.uniform(-1.0, 1.0);
  return pose;
}

inline cv::Mat wall(cv::Size size) { return cv::Mat(size, CV_8UC3, cv::Scalar(150, 160, 172)); }

// Writes the photo, then reads it back: true when the cascade finds `faces`
// faces in what was written (a lossy format may lose one).
inline bool writtenWithFaces(const std::string& path, const cv::Mat& photo, size_t faces, cv::Point centre,
                             cv::CascadeClassifier& cascade) {
  if (!cv::imwrite(path, photo)) return false;
  std::vector<cv::Rect> found = findFaces(cv::imread(path, cv::IMREAD_COLOR), cascade);
  if (found.size() != faces) return false;
  return faces != 1 || found[0].contains(centre);
}

// A photo of one person that the cascade finds exactly once, written to
// `path`; false if none of a few poses is.
inline bool writeOnePersonPhoto(const std::string& path, const std::string& name, cv::Size size, cv::RNG& rng,
                                cv::CascadeClassifier& cascade) {
  for (int attempt = 0; attempt < 40; attempt++) {
    FacePose pose = photoPose(rng, size);
    cv::Mat photo = wall(size);
    renderFace(photo, person(name), pose);
    cv::Point centre(cvRound(pose.centre.x), cvRound(pose.centre.y));
    if (writtenWithFaces(path, photo, 1, centre, cascade)) return true;
  }
  return false;
}

// Two people, the first one's face large, the second's small.
inline bool writeTwoPeoplePhoto(const std::string& path, const std::string& large, const std::string& small,
                                cv::CascadeClassifier& cascade) {
  for (double shift = 0; shift < 40; shift += 5) {
    cv::Mat photo = wall(cv::Size(800, 500));
    FacePose big, little;
    big.width = 160;
    big.centre = cv::Point2d(260 + shift, 220);
    little.width = 90;
    little.centre = cv::Point2d(620 - shift, 200);
    drawPerson(photo, person(large), big);
    drawPerson(photo, person(small), little);
    cameraBlur(photo, 120);
    if (findFaces(photo, cascade).size() == 2 && writtenWithFaces(path, photo, 2, cv::Point(), cascade)) return true;
  }
  return false;
}

}  // namespace photo_folders_detail

// Returns "" or what could not be drawn or written.
inline std::string writeDemoPhotoFolder(const std::string& dir, const PhotoFolderPlan& plan = {}) {
  using namespace photo_folders_detail;
  cv::CascadeClassifier cascade;
  if (!loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml"))) return "no cascade";
  cv::RNG rng(plan.seed);
  int k = 0;
  for (const std::string& name : plan.people) {
    std::filesystem::create_directories(dir + "/" + name);
    for (int i = 0; i < plan.photosEach; i++, k++) {
      cv::Size size = kSizes[k % 6];
      std::string path = dir + "/" + name + "/photo" + std::to_string(i + 1) + kEndings[k % 6];
      if (!writeOnePersonPhoto(path, name, size, rng, cascade)) return "no drawing of " + name + " was found once in " + path;
    }
  }
  if (!plan.oddPhotos) return "";
  if (!cv::imwrite(dir + "/ada/empty wall.png", wall(cv::Size(500, 400)))) return "cannot write the empty wall";
  if (!writeTwoPeoplePhoto(dir + "/boris/with chen.png", "boris", "chen", cascade)) {
    return "no drawing of two people was found twice";
  }
  return "";
}
