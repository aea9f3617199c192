// What lorvex should answer for every face of a video, worked out in the test's
// own process from the training list, stage by stage: the list read into a set,
// its faces cleaned with the lighting and projected, each frame's faces found
// by the detector, each crop cleaned the same way, its vote taken, and its
// distance to the nearest training face measured by a plain loop over the
// projected training faces. The end-to-end tests hold the tool's records (which
// go through the frame loop, the naming rules and the outputs) against these.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/core/face_sample.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/routes/designed/face_naming.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/naming/trained_recognizer.hpp"
#include "testing/trained_face_sets.hpp"

struct ExpectedFace {
  int frame = 0;
  cv::Rect rect;
  std::string name;
  int votes = 0;
  double nearestDistance = 0;
};

// The recognizer a training list gives, its faces cleaned with `lighting`.
inline TrainedRecognizer recognizerOfList(const std::string& list, Lighting lighting) {
  auto set = std::make_unique<ImageSet>("training");
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string person, path;
    if (fields >> person >> path) set->addInstance(person, path);
  }
  applyLighting(*set, cv::Size(kCropSize, kCropSize), lighting);
  computeProjection(*set);
  testing::internal::CaptureStdout();  // "error" lines of machines that cannot be trained
  TrainedRecognizer recognizer = trainRecognizer(std::move(set), 100.0);
  testing::internal::GetCapturedStdout();
  return recognizer;
}

inline double nearestTrainingDistance(const TrainedRecognizer& recognizer, const cv::Mat& query) {
  double nearest = std::numeric_limits<double>::infinity();
  for (const cv::Mat& sample : recognizer.nnClassifier->samples) nearest = std::min(nearest, cv::norm(query, sample));
  return nearest;
}

inline std::vector<ExpectedFace> expectedFaces(const std::string& list, const std::string& video, Lighting lighting) {
  useSingleThread();
  TrainedRecognizer recognizer = recognizerOfList(list, lighting);
  cv::CascadeClassifier cascade(cascadePath("haarcascade_frontalface_alt.xml"));
  cv::VideoCapture capture(video);
  std::vector<ExpectedFace> faces;
  cv::Mat frame;
  for (int index = 0; capture.read(frame); index++) {
    FrameDetections found = findMarkAndCrop(frame, cascade);
    for (size_t i = 0; i < found.faces.size(); i++) {
      cv::Mat query =
          projectFace(*recognizer.trainingSet, litSample(faceSample(found.detections[i]), found.detections[i].size(),
                                                         lighting));
      FaceVerdict vote = verdictOfProjection(recognizer, query);
      faces.push_back({index, found.faces[i], vote.name, vote.votes, nearestTrainingDistance(recognizer, query)});
    }
  }
  return faces;
}

inline cv::Rect rectOf(const nlohmann::json& rect) {
  return {rect["x"].get<int>(), rect["y"].get<int>(), rect["width"].get<int>(), rect["height"].get<int>()};
}

// The face records of a jsonl run, checked against the faces worked out in the
// test, record for record in the detector's order.
inline void expectRecordsAre(const std::vector<std::string>& records, const std::vector<ExpectedFace>& expected) {
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < records.size(); i++) {
    SCOPED_TRACE(records[i]);
    nlohmann::json face = nlohmann::json::parse(records[i]);
    const ExpectedFace& e = expected[i];
    EXPECT_EQ(face["frame"], e.frame);
    EXPECT_EQ(rectOf(face["rect"]), e.rect);
    EXPECT_EQ(face["name"], e.name);
    EXPECT_EQ(face["votes"], e.votes);
    EXPECT_NEAR(face["nearestDistance"].get<double>(), e.nearestDistance, 1e-9 * (1 + e.nearestDistance));
  }
}


// The face records of a jsonl run's standard output: every line but the summary.
inline std::vector<std::string> faceRecords(const std::string& out) {
  std::vector<std::string> records;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) records.push_back(line);
  if (!records.empty()) records.pop_back();
  return records;
}
