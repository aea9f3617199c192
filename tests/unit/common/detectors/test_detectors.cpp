// The detectors of the registry beyond the designed one: a later pass's faces
// kept only where no earlier face is, the second Haar search on the locally
// equalised picture, the network searched on a smaller copy, and union's
// fixed order.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "common/detectors/detectors.hpp"
#include "common/detectors/dnn/dnn.hpp"
#include "common/detectors/haar/haar.hpp"
#include "common/network_weights.hpp"
#include "testing/detector_pictures.hpp"
#include "testing/detector_weights_here.hpp"
#include "testing/shared_data.hpp"

namespace {

// The network detector's weights beside the programs, where the build puts
// them; a test program, one folder below, finds them only when told, as lorvex
// finds them in a folder --weights names.
struct WeightsOfTheBuild : ::testing::Environment {
  void SetUp() override { setNetworkWeightsFolder(LORVEX_BUILD_DIR); }
};
const ::testing::Environment* const kWeightsOfTheBuild = ::testing::AddGlobalTestEnvironment(new WeightsOfTheBuild);

std::vector<cv::Rect> facesOf(const std::string& detector, const cv::Mat& picture) {
  PreparedDetector prepared = findFaceDetector(detector)->prepare("");
  EXPECT_TRUE(prepared.make) << loadFailure(*findFaceDetector(detector), prepared);
  return prepared.make()->detect(picture);
}

bool holdsCentreOf(const cv::Rect& box, const cv::Rect& face) {
  return box.contains(cv::Point(face.x + face.width / 2, face.y + face.height / 2));
}

}  // namespace

TEST(AddNewFaces, KeepsALaterFaceOnlyWhereNoEarlierFaceIs) {
  const std::vector<cv::Rect> earlier = {{100, 100, 50, 50}, {300, 100, 40, 40}};
  struct Case {
    const char* what;
    cv::Rect later;
    bool kept;
  } cases[] = {
      {"the same face", {102, 98, 50, 50}, false},
      {"its centre inside an earlier face", {110, 110, 60, 60}, false},
      {"larger, holding an earlier face's centre", {280, 80, 90, 90}, false},
      {"touching an earlier face, neither centre inside", {140, 140, 40, 40}, true},
      {"elsewhere", {500, 300, 60, 60}, true},
  };
  for (const Case& c : cases) {
    std::vector<cv::Rect> faces = earlier;
    addNewFaces(faces, {c.later});
    EXPECT_EQ(faces.size(), c.kept ? 3u : 2u) << c.what;
    EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), faces.begin())) << c.what << ": the earlier faces first";
  }
  // A pass's own faces are not weighed against each other, and keep their order.
  std::vector<cv::Rect> faces = earlier;
  addNewFaces(faces, {{500, 300, 60, 60}, {510, 310, 60, 60}});
  ASSERT_EQ(faces.size(), 4u);
  EXPECT_EQ(faces[2], cv::Rect(500, 300, 60, 60));
}

TEST(FaceDetectors, RegistryListsTheDesignedCascadeFirst) {
  EXPECT_EQ(faceDetectorNames(), "haar, haar-clahe, dnn or union");
  EXPECT_EQ(&designedDetector(), findFaceDetector("haar"));
  // The cascade's file option carries over to the detectors that search with it.
  for (const char* name : {"haar", "haar-clahe", "union"}) EXPECT_EQ(findFaceDetector(name)->fileOption, "--cascade");
  EXPECT_EQ(findFaceDetector("dnn")->fileOption, "");
  EXPECT_GT(findFaceDetector("union")->bytesPerSearchedPixel, findFaceDetector("haar-clahe")->bytesPerSearchedPixel);
}

TEST(FaceDetectors, ACascadeThatDoesNotLoadIsReportedByItsFile) {
  for (const char* name : {"haar", "haar-clahe", "union"}) {
    PreparedDetector prepared = findFaceDetector(name)->prepare("/nonexistent/cascade.xml");
    EXPECT_FALSE(prepared.make) << name;
    EXPECT_EQ(loadFailure(*findFaceDetector(name), prepared), "unable to load face cascade /nonexistent/cascade.xml");
  }
}

TEST(FaceDetectors, MissingNetworkFilesSayHowToGetThem) {
  try {
    findNetworkFiles("no_such_model.bin", "no_such_manifest.json", "the face detector weights");
    ADD_FAILURE() << "found files that do not exist";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "the face detector weights (no_such_model.bin and no_such_manifest.json) are not installed; run `bash "
              "scripts/setup.sh`, then build again");
  }
}

