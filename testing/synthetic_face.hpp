// Procedural faces for the demo data: a few synthetic people, drawn so that the
// Haar frontal-face cascade finds them with the recognizer's settings.
//
// Requires: frames of 8-bit, three channels (BGR). Ensures: the same person, pose
// and frame size always give the same pixels (no randomness inside; the caller
// draws the pose from its own seeded generator).
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// What makes one synthetic person look like themselves.
struct FaceLook {
  std::string name;
  double aspect;        // face height / face width
  cv::Scalar skin;      // BGR
  cv::Scalar hair;      // BGR
  int hairStyle;        // 0 short, 1 long, 2 fringe, 3 receding
  double eyeSpacing;    // eye centre offset from the midline, in face half-widths
  double eyeSize;       // eye half-width, in face half-widths
  cv::Scalar iris;      // BGR
  double browThickness; // in face half-widths
  double browLift;      // brow height above the eyes, in face half-widths
  double browSlant;     // degrees; positive lifts the outer end
  double noseLength;    // nostrils below the eye line, in face half-heights
  double noseWidth;     // in face half-widths
  double mouthWidth;    // in face half-widths
  double mouthHeight;   // mouth line below the centre, in face half-heights
  cv::Scalar lips;      // BGR
  cv::Scalar shirt;     // BGR
};

// One drawing of a person: where the face is and how it looks this time.
struct FacePose {
  cv::Point2d centre;   // face centre in the frame
  double width = 130;   // face width in pixels
  double roll = 0;      // head tilt, degrees
  double light = 1.0;   // overall brightness gain
  double sideLight = 0; // brightness slope across the face, -1..1
  double smile = 0;     // -1 frown .. 1 broad smile
  double eyeOpen = 1;   // 0.6 .. 1.1
  double gaze = 0;      // iris shift, -1..1
};

// The demo's people; each row lists the fields in FaceLook's order.
inline const std::vector<FaceLook>& demoPeople() {
  static const std::vector<FaceLook> people = {
      {"ada", 1.28, {150, 180, 225}, {30, 45, 70}, 1, 0.40, 0.19, {90, 70, 40}, 0.07, 0.26, 6,
       0.48, 0.16, 0.42, 0.58, {95, 90, 180}, {120, 60, 40}},
      {"boris", 1.18, {120, 150, 190}, {25, 25, 30}, 3, 0.46, 0.17, {40, 60, 70}, 0.12, 0.22, -4,
       0.55, 0.22, 0.55, 0.60, {80, 80, 150}, {60, 110, 60}},
      {"chen", 1.34, {110, 165, 210}, {15, 15, 20}, 2, 0.36, 0.16, {30, 40, 50}, 0.08, 0.30, 10,
       0.45, 0.18, 0.36, 0.55, {90, 95, 170}, {40, 40, 150}},
      {"dora", 1.24, {80, 110, 150}, {20, 25, 35}, 0, 0.43, 0.21, {25, 45, 70}, 0.09, 0.24, 0,
       0.50, 0.25, 0.50, 0.62, {70, 60, 120}, {150, 140, 60}},
      {"emil", 1.22, {170, 195, 235}, {60, 120, 180}, 0, 0.39, 0.18, {140, 110, 60}, 0.05, 0.27, -8,
       0.52, 0.15, 0.46, 0.57, {110, 110, 200}, {90, 90, 90}},
  };
  return people;
}

