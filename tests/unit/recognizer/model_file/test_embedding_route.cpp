// The embedding route over given embeddings (no network needed): person means,
// the nearest mean naming a face and the threshold refusing it, the auto
// threshold from held-out training faces, the tracks' own from pooled pairs;
// and a model file keeping the route and the tracks' threshold exactly,
// refusing one whose rows do not fit its people; a model of the route alone,
// without the designed part.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recognizer/model_file/model_file.hpp"
#include "recognizer/model_file/model_writer.hpp"
#include "recognizer/naming/reject_request.hpp"
#include "recognizer/routes/embedding/embedding_route.hpp"
#include "recognizer/routes/embedding/embedding_naming.hpp"
#include "testing/shared_data.hpp"
#include "testing/trained_face_sets.hpp"

namespace {

// Person p's faces at p along axis 0, at +s, -s, +2s, -2s ... along axis 1 + p.
struct Faces {
  cv::Mat rows;
  std::vector<int> personOf;
};

Faces spreadFaces(int people, int each, float spread) {
  Faces faces;
  for (int p = 0; p < people; p++) {
    for (int i = 0; i < each; i++) {
      cv::Mat row = cv::Mat::zeros(1, kEmbeddingSize, CV_32F);
      row.at<float>(0) = static_cast<float>(p);
      row.at<float>(1 + p) = spread * static_cast<float>((i / 2 + 1) * (i % 2 == 0 ? 1 : -1));
      faces.rows.push_back(row);
      faces.personOf.push_back(p);
    }
  }
  return faces;
}

cv::Mat at(float x0, float x1 = 0) {
  cv::Mat row = cv::Mat::zeros(1, kEmbeddingSize, CV_32F);
  row.at<float>(0) = x0, row.at<float>(1) = x1;
  return row;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace

TEST(EmbeddingRoute, NearestMeanNamesAndTheThresholdRefuses) {
  Faces faces = spreadFaces(3, 4, 0.1f);
  EmbeddingRoute route = trainEmbeddingRoute({"a", "b", "c"}, faces.rows, faces.personOf, "sha");
  ASSERT_EQ(route.personMeans.rows, 3);
  EXPECT_NEAR(route.personMeans.at<float>(1, 0), 1.0f, 1e-6);
  EXPECT_NEAR(route.personMeans.at<float>(1, 2), 0.0f, 1e-6);
  struct Case {
    cv::Mat embedding;
    double threshold;
    std::string name;
    int person, second;
  };
  const Case cases[] = {
      {at(0.1f), -1, "a", 0, 1},   {at(1.4f), -1, "b", 1, 2},  {at(2.6f), -1, "c", 2, 1},
      {at(1.4f), 0.5, "b", 1, 2},  {at(1.5f), 0.45, "none", 1, 2},  // halfway: b is found first, 0.5 away
      {at(1.0f, 0.39f), 0.4, "b", 1, 0},  {at(1.0f, 0.41f), 0.4, "none", 1, 0},
  };
  for (const Case& c : cases) {
    EmbeddingAnswer answer = nameByEmbeddingAt(route, c.embedding, c.threshold);
    EXPECT_EQ(answer.name, c.name) << c.embedding.at<float>(0) << " at " << c.threshold;
    EXPECT_EQ(answer.person, c.person);
    EXPECT_EQ(answer.second, c.second);
  }
  // One person is a route (every other face a stranger); nobody is none.
  EXPECT_EQ(trainEmbeddingRoute({"a"}, faces.rows.rowRange(0, 4), {0, 0, 0, 0}, "").personMeans.rows, 1);
  EXPECT_THROW(trainEmbeddingRoute({}, faces.rows.rowRange(0, 0), {}, ""), std::invalid_argument);
  EXPECT_THROW(trainEmbeddingRoute({"a", "b"}, faces.rows.colRange(0, 64), faces.personOf, ""), std::invalid_argument);
}

TEST(EmbeddingRoute, AutoThresholdLiesBetweenHeldOutOwnAndOtherDistances) {
  // Four faces at +-0.1 and +-0.2 around each mean: held out, a face is 4/3 of
  // its offset from the others' mean; people 1 apart.
  Faces faces = spreadFaces(3, 4, 0.1f);
  EmbeddingRoute route = trainEmbeddingRoute({"a", "b", "c"}, faces.rows, faces.personOf, "");
  HeldOutDistances d = heldOutDistances(route);
  EXPECT_NEAR(d.ownHigh, 0.2 * 4 / 3, 1e-5);
  EXPECT_NEAR(d.otherLow, std::sqrt(1 + 0.01), 1e-5);  // a face at offset 0.1 to the next mean
  EXPECT_DOUBLE_EQ(route.autoThreshold, 0.45);         // halfway (0.64) is above the band
  // One face each: nothing to hold out.
  Faces single = spreadFaces(3, 1, 0.1f);
  EXPECT_LT(trainEmbeddingRoute({"a", "b", "c"}, single.rows, single.personOf, "").autoThreshold, 0);
}

TEST(EmbeddingRoute, AutoThresholdIsHalfwayHeldWithinTheBand) {
  struct Case {
    HeldOutDistances distances;
    double expected;
  };
  const Case cases[] = {
      {{0.37, 0.51}, 0.44},  {{0.36, 0.52}, 0.44}, {{0.30, 0.50}, 0.43},  {{0.37, 0.386}, 0.43},
      {{0.34, 0.70}, 0.45},  {{0.37, 0.49}, 0.43}, {{0.37, 0.53}, 0.45},  {{0.42, 0.46}, 0.44},
      {{-1, 0.50}, -1},      {{0.37, -1}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(autoEmbeddingThreshold(c.distances), c.expected, 1e-12)
        << c.distances.ownHigh << ", " << c.distances.otherLow;
  }
  // Closer people: their means 0.1 apart, their faces 0.03 and 0.06 off them.
  Faces close = spreadFaces(3, 4, 0.03f);
  for (int i = 0; i < close.rows.rows; i++) close.rows.at<float>(i, 0) *= 0.1f;
  EmbeddingRoute near = trainEmbeddingRoute({"a", "b", "c"}, close.rows, close.personOf, "");
  EXPECT_DOUBLE_EQ(near.autoThreshold, 0.43);  // halfway (about 0.09) is below it
}

TEST(EmbeddingRoute, OtherLowIsTheNearestRankFifthPercentile) {
  // 4 people of 10 faces, each face somewhere else around its person: the
  // 40 distances to the nearest other person's mean all differ, and the 5th
  // percentile is the 2nd smallest (ceil(0.05 * 40) = 2).
  Faces faces;
  cv::RNG random(7);
  for (int p = 0; p < 4; p++) {
    for (int i = 0; i < 10; i++) {
      cv::Mat row = cv::Mat::zeros(1, kEmbeddingSize, CV_32F);
      row.at<float>(0) = static_cast<float>(p);
      for (int k = 10; k < 20; k++) row.at<float>(k) = random.uniform(-0.3f, 0.3f);
      faces.rows.push_back(row);
      faces.personOf.push_back(p);
    }
  }
  EmbeddingRoute route = trainEmbeddingRoute({"a", "b", "c", "d"}, faces.rows, faces.personOf, "");
  std::vector<double> other;
  for (int i = 0; i < faces.rows.rows; i++) {
    double nearest = 1e9;
    for (int q = 0; q < 4; q++) {
      if (q == faces.personOf[static_cast<size_t>(i)]) continue;
      cv::Mat mean = cv::Mat::zeros(1, kEmbeddingSize, CV_64F), row;
      for (int j = 0; j < faces.rows.rows; j++) {
        faces.rows.row(j).convertTo(row, CV_64F);
        if (faces.personOf[static_cast<size_t>(j)] == q) mean += row / 10;
      }
      faces.rows.row(i).convertTo(row, CV_64F);
      nearest = std::min(nearest, cv::norm(row, mean));
    }
    other.push_back(nearest);
  }
  std::sort(other.begin(), other.end());
  ASSERT_LT(other[1] + 1e-4, other[2]);
  EXPECT_NEAR(heldOutDistances(route).otherLow, other[1], 1e-5);
}

// Tracks: every pair of a person's faces pooled and held out of its mean. With
// faces at +-0.1 and +-0.2, a pair's mean lies |a + b| from the other two's
// (0, 0.1 or 0.3), and 1 or more from the next person's.
TEST(EmbeddingRoute, TrackThresholdComesFromPooledPairsHeldWithinItsOwnBand) {
  Faces faces = spreadFaces(3, 4, 0.1f);
  EmbeddingRoute route = trainEmbeddingRoute({"a", "b", "c"}, faces.rows, faces.personOf, "");
  HeldOutDistances pooled = pooledHeldOutDistances(route);
  EXPECT_NEAR(pooled.ownHigh, 0.3, 1e-5);
  EXPECT_NEAR(pooled.otherLow, 1.0, 1e-5);
  struct Case {
    HeldOutDistances distances;
    double expected;
  };
  const Case cases[] = {
      {{0.30, 1.00}, 0.49}, {{0.30, 0.50}, 0.48}, {{0.46, 0.51}, 0.485}, {{-1, 0.5}, -1}, {{0.4, -1}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(autoTrackThreshold(c.distances), c.expected, 1e-12) << c.distances.ownHigh << ", " << c.distances.otherLow;
  }
  // Two faces a person leave no pair to hold out; one person no other to measure.
  Faces two = spreadFaces(3, 2, 0.1f);
  EXPECT_LT(pooledHeldOutDistances(trainEmbeddingRoute({"a", "b", "c"}, two.rows, two.personOf, "")).ownHigh, 0);
  EXPECT_LT(pooledHeldOutDistances(trainEmbeddingRoute({"a"}, faces.rows.rowRange(0, 4), {0, 0, 0, 0}, "")).otherLow, 0);
}

// --reject auto gives tracks their own threshold and keeps it in the settings
// (so a saved model names tracks alike); a given threshold or off is the
// tracks' as well as the faces'; a loaded model without --reject keeps its own.
TEST(EmbeddingRoute, OnlyTheAutoRuleGivesTracksAThresholdOfTheirOwn) {
  Faces faces = spreadFaces(3, 4, 0.1f);
  std::shared_ptr<NamingRoute> route =
      embeddingRouteOf(trainEmbeddingRoute({"a", "b", "c"}, faces.rows, faces.personOf, ""));
  struct Case {
    const char* words;  // --reject's value; "" none
    bool trained;
    double expected;
  };
  const Case cases[] = {{"auto", true, 0.49}, {"auto", false, 0.49}, {"0.5", true, -1}, {"off", true, -1},
                        {"", true, -1},       {"", false, 0.47}};
  for (const Case& c : cases) {
    RejectRequest request;
    request.trained = c.trained;
    if (*c.words) {
      ASSERT_EQ(parseRejectRequest(c.words, request), "");
    }
    RecognizerSettings settings;
    settings.trackRejectionThreshold = 0.47;  // what a loaded model held
    std::FILE* notes = std::tmpfile();
    ASSERT_TRUE(notes);
    EXPECT_EQ(route->chooseStrangerRule(request, settings, notes), "");
    std::rewind(notes);
    char line[512] = "";
    bool said = false;
    while (std::fgets(line, sizeof line, notes)) said = said || std::string(line).find("for tracks") != std::string::npos;
    std::fclose(notes);
    EXPECT_DOUBLE_EQ(settings.trackRejectionThreshold, c.expected) << c.words << " " << c.trained;
    EXPECT_EQ(said, std::string(c.words) == "auto") << c.words << " " << c.trained;
  }
}

TEST(EmbeddingModelFile, TheRouteIsKeptExactlyAndRowsThatDoNotFitAreRefused) {
  SKIP_WITHOUT_SHARED_DATA();
  OrlFaceSet orl = orlFaceSet("EmbeddingModelFile.Saved", 4, 3);
  testing::internal::CaptureStdout();
  TrainedRecognizer recognizer = trainRecognizer(std::make_unique<ImageSet>(std::move(orl.set)), 100.0);
  testing::internal::GetCapturedStdout();
  Faces faces = spreadFaces(4, 3, 0.1f);
  cv::randu(faces.rows, -1, 1);  // any numbers survive the file exactly
  const EmbeddingRoute good = trainEmbeddingRoute(recognizer.svmClassifier->labels, faces.rows, faces.personOf,
                                                  std::string(64, 'a'));
  recognizer.settings.features = "embedding";
  recognizer.route = embeddingRouteOf(good);
  recognizer.settings.trackRejectionThreshold = 0.4851234567891234;
  const std::string dir = makeScratchDir("EmbeddingModelFile.Files");
  for (const std::string name : {"m.yml", "m.json", "m.xml.gz"}) {
    ASSERT_EQ(saveModel(dir + "/" + name, recognizer), "") << name;
    TrainedRecognizer loaded;
    ASSERT_EQ(loadModel(dir + "/" + name, loaded), "") << name;
    ASSERT_TRUE(embeddingStateOf(loaded)) << name;
    const EmbeddingRoute& b = *embeddingStateOf(loaded);
    EXPECT_EQ(b.labels, good.labels);
    EXPECT_EQ(b.personOf, good.personOf);
    EXPECT_EQ(b.weightsSha256, good.weightsSha256);
    EXPECT_EQ(b.autoThreshold, good.autoThreshold);
    EXPECT_EQ(loaded.settings.trackRejectionThreshold, recognizer.settings.trackRejectionThreshold) << name;
    EXPECT_TRUE(same(b.faces, good.faces) && same(b.personMeans, good.personMeans)) << name;
  }
  struct Case {
    const char* name;
    EmbeddingRoute route;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({"64 numbers a face", good, "embeddingRoute.faces is 12 x 64, expected 128 columns"});
  cases.back().route.faces = good.faces.colRange(0, 64).clone();
  cases.push_back({"a person of none", good, "embeddingRoute.personOf holds 4, not one of the people"});
  cases.back().route.personOf[5] = 4;
  cases.push_back({"a face without a person", good, "embeddingRoute.personOf holds 11 entries, expected 12"});
  cases.back().route.personOf.pop_back();
  cases.push_back({"a person mean missing", good, "embeddingRoute.personMeans is 3 x 128, expected 4 x 128"});
  cases.back().route.personMeans = good.personMeans.rowRange(0, 3).clone();
  for (const Case& c : cases) {
    recognizer.route = embeddingRouteOf(c.route);
    ASSERT_EQ(writeModelFile(dir + "/bad.yml", recognizer), "") << c.name;
    TrainedRecognizer loaded;
    const std::string error = loadModel(dir + "/bad.yml", loaded);
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
  }
  recognizer.route = nullptr;
  ASSERT_EQ(writeModelFile(dir + "/none.yml", recognizer), "");
  TrainedRecognizer loaded;
  EXPECT_NE(loadModel(dir + "/none.yml", loaded).find("settings.features is embedding, but embeddingRoute is missing"),
            std::string::npos);
}

// A set too small for the designed route trains the embedding route alone: its
// model holds the people and the route but no projection, machines or
// neighbours, and loads without them; only such a model may lack them.
TEST(EmbeddingModelFile, AModelOfTheRouteAloneHoldsNoDesignedPartAndOnlyItMayLackOne) {
  Faces faces = spreadFaces(3, 1, 0.1f);
  TrainedRecognizer alone;
  alone.settings.features = "embedding";
  alone.settings.designedRoute = "untrained";
  alone.route = embeddingRouteOf(
      trainEmbeddingRoute({"ada", "boris", "chen"}, faces.rows, faces.personOf, std::string(64, 'a')));
  const std::string dir = makeScratchDir("EmbeddingModelFile.Alone");
  for (const std::string name : {"m.yml", "m.json", "m.xml.gz"}) {
    ASSERT_EQ(saveModel(dir + "/" + name, alone), "") << name;
    TrainedRecognizer loaded;
    ASSERT_EQ(loadModel(dir + "/" + name, loaded), "") << name;
    EXPECT_FALSE(loaded.trainingSet || loaded.svmClassifier || loaded.nnClassifier) << name;
    ASSERT_TRUE(embeddingStateOf(loaded)) << name;
    EXPECT_EQ(loaded.settings.designedRoute, "untrained");
    EXPECT_EQ(embeddingStateOf(loaded)->labels, embeddingStateOf(alone)->labels);
    EXPECT_TRUE(same(embeddingStateOf(loaded)->personMeans, embeddingStateOf(alone)->personMeans)) << name;
  }
  const std::string text = fileText(dir + "/m.yml");
  for (const char* key : {"setMean", "Wopt", "machines", "nearestNeighbour"}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  struct Case {
    const char* name;
    std::string from, to, expected;
  };
  const std::vector<Case> cases = {
      {"claims the designed route", "designedRoute: untrained", "designedRoute: trained", "setMean"},
      {"of the designed features", "features: embedding", "features: pixels",
       "settings.designedRoute is untrained, which only a model of the embedding features can be"},
      {"neither", "designedRoute: untrained", "designedRoute: maybe",
       "settings.designedRoute is \"maybe\", neither trained nor untrained"},
  };
  for (const Case& c : cases) {
    std::string changed = text;
    ASSERT_NE(changed.find(c.from), std::string::npos) << c.name;
    changed.replace(changed.find(c.from), c.from.size(), c.to);
    const std::string path = dir + "/bad.yml";
    std::ofstream(path, std::ios::trunc) << changed;
    TrainedRecognizer loaded;
    const std::string error = loadModel(path, loaded);
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
  }

  // One person alone trains this route, so its saved model loads (a model of
  // the designed route needs two, for its machines); one of nobody is refused.
  Faces one = spreadFaces(1, 2, 0.1f);
  alone.route = embeddingRouteOf(trainEmbeddingRoute({"ada"}, one.rows, one.personOf, std::string(64, 'a')));
  ASSERT_EQ(saveModel(dir + "/one.yml", alone), "");
  TrainedRecognizer loaded;
  ASSERT_EQ(loadModel(dir + "/one.yml", loaded), "");
  ASSERT_TRUE(embeddingStateOf(loaded));
  EXPECT_EQ(embeddingStateOf(loaded)->labels, std::vector<std::string>{"ada"});
  std::string nobody = fileText(dir + "/one.yml");
  const std::string ada = "labels:\n   - ada\n";
  ASSERT_NE(nobody.find(ada), std::string::npos) << nobody.substr(0, 400);
  nobody.replace(nobody.find(ada), ada.size(), "labels: []\n");
  std::ofstream(dir + "/nobody.yml", std::ios::trunc) << nobody;
  EXPECT_NE(loadModel(dir + "/nobody.yml", loaded).find("labels: a model needs at least 1 person, found 0"),
            std::string::npos);
}
