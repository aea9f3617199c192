// The tiny face detector built in OpenCV against the numbers of the package's
// own code (tools/detector_reference/detector_reference.cjs, TensorFlow.js on
// the CPU) on the same pictures: the raw output of every cell, and the faces
// the package's detect() answers after its decode and overlap suppression.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "common/detectors/dnn/dnn.hpp"
#include "common/detectors/dnn/tiny_face_net.hpp"
#include "testing/detector_pictures.hpp"
#include "testing/detector_weights_here.hpp"
#include "testing/shared_data.hpp"

namespace {

nlohmann::json reference() {
  std::ifstream in(std::string(LORVEX_SOURCE_DIR) + "/tests/fixtures/detector/reference_detections.json");
  return nlohmann::json::parse(in);
}

cv::Mat rgb(const cv::Mat& bgr) {
  cv::Mat out;
  cv::cvtColor(bgr, out, cv::COLOR_BGR2RGB);
  return out;
}

std::vector<DetectorPicture> pictures() {
  std::vector<DetectorPicture> all = detectorPictures(kSharedDataDir);
  EXPECT_EQ(all.size(), 2u) << "the ORL photos of " << kSharedDataDir;
  return all;
}

}  // namespace

// Float32 sums in another order leave differences of at most 5.4e-5 on outputs that
// reach 10 or so; a wrong layer, padding, pooling edge or layout moves whole
// cells by far more.
TEST(TinyFaceNet, RawOutputMatchesThePackagesOwnCodeOnSquareAndWidePictures) {
  SKIP_WITHOUT_DETECTOR_WEIGHTS();
  SKIP_WITHOUT_SHARED_DATA();
  nlohmann::json expected = reference();
  TinyFaceNet net(*detectorWeightsHere());
  for (const DetectorPicture& picture : pictures()) {
    SCOPED_TRACE(picture.name);
    const nlohmann::json& theirs = expected.at(picture.name);
    cv::Mat raw = net.forward(rgb(picture.bgr));
    ASSERT_EQ(raw.rows, theirs.at("rows").get<int>());
    ASSERT_EQ(raw.cols, theirs.at("columns").get<int>() * 25);
    const std::vector<double> values = theirs.at("output").get<std::vector<double>>();
    ASSERT_EQ(values.size(), raw.total());
    double largest = 0;
    for (size_t i = 0; i < values.size(); i++) {
      largest = std::max(largest, std::abs(raw.at<float>(static_cast<int>(i)) - values[i]));
    }
    EXPECT_LE(largest, 2e-4);
  }
}

TEST(TinyFaceNet, DecodesTheFacesThePackageFinds) {
  SKIP_WITHOUT_DETECTOR_WEIGHTS();
  SKIP_WITHOUT_SHARED_DATA();
  const nlohmann::json theirs = reference().at("square_416.png").at("faces");
  ASSERT_EQ(theirs.size(), 3u);  // the two ORL people and the demo person
  TinyFaceNet net(*detectorWeightsHere());
  std::vector<ScoredBox> ours = net.detect(rgb(pictures().at(0).bgr), 0.05);
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(ours[i].score, theirs[i].at("score").get<double>(), 1e-4);
    EXPECT_NEAR(ours[i].box.x, theirs[i].at("x").get<double>() * 416, 0.05);
    EXPECT_NEAR(ours[i].box.y, theirs[i].at("y").get<double>() * 416, 0.05);
    EXPECT_NEAR(ours[i].box.width, theirs[i].at("width").get<double>() * 416, 0.05);
    EXPECT_NEAR(ours[i].box.height, theirs[i].at("height").get<double>() * 416, 0.05);
  }
}

TEST(TinyFaceNet, OverlapSuppressionKeepsTheBestOfEachPlace) {
  // Two anchors of one cell scoring high on nearly the same box, one far away.
  cv::Mat raw(2, 2 * 25, CV_32F, cv::Scalar(-20));  // scores of sigmoid(-20): nothing
  auto set = [&](int row, int col, int anchor, float score) {
    float* v = raw.ptr<float>(row) + (col * 5 + anchor) * 5;
    v[0] = v[1] = v[2] = v[3] = 0;
    v[4] = score;
  };
  set(0, 0, 2, 2.0f);
  set(0, 0, 3, 3.0f);  // anchors 2.9 x 3.5 and 4.3 x 5.2 cells about one centre: IoU 0.46
  set(1, 1, 0, 1.0f);
  std::vector<ScoredBox> kept = TinyFaceNet::decode(raw, 0.5);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_NEAR(kept[0].score, 1 / (1 + std::exp(-3.0)), 1e-9);
  EXPECT_NEAR(kept[0].box.x + kept[0].box.width / 2, 16, 1e-9);
  EXPECT_NEAR(kept[1].box.y + kept[1].box.height / 2, 48, 1e-9);
  EXPECT_TRUE(TinyFaceNet::decode(raw, 0.96).empty());  // every score is at most sigmoid(3) = 0.953
}

TEST(TinyFaceNet, RefusesPicturesItCannotTakeAndWeightsOfAnotherNetwork) {
  SKIP_WITHOUT_DETECTOR_WEIGHTS();
  TinyFaceNet net(*detectorWeightsHere());
  EXPECT_THROW(net.forward(cv::Mat(100, 96, CV_8UC3)), std::invalid_argument);
  EXPECT_THROW(net.forward(cv::Mat(96, 96, CV_8UC1)), std::invalid_argument);
  NetworkWeights wrong = *detectorWeightsHere();
  wrong.erase("conv3/bias");
  try {
    TinyFaceNet broken(wrong);
    ADD_FAILURE() << "built without conv3/bias";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("conv3/bias"), std::string::npos) << e.what();
  }
}
