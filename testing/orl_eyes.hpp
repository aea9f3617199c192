// Real faces with their eyes found: ORL photos (att_faces/sN/K.pgm) enlarged on
// a black canvas, as a frame would hold them, each with the Haar box the
// designed search gives it and the eye centres dlib's landmarks find in that
// box. For tests that check where a cut puts the eyes of real faces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/detectors/haar/cascade_lookup.hpp"
#include "recognizer/core/face_detect.hpp"
#include "testing/shared_data.hpp"

struct OrlEyes {
  cv::Mat canvas;  // 400 x 400 BGR
  cv::Rect box;
  EyeCentres eyes;
};

// Photos 1 and 2 of people 1..`people` whose canvas holds one Haar face; none
// when the landmarks or the photos are missing.
inline std::vector<OrlEyes> orlEyes(int people = 40) {
  std::vector<OrlEyes> found;
  std::shared_ptr<const LandmarkAligner> aligner;
  cv::CascadeClassifier cascade;
  if (!loadLandmarkAligner(aligner).empty() || !loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml"))) {
    return found;
  }
  for (int s = 1; s <= people; s++) {
    for (int k = 1; k <= 2; k++) {
      cv::Mat photo = cv::imread(kSharedDataDir + "/att_faces/s" + std::to_string(s) + "/" + std::to_string(k) + ".pgm",
                                 cv::IMREAD_COLOR);
      if (photo.empty()) return {};
      OrlEyes face{cv::Mat(400, 400, CV_8UC3, cv::Scalar::all(0)), {}, {}};
      cv::resize(photo, face.canvas(cv::Rect(108, 88, 184, 224)), cv::Size(184, 224));
      std::vector<cv::Rect> boxes = findFaces(face.canvas, cascade);
      if (boxes.size() != 1) continue;
      face.box = boxes[0];
      cv::Mat grey;
      cv::cvtColor(face.canvas, grey, cv::COLOR_BGR2GRAY);
      face.eyes = eyeCentres(aligner->landmarks(grey, face.box));
      found.push_back(face);
    }
  }
  return found;
}
