// A model file with the descriptor route: kept exactly, named by face for face
// as the recognizer that was saved, and refused with the field named when the
// route's matrices do not fit its people or each other.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recognizer/model_file/model_file.hpp"
#include "recognizer/model_file/model_writer.hpp"
#include "recognizer/routes/lbp_hog/descriptor_route.hpp"
#include "recognizer/routes/lbp_hog/lbp_hog_route.hpp"
#include "testing/named_faces.hpp"
#include "testing/shared_data.hpp"
#include "testing/trained_face_sets.hpp"

namespace {

// Six ORL people with five faces each, trained with the lbp-hog features and
// the route's stranger rule at its calibrated threshold.
TrainedRecognizer lbpHogRecognizer(OrlFaceSet& orl) {
  // Keeps what training prints out of the test's output. The capture has to be ended by
  // GetCapturedStdout before another one starts.
  testing::internal::CaptureStdout();
  // The image set is moved out of `orl`, so one face set can train only one recognizer; callers go
  // on to use just its crops.
  TrainedRecognizer recognizer = trainRecognizer(std::make_unique<ImageSet>(std::move(orl.set)), 100.0);
  testing::internal::GetCapturedStdout();
  // The route is trained on the images the recognizer now owns, so its labels are those of the
  // recognizer's own people.
  auto route = std::make_shared<DescriptorRoute>(trainCalibratedDescriptorRoute(describeFaces(*recognizer.trainingSet)));
  recognizer.settings.features = "lbp-hog";
  // The threshold is held by the route and also recorded in the settings, so both have to come
  // from the same training.
  storeDescriptorRejection(recognizer.settings, route->threshold);
  recognizer.route = lbpHogRouteOf(*route, recognizer.faceSize);
  return recognizer;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace

TEST(DescriptorModelFile, ALoadedRouteIsTheSavedOneAndNamesEveryFaceAlike) {
  SKIP_WITHOUT_SHARED_DATA();
  OrlFaceSet orl = orlFaceSet("DescriptorModelFile.Saved", 6, 5);
  TrainedRecognizer saved = lbpHogRecognizer(orl);
  const std::string dir = makeScratchDir("DescriptorModelFile.SavedFiles");
  // The ending picks the format, and ".gz" adds compression, so the matrices must survive YAML,
  // JSON and compressed XML unchanged.
  for (const std::string name : {"m.yml", "m.json", "m.xml.gz"}) {
    ASSERT_EQ(saveModel(dir + "/" + name, saved), "") << name;
    TrainedRecognizer loaded;
    ASSERT_EQ(loadModel(dir + "/" + name, loaded), "") << name;
    ASSERT_TRUE(descriptorStateOf(loaded)) << name;
    const DescriptorRoute &a = *descriptorStateOf(saved), &b = *descriptorStateOf(loaded);
    EXPECT_EQ(b.labels, a.labels);
    EXPECT_EQ(b.threshold, a.threshold);
    EXPECT_TRUE(same(b.mean, a.mean) && same(b.projection, a.projection) && same(b.personMeans, a.personMeans)) << name;
    // An empty string means that the recognizer can name faces; both are asked before the first
    // crop is named.
    ASSERT_EQ(readyToName(saved), "");
    ASSERT_EQ(readyToName(loaded), "");
    EXPECT_EQ(loaded.route->entry().name, "lbp-hog");
    for (const auto& [label, crop] : orl.crops) {
      FaceVerdict x = nameCrop(saved, crop), y = nameCrop(loaded, crop);
      EXPECT_EQ(y.name, x.name);
      // Scores are compared without a tolerance: the loaded matrices equal the saved ones bit for
      // bit, so the same computation must give the same number.
      EXPECT_EQ(y.score, x.score);
      EXPECT_EQ(y.threshold, a.threshold);
      EXPECT_EQ(y.runnerUp, x.runnerUp);
      EXPECT_EQ(x.voted, label);  // training faces are their own person's
    }
  }
}

TEST(DescriptorModelFile, RouteMatricesThatDoNotFitAreRefused) {
  SKIP_WITHOUT_SHARED_DATA();
  OrlFaceSet orl = orlFaceSet("DescriptorModelFile.Misfit", 6, 5);
  TrainedRecognizer recognizer = lbpHogRecognizer(orl);
  // A copy, because recognizer.route is replaced below. Its matrices still share their pixels with
  // every further copy, so the cases assign new matrices and do not write into these.
  const DescriptorRoute good = *descriptorStateOf(recognizer);
  struct Case {
    const char* name;
    DescriptorRoute route;
    std::string expected;
  };
  // For these six people a fitting route has a mean of 1 x 2051, a projection of 2051 x 5 and
  // person means of 6 x 5. Each case starts from the good route and spoils one matrix.
  std::vector<Case> cases;
  cases.push_back({"projection a column short", good, "descriptorRoute.projection is 2051 x 4, expected 2051 x 5"});
  cases.back().route.projection = good.projection.colRange(0, 4).clone();
  cases.push_back({"projection a row short", good, "descriptorRoute.mean is 1 x 2051, expected 1 x 2050"});
  // The message names the mean although the projection was cut: the length expected of the mean
  // follows the projection's rows, here 2050, so the untouched mean of 2051 is the one reported.
  cases.back().route.projection = good.projection.rowRange(0, 2050).clone();
  cases.push_back({"a person mean missing", good, "descriptorRoute.personMeans is 5 x 5, expected 6 x 5"});
  cases.back().route.personMeans = good.personMeans.rowRange(0, 5).clone();
  cases.push_back({"mean as a column", good, "descriptorRoute.mean is 2051 x 1, expected 1 x 2051"});
  // The transpose holds the same 2051 values, so this case fails on the shape alone.
  cases.back().route.mean = good.mean.t();
  const std::string dir = makeScratchDir("DescriptorModelFile.MisfitFiles");
  for (const Case& c : cases) {
    recognizer.route = lbpHogRouteOf(c.route, recognizer.faceSize);
    // Writing must succeed even for a misfit, which shows that the refusal comes from loading.
    ASSERT_EQ(writeModelFile(dir + "/m.yml", recognizer), "") << c.name;
    TrainedRecognizer loaded;
    EXPECT_NE(loadModel(dir + "/m.yml", loaded).find(c.expected), std::string::npos)
        << c.name << ": " << loadModel(dir + "/m.yml", loaded);
  }
  // A route whose descriptor is not lbp-hog's loads, but names nothing.
  DescriptorRoute shorter = good;
  // Mean and projection are shortened together, so they still agree on a length of 2050 and the
  // loader's checks pass. The person means have one column for each of the projection's five, not
  // for each descriptor value, so they need no change.
  shorter.mean = good.mean.colRange(0, 2050).clone();
  shorter.projection = good.projection.rowRange(0, 2050).clone();
  recognizer.route = lbpHogRouteOf(shorter, recognizer.faceSize);
  ASSERT_EQ(writeModelFile(dir + "/short.yml", recognizer), "");
  TrainedRecognizer loaded;
  ASSERT_EQ(loadModel(dir + "/short.yml", loaded), "");
  // The length is held against the lbp-hog descriptor of a 40 x 40 face only here, so a successful
  // load does not yet mean that the recognizer can name faces.
  EXPECT_EQ(readyToName(loaded), "the descriptor route is not one of 40 x 40 faces' lbp-hog descriptors");
}
