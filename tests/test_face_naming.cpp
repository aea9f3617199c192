#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "recognizer/naming/face_naming.hpp"
#include "tests/shared_data.hpp"
#include "tests/trained_face_sets.hpp"

// The verdict's name is classify's, face for face, on real faces of known people
// and of people the recognizer never saw; its distance is the nearest sample's.
TEST(FaceNaming, NameIsClassifysAndDistanceTheNearestSamples) {
  SKIP_WITHOUT_SHARED_DATA();
  OrlFaceSet orl = orlFaceSet("FaceNamingOrl", 6, 4);
  TrainedRecognizer recognizer;
  recognizer.trainingSet = std::make_unique<ImageSet>(orl.set);
  testing::internal::CaptureStdout();
  recognizer.svmClassifier = std::make_unique<SVMOneVsOneClassifier>(recognizer.trainingSet.get());
  recognizer.nnClassifier = std::make_unique<NNClassifier>(recognizer.trainingSet.get(), 100.0);
  testing::internal::GetCapturedStdout();

  OrlFaceSet others = orlFaceSet("FaceNamingOthers", 9, 6);  // later images and unseen people
  int named = 0;
  for (const auto& [label, crop] : others.crops) {
    SCOPED_TRACE(label);
    FaceVerdict verdict = nameFace(recognizer, crop);
    EXPECT_EQ(verdict.name, recognizer.svmClassifier->classify(crop));
    cv::Mat query = projectFace(*recognizer.trainingSet, faceSample(crop));
    EXPECT_EQ(verdict.nearestDistance, recognizer.nnClassifier->nearestSample(query).distance);
    EXPECT_GE(verdict.votes, 0);
    EXPECT_LE(verdict.votes, 5);
    named += verdict.name != "none";
  }
  EXPECT_GT(named, 0);
  cv::Mat wrongSize(30, 30, CV_8UC3, cv::Scalar::all(9));
  FaceVerdict odd = nameFace(recognizer, wrongSize);
  EXPECT_EQ(odd.name, "none");
  EXPECT_EQ(odd.nearestDistance, -1);
}
