#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "recognizer/routes/designed/face_naming.hpp"
#include "testing/shared_data.hpp"
#include "testing/trained_face_sets.hpp"

// The verdict's name is classify's, face for face, on real faces of known people
// and of people the recognizer never saw; its votes are the winner's duels won
// (a name needs more than half of its 5 duels); its distance is the one to the
// nearest projected training face, 0 for a training face itself.
TEST(FaceNaming, NameIsClassifysAndDistanceTheNearestSamples) {
  SKIP_WITHOUT_SHARED_DATA();
  OrlFaceSet orl = orlFaceSet("FaceNamingOrl", 6, 4);
  TrainedRecognizer recognizer;
  recognizer.trainingSet = std::make_unique<ImageSet>(orl.set);
  testing::internal::CaptureStdout();
  recognizer.svmClassifier = std::make_unique<SVMOneVsOneClassifier>(recognizer.trainingSet.get());
  recognizer.nnClassifier = std::make_unique<NNClassifier>(recognizer.trainingSet.get(), 100.0);
  testing::internal::GetCapturedStdout();

  for (const auto& [label, crop] : orl.crops) {
    SCOPED_TRACE("training face of " + label);
    FaceVerdict verdict = nameFace(recognizer, crop);
    EXPECT_EQ(verdict.name, label);
    EXPECT_EQ(verdict.votes, 5);
    EXPECT_NEAR(verdict.nearestDistance, 0.0, 1e-4);
  }
  OrlFaceSet others = orlFaceSet("FaceNamingOthers", 9, 6);  // later images and unseen people
  int named = 0;
  for (const auto& [label, crop] : others.crops) {
    SCOPED_TRACE(label);
    FaceVerdict verdict = nameFace(recognizer, crop);
    EXPECT_EQ(verdict.name, recognizer.svmClassifier->classify(crop));
    cv::Mat query = projectFace(*recognizer.trainingSet, faceSample(crop));
    double nearest = 1e300;
    for (const cv::Mat& sample : recognizer.nnClassifier->samples) nearest = std::min(nearest, cv::norm(query, sample));
    EXPECT_NEAR(verdict.nearestDistance, nearest, 1e-9 * nearest);
    EXPECT_EQ(verdict.name != "none", verdict.votes >= 4) << verdict.votes;
    named += verdict.name != "none";
  }
  EXPECT_GT(named, 0);
  cv::Mat wrongSize(30, 30, CV_8UC3, cv::Scalar::all(9));
  FaceVerdict odd = nameFace(recognizer, wrongSize);
  EXPECT_EQ(odd.name, "none");
  EXPECT_EQ(odd.nearestDistance, -1);
}
