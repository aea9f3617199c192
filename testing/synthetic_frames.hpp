// Video frames of the bundled synthetic demo people (testing/synthetic_face.hpp),
// each face drawn at a known place, for the tests that need a face the cascade
// finds but no real person's face: they run on a machine without the datasets.
//
// drawnFrame: the named people side by side, left to right, faces 100 pixels
// wide, on a plain wall of `size`; no names gives the empty wall. drawnPhoto: a
// still of `size` with each person's face `faceWidth` wide and centred at a point
// given in percent of the width (x) and height (y), as photo listings place their
// tags. drawnFaceAt: the index of the drawn face whose centre lies in a
// rectangle, or -1.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "testing/synthetic_face.hpp"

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

// The named people with their faces centred at the given pixels.
inline DrawnFrame drawnPeopleAt(cv::Size size, const std::vector<std::pair<std::string, cv::Point2d>>& people,
                                double faceWidth) {
  DrawnFrame frame{cv::Mat(size, CV_8UC3, cv::Scalar(150, 160, 172)), {}};
  for (const auto& [name, centre] : people) {
    FacePose pose;
    pose.width = faceWidth;
    pose.centre = centre;
    drawPerson(frame.image, demoPerson(name), pose);
    frame.faces.push_back({name, cv::Point(cvRound(centre.x), cvRound(centre.y)), faceWidth});
  }
  cameraBlur(frame.image, faceWidth);
  return frame;
}

inline DrawnFrame drawnFrame(const std::vector<std::string>& names, cv::Size size = cv::Size(640, 480)) {
  std::vector<std::pair<std::string, cv::Point2d>> people;
  const double n = static_cast<double>(names.size());
  for (size_t k = 0; k < names.size(); k++) {
    people.push_back({names[k], cv::Point2d(size.width * (k + 0.5) / n, size.height * 0.45)});
  }
  return drawnPeopleAt(size, people, 100);
}

struct PlacedPerson {
  std::string name;
  double x, y;  // the face centre, in percent of the photo's width and height
};

inline DrawnFrame drawnPhoto(cv::Size size, const std::vector<PlacedPerson>& people, double faceWidth = 100) {
  std::vector<std::pair<std::string, cv::Point2d>> centres;
  for (const PlacedPerson& p : people) {
    centres.push_back({p.name, cv::Point2d(size.width * p.x / 100, size.height * p.y / 100)});
  }
  return drawnPeopleAt(size, centres, faceWidth);
}

inline int drawnFaceAt(const DrawnFrame& frame, const cv::Rect& r) {
  for (size_t k = 0; k < frame.faces.size(); k++) {
    if (r.contains(frame.faces[k].centre)) return static_cast<int>(k);
  }
  return -1;
}
