// The embedding network's squares levelled by the eyes: an ORL photo rolled by
// 12 degrees gives nearly the same square, and so nearly the same embedding,
// as the photo itself; cut unlevelled, the two differ plainly. Without an
// aligner the squares are the plain cut. On real faces the square holds the
// eyes where the network's training crops did.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/detectors/haar/cascade_lookup.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/embedding/face_embedder.hpp"
#include "recognizer/faces/embedding_faces.hpp"
#include "testing/embedding_weights_here.hpp"
#include "testing/orl_eyes.hpp"
#include "testing/shared_data.hpp"

namespace {

double embeddingDistance(const FaceEmbedding& a, const FaceEmbedding& b) {
  double sum = 0;
  for (int i = 0; i < kEmbeddingSize; i++) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum);
}

// Over the middle of the squares, the face itself: the photo's edge against
// the black canvas moves with the detection's size, which levelling keeps.
double meanGap(const cv::Mat& a, const cv::Mat& b) {
  const cv::Rect middle(35, 35, 80, 80);
  return cv::norm(a(middle), b(middle), cv::NORM_L1) / (middle.area() * a.channels());
}

}  // namespace

// The square the network sees holds a real face where the network's own
// training crops did: dlib's face chips (150 pixels, padding 0.25, from the
// mean face of its landmarks) put the eye centres at (47.5, 46.6) and
// (100.5, 46.6). Over 80 ORL photos cut from their Haar boxes, the mean eyes'
// midpoint lies within 3 pixels of the chips' and their distance within 15 %.
TEST(EmbeddingFaces, TheSquareHoldsTheEyesWhereTheNetworksChipsDo) {
  if (!landmarksBuilt()) GTEST_SKIP() << "this build has no dlib";
  SKIP_WITHOUT_SHARED_DATA();
  std::vector<OrlEyes> faces = orlEyes();
  ASSERT_GE(faces.size(), 60u);
  cv::Point2d left, right;
  for (const OrlEyes& face : faces) {
    const cv::Rect2d square = embeddingSquare(face.box);
    auto inCut = [&square](cv::Point2d p) { return (p - square.tl()) * (kEmbeddingSide / square.width); };
    left += inCut(face.eyes.left) / static_cast<double>(faces.size());
    right += inCut(face.eyes.right) / static_cast<double>(faces.size());
  }
  const cv::Point2d chipLeft(47.55, 46.60), chipRight(100.48, 46.60);
  EXPECT_LT(cv::norm((left + right) / 2 - (chipLeft + chipRight) / 2), 3.0) << left << " " << right;
  EXPECT_NEAR(cv::norm(right - left) / cv::norm(chipRight - chipLeft), 1.0, 0.15) << left << " " << right;
  EXPECT_NEAR(left.y, right.y, 3.0);
}

TEST(EmbeddingFaces, EyeRollIsTheEyeLinesAngleAndNoneWithoutEyes) {
  EXPECT_DOUBLE_EQ(eyeRoll({{10, 20}, {30, 20}}), 0);
  EXPECT_NEAR(eyeRoll({{10, 20}, {30, 40}}), CV_PI / 4, 1e-12);   // right eye lower: turned clockwise
  EXPECT_NEAR(eyeRoll({{10, 20}, {30, 0}}), -CV_PI / 4, 1e-12);
  EXPECT_DOUBLE_EQ(eyeRoll(EyeCentres()), 0);                      // no landmarks found
  cv::Mat frame(200, 200, CV_8UC3);
  cv::randu(frame, 0, 255);
  const cv::Rect face(40, 30, 100, 110);
  std::vector<cv::Mat> cuts = cutEmbeddingFaces(frame, {face}, nullptr);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cv::norm(cuts[0], cutEmbeddingFace(frame, face), cv::NORM_INF), 0);
}

TEST(EmbeddingFaces, ARolledPhotoGivesNearlyTheSameSquareAndEmbeddingLevelled) {
  if (!landmarksBuilt()) GTEST_SKIP() << "this build has no dlib";
  SKIP_WITHOUT_SHARED_DATA();
  SKIP_WITHOUT_EMBEDDING_WEIGHTS();
  cv::Mat photo = cv::imread(kSharedDataDir + "/att_faces/s1/1.pgm", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  cv::Mat canvas(400, 400, CV_8UC3, cv::Scalar::all(0));
  cv::resize(photo, canvas(cv::Rect(108, 88, 184, 224)), cv::Size(184, 224));
  cv::Mat rolled;
  cv::warpAffine(canvas, rolled, cv::getRotationMatrix2D(cv::Point2f(200, 200), 12, 1), canvas.size());

  cv::CascadeClassifier cascade;
  ASSERT_TRUE(loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml")));
  std::shared_ptr<const LandmarkAligner> aligner;
  ASSERT_EQ(loadLandmarkAligner(aligner), "");
  std::vector<cv::Mat> levelled, plain;
  for (const cv::Mat* picture : {&canvas, &rolled}) {
    std::vector<cv::Rect> faces = findFaces(*picture, cascade);
    ASSERT_FALSE(faces.empty());
    levelled.push_back(cutEmbeddingFaces(*picture, {faces[0]}, aligner.get())[0]);
    plain.push_back(cutEmbeddingFaces(*picture, {faces[0]}, nullptr)[0]);
  }
  const double levelledGap = meanGap(levelled[0], levelled[1]);
  const double plainGap = meanGap(plain[0], plain[1]);
  EXPECT_LT(levelledGap, 0.85 * plainGap) << "mean grey-level gaps over the middle of the squares";
  // The landmarks found again on each square: level when levelled, the roll
  // still there when not.
  auto degreesOf = [&aligner](const cv::Mat& cut) {
    cv::Mat grey;
    cv::cvtColor(cut, grey, cv::COLOR_RGB2GRAY);
    return eyeRoll(eyeCentres(aligner->landmarks(grey, cv::Rect(0, 0, cut.cols, cut.rows)))) * 180 / CV_PI;
  };
  EXPECT_NEAR(degreesOf(levelled[0]), 0, 1);
  EXPECT_NEAR(degreesOf(levelled[1]), 0, 1);
  EXPECT_LT(degreesOf(plain[1]), -10);

  FaceEmbedder embedder(*embeddingWeightsHere());
  std::vector<FaceEmbedding> vectors = embedder.embedFaces({levelled[0], levelled[1], plain[0], plain[1]});
  const double levelledDistance = embeddingDistance(vectors[0], vectors[1]);
  EXPECT_LT(levelledDistance, 0.2) << "the route's stranger threshold is 0.40";
  EXPECT_GT(embeddingDistance(vectors[2], vectors[3]), 1.5 * levelledDistance);
}
