// Video frames of the bundled synthetic demo people (scripts/synthetic_face.hpp),
// each face drawn at a known place, for the tests that need a face the cascade
// finds but no real person's face: they run on a machine without the datasets.
//
// drawnFrame: the named people side by side, left to right, faces 100 pixels
// wide, on a plain wall of `size`; no names gives the empty wall. drawnFaceAt:
// the index of the drawn face whose centre lies in a rectangle, or -1.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/synthetic_face.hpp"

struct DrawnFace {
  std::string name;
  cv::Point centre;
  double width;
};

struct DrawnFrame {
  cv::Mat image;  // 8-bit BGR
  std::vector<DrawnFace> faces;
};

inline const FaceLook& demoPerson(const std::string& name) {
  for (const FaceLook& person : demoPeople()) {
    if (person.name == name) return person;
  }
  throw std::invalid_argument("no demo person " + name);
}

inline DrawnFrame drawnFrame(const std::vector<std::string>& names, cv::Size size = cv::Size(640, 480)) {
  DrawnFrame frame{cv::Mat(size, CV_8UC3, cv::Scalar(150, 160, 172)), {}};
  const double n = static_cast<double>(names.size());
  for (size_t k = 0; k < names.size(); k++) {
    FacePose pose;
    pose.width = 100;
    pose.centre = cv::Point2d(size.width * (k + 0.5) / n, size.height * 0.45);
    drawPerson(frame.image, demoPerson(names[k]), pose);
    frame.faces.push_back({names[k], cv::Point(cvRound(pose.centre.x), cvRound(pose.centre.y)), pose.width});
  }
  cameraBlur(frame.image, 100);
  return frame;
}

inline int drawnFaceAt(const DrawnFrame& frame, const cv::Rect& r) {
  for (size_t k = 0; k < frame.faces.size(); k++) {
    if (r.contains(frame.faces[k].centre)) return static_cast<int>(k);
  }
  return -1;
}