namespace synthetic_face_detail {

inline cv::Scalar scaled(const cv::Scalar& c, double f) {
  return cv::Scalar(std::min(255.0, c[0] * f), std::min(255.0, c[1] * f), std::min(255.0, c[2] * f));
}

// Maps face coordinates (units of the face half-width, origin at the face centre,
// y down) to frame pixels, turned by the pose's roll.
struct FaceFrame {
  cv::Point2d centre;
  double unit;
  double cosR, sinR;
  double roll;
  cv::Point at(double x, double y) const {
    return cv::Point(cvRound(centre.x + unit * (x * cosR - y * sinR)),
                     cvRound(centre.y + unit * (x * sinR + y * cosR)));
  }
  cv::Size axes(double ax, double ay) const {
    return cv::Size(std::max(1, cvRound(unit * ax)), std::max(1, cvRound(unit * ay)));
  }
  int px(double v) const { return std::max(1, cvRound(unit * v)); }
};

inline void ellipseAt(cv::Mat& img, const FaceFrame& f, double x, double y, double ax, double ay,
                      double angle, double from, double to, const cv::Scalar& c, int thickness) {
  cv::ellipse(img, f.at(x, y), f.axes(ax, ay), f.roll + angle, from, to, c, thickness, cv::LINE_AA);
}

inline void drawHair(cv::Mat& img, const FaceLook& p, const FaceFrame& f, double b) {
  if (p.hairStyle == 1) {  // long: falls behind the face to below the chin
    ellipseAt(img, f, 0, 0.0, 1.2, 0.95 * b, 0, 0, 360, p.hair, cv::FILLED);
  }
  ellipseAt(img, f, 0, -0.22 * b, 1.12, 0.92 * b, 0, 0, 360, p.hair, cv::FILLED);
}

inline void drawHairline(cv::Mat& img, const FaceLook& p, const FaceFrame& f, double b) {
  switch (p.hairStyle) {
    case 2:  // straight fringe down to just above the brows
      ellipseAt(img, f, 0, -0.78 * b, 1.0, 0.36 * b, 0, 0, 360, p.hair, cv::FILLED);
      break;
    case 3:  // receding: a thin band only
      ellipseAt(img, f, 0, -0.98 * b, 0.8, 0.12 * b, 0, 0, 360, p.hair, cv::FILLED);
      break;
    default:
      ellipseAt(img, f, 0.1, -0.86 * b, 1.0, 0.28 * b, -8, 0, 360, p.hair, cv::FILLED);
      break;
  }
}

inline void drawEye(cv::Mat& img, const FaceLook& p, const FacePose& pose, const FaceFrame& f,
                    double side, double y) {
  double x = side * p.eyeSpacing;
  double w = p.eyeSize;
  // Socket shadow: the dark band across the eyes is what the cascade keys on.
  ellipseAt(img, f, x, y, w * 1.35, w * 0.75, 0, 0, 360, scaled(p.skin, 0.72), cv::FILLED);
  ellipseAt(img, f, x, y, w, w * 0.45 * pose.eyeOpen, 0, 0, 360, cv::Scalar(225, 230, 235), cv::FILLED);
  double irisX = x + pose.gaze * w * 0.35;
  double r = w * 0.42 * std::min(1.0, pose.eyeOpen + 0.1);
  cv::circle(img, f.at(irisX, y), f.px(r), p.iris, cv::FILLED, cv::LINE_AA);
  cv::circle(img, f.at(irisX, y), f.px(r * 0.5), cv::Scalar(10, 10, 10), cv::FILLED, cv::LINE_AA);
  // Upper lid line.
  ellipseAt(img, f, x, y, w, w * 0.45 * pose.eyeOpen, 0, 180, 360, scaled(p.hair, 0.6), f.px(0.035));
  // Brow: an arc whose outer end tilts by the person's slant.
  double by = y - p.browLift;
  ellipseAt(img, f, x, by + 0.06, w * 1.3, 0.12, side * p.browSlant, 195, 345, scaled(p.hair, 0.8),
            f.px(p.browThickness));
}

inline void drawNose(cv::Mat& img, const FaceLook& p, const FacePose& pose, const FaceFrame& f,
                     double eyeY, double b) {
  double tipY = eyeY + p.noseLength * b;
  double shade = pose.sideLight >= 0 ? -1 : 1;  // shadow on the side away from the light
  cv::line(img, f.at(shade * p.noseWidth * 0.45, eyeY + 0.15), f.at(shade * p.noseWidth * 0.8, tipY - 0.05),
           scaled(p.skin, 0.8), f.px(0.07), cv::LINE_AA);
  ellipseAt(img, f, 0, tipY - 0.03, p.noseWidth, p.noseWidth * 0.5, 0, 0, 180, scaled(p.skin, 0.75), f.px(0.05));
  for (double s : {-1.0, 1.0}) {
    ellipseAt(img, f, s * p.noseWidth * 0.5, tipY, p.noseWidth * 0.28, p.noseWidth * 0.16, 0, 0, 360,
              scaled(p.skin, 0.45), cv::FILLED);
  }
}

inline void drawMouth(cv::Mat& img, const FaceLook& p, const FacePose& pose, const FaceFrame& f, double b) {
  double y = p.mouthHeight * b;
  double w = p.mouthWidth;
  double curve = 0.04 + 0.14 * std::fabs(pose.smile);
  double from = pose.smile >= 0 ? 0 : 180;
  double cy = pose.smile >= 0 ? y - curve * 0.5 : y + curve * 0.5;
  if (pose.smile > 0.6) {  // broad smile shows the teeth
    ellipseAt(img, f, 0, cy, w * 0.9, curve, 0, 0, 180, cv::Scalar(60, 50, 90), cv::FILLED);
  }
  ellipseAt(img, f, 0, cy, w, curve, 0, from, from + 180, p.lips, f.px(0.08));
  ellipseAt(img, f, 0, y + 0.04, w * 0.5, 0.07, 0, 0, 180, scaled(p.lips, 1.1), cv::FILLED);
}

}  // namespace synthetic_face_detail