TEST(HaarClahe, KeepsTheDesignedFacesAndAddsThoseTheGlobalEqualisationLoses) {
  SKIP_WITHOUT_SHARED_DATA();
  cv::Mat dark = darkNoisyPicture(kSharedDataDir);
  ASSERT_FALSE(dark.empty());
  const cv::Rect missed(300, 80, 74, 90);  // s5 at 0.8
  std::vector<cv::Rect> designed = facesOf("haar", dark), both = facesOf("haar-clahe", dark);
  ASSERT_GT(both.size(), designed.size());
  EXPECT_TRUE(std::equal(designed.begin(), designed.end(), both.begin())) << "the designed search's faces first";
  EXPECT_TRUE(std::none_of(designed.begin(), designed.end(), [&](const cv::Rect& r) { return holdsCentreOf(missed, r); }));
  EXPECT_TRUE(std::any_of(both.begin(), both.end(), [&](const cv::Rect& r) { return holdsCentreOf(missed, r); }));
  // Where the designed search finds every face there is nothing to add.
  std::vector<DetectorPicture> clean = detectorPictures(kSharedDataDir);
  ASSERT_FALSE(clean.empty());
  EXPECT_EQ(facesOf("haar-clahe", clean[0].bgr), facesOf("haar", clean[0].bgr));
}

TEST(DnnDetector, FindsTheFacesInHaarLikeBoxesAndHonoursASmallerSearch) {
  SKIP_WITHOUT_DETECTOR_WEIGHTS();
  SKIP_WITHOUT_SHARED_DATA();
  cv::Mat dark = darkNoisyPicture(kSharedDataDir);
  ASSERT_FALSE(dark.empty());
  std::vector<cv::Rect> cascade = facesOf("haar-clahe", dark), network = facesOf("dnn", dark);
  ASSERT_EQ(cascade.size(), 4u);
  ASSERT_EQ(network.size(), 4u);
  for (const cv::Rect& face : cascade) {
    auto same = std::find_if(network.begin(), network.end(), [&](const cv::Rect& r) { return holdsCentreOf(face, r); });
    ASSERT_NE(same, network.end()) << face;
    // The mapped box is a square about the cascade's box, not the network's own wider one.
    EXPECT_EQ(same->width, same->height);
    EXPECT_NEAR(same->width, face.width, 0.2 * face.width) << face;
    EXPECT_NEAR(same->x + same->width / 2, face.x + face.width / 2, 0.12 * face.width) << face;
    EXPECT_NEAR(same->y + same->height / 2, face.y + face.height / 2, 0.12 * face.width) << face;
  }
  // The picture twice as large searched on a copy of its own size: the same faces, in its own pixels.
  cv::Mat large;
  cv::resize(dark, large, cv::Size(), 2, 2, cv::INTER_LINEAR);
  std::unique_ptr<FaceDetector> detector = dnnDetector().prepare("").make();
  std::vector<cv::Rect> halved = detector->detect(large, {dark.size(), cv::INTER_AREA, kDnnMinFace / 2});
  ASSERT_EQ(halved.size(), network.size());
  auto byX = [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; };
  std::vector<cv::Rect> sorted = network;
  std::sort(halved.begin(), halved.end(), byX);  // scores this close may come in another order
  std::sort(sorted.begin(), sorted.end(), byX);
  for (size_t i = 0; i < halved.size(); i++) {
    EXPECT_NEAR(halved[i].x, sorted[i].x, 3) << i;
    EXPECT_NEAR(halved[i].width, sorted[i].width, 3) << i;
  }
  // Faces below the smallest asked for are left out.
  int smallest = std::min_element(network.begin(), network.end(), [](auto& a, auto& b) { return a.width < b.width; })->width;
  EXPECT_EQ(detector->detect(dark, {dark.size(), cv::INTER_LINEAR, smallest + 1}).size(), network.size() - 1);
}

TEST(UnionDetector, TakesEveryPassInItsOrderTheSameOnEveryInstance) {
  SKIP_WITHOUT_DETECTOR_WEIGHTS();
  SKIP_WITHOUT_SHARED_DATA();
  cv::Mat dark = darkNoisyPicture(kSharedDataDir);
  ASSERT_FALSE(dark.empty());
  std::vector<cv::Rect> all = facesOf("union", dark), cascade = facesOf("haar-clahe", dark), network = facesOf("dnn", dark);
  // The Haar passes' faces first, each checked by the network (all four are
  // faces here), then the network's own where no Haar face is (none here).
  EXPECT_EQ(all, cascade);
  for (const cv::Rect& r : network) {
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const cv::Rect& a) { return holdsCentreOf(a, r); })) << r;
  }
  // Two detectors of one prepared maker, and one detector asked twice, answer alike.
  PreparedDetector prepared = findFaceDetector("union")->prepare("");
  std::unique_ptr<FaceDetector> a = prepared.make(), b = prepared.make();
  EXPECT_EQ(a->detect(dark), b->detect(dark));
  EXPECT_EQ(a->detect(dark), all);
}