// Draws the person into the frame (head, hair, shoulders), lit by the pose's
// light, over whatever the frame already shows.
inline void drawPerson(cv::Mat& frame, const FaceLook& p, const FacePose& pose) {
  using namespace synthetic_face_detail;
  double roll = pose.roll * CV_PI / 180.0;
  FaceFrame f{pose.centre, pose.width * 0.5, std::cos(roll), std::sin(roll), pose.roll};
  double b = p.aspect;  // face half-height in half-widths

  // Drawn on a copy so that the lighting applies to the person only.
  cv::Mat layer = frame.clone();
  ellipseAt(layer, f, 0, 2.6 * b, 2.3, 1.4 * b, 0, 0, 360, p.shirt, cv::FILLED);
  cv::rectangle(layer, f.at(-0.42, 0.6 * b), f.at(0.42, 1.6 * b), scaled(p.skin, 0.8), cv::FILLED);
  drawHair(layer, p, f, b);
  for (double s : {-1.0, 1.0}) {
    ellipseAt(layer, f, s * 0.98, -0.05 * b, 0.16, 0.28, 0, 0, 360, scaled(p.skin, 0.88), cv::FILLED);
  }
  ellipseAt(layer, f, 0, 0, 1.0, b, 0, 0, 360, p.skin, cv::FILLED);
  // Cheeks a little brighter than the eye band.
  for (double s : {-1.0, 1.0}) {
    ellipseAt(layer, f, s * 0.45, 0.22 * b, 0.32, 0.22, 0, 0, 360, scaled(p.skin, 1.06), cv::FILLED);
  }
  drawHairline(layer, p, f, b);
  double eyeY = -0.12 * b;
  for (double s : {-1.0, 1.0}) drawEye(layer, p, pose, f, s, eyeY);
  drawNose(layer, p, pose, f, eyeY, b);
  drawMouth(layer, p, pose, f, b);

  // Lighting: a gain and a slope across the face, applied to the person's pixels.
  cv::Mat diff;
  cv::absdiff(layer, frame, diff);
  cv::Mat mask;
  cv::cvtColor(diff, mask, cv::COLOR_BGR2GRAY);
  mask = mask > 0;
  cv::Mat gain(frame.size(), CV_32F);
  for (int y = 0; y < gain.rows; y++) {
    float* row = gain.ptr<float>(y);
    for (int x = 0; x < gain.cols; x++) {
      double t = std::clamp((x - pose.centre.x) / pose.width, -1.5, 1.5);
      row[x] = static_cast<float>(pose.light * (1.0 + 0.25 * pose.sideLight * t));
    }
  }
  cv::Mat lit;
  layer.convertTo(lit, CV_32FC3);
  cv::Mat gain3;
  cv::merge(std::vector<cv::Mat>{gain, gain, gain}, gain3);
  lit = lit.mul(gain3);
  lit.convertTo(lit, CV_8UC3);
  lit.copyTo(frame, mask);
}

// The softness of a camera image; hard drawn edges make the cascade see
// features where there are none.
inline void cameraBlur(cv::Mat& frame, double faceWidth) {
  cv::GaussianBlur(frame, frame, cv::Size(0, 0), std::max(0.8, faceWidth / 110.0));
}

inline void renderFace(cv::Mat& frame, const FaceLook& p, const FacePose& pose) {
  drawPerson(frame, p, pose);
  cameraBlur(frame, pose.width);
}
