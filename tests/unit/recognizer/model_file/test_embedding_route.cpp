// The embedding route over given embeddings: person means, the nearest mean
// naming a face and the threshold refusing it, the auto threshold from
// held-out training faces, the tracks' own from pooled pairs; the track pool
// judging a drawn face's track by the tracks' threshold (with the network);
// small means (--small-copies) naming faces but not tracks;
// and a model file keeping the route and the tracks' threshold exactly,
// refusing one whose rows do not fit its people; a model of the route alone,
// without the designed part.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "recognizer/faces/embedding_faces.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "recognizer/model_file/model_writer.hpp"
#include "recognizer/naming/reject_request.hpp"
#include "recognizer/routes/embedding/embedding_route.hpp"
#include "recognizer/routes/embedding/embedding_naming.hpp"
#include "testing/embedding_weights_here.hpp"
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

// The faces of a track each judged by the faces' threshold, the track's mean
// by the tracks' own (the faces' where the settings hold none): a person mean
// 0.46 from a face's embedding names the face and its track, or refuses them,
// on each side of its own threshold. A small mean near the face names the
// face, never the track.
TEST(EmbeddingRoute, TheTrackPoolJudgesByTheTracksOwnThreshold) {
  SKIP_WITHOUT_EMBEDDING_WEIGHTS();
  cv::Mat frame(160, 160, CV_8UC3, cv::Scalar(40, 40, 40));
  cv::ellipse(frame, cv::Point(80, 84), cv::Size(46, 60), 0, 0, 360, cv::Scalar(150, 170, 200), cv::FILLED);
  for (int side : {-1, 1}) cv::circle(frame, cv::Point(80 + 20 * side, 70), 7, cv::Scalar(30, 30, 30), cv::FILLED);
  cv::line(frame, cv::Point(62, 112), cv::Point(98, 112), cv::Scalar(60, 60, 140), 4);
  const std::vector<cv::Rect> faces = {cv::Rect(30, 30, 100, 100)};
  FaceEmbedder embedder(*embeddingWeightsHere());
  const cv::Mat seen = embedFaceRows(embedder, cutEmbeddingFaces(frame, faces, nullptr));
  cv::Mat means;
  means.push_back(cv::Mat(seen + at(0.46f)));
  means.push_back(cv::Mat(seen + at(0, 1.0f)));
  EmbeddingRoute plain = trainEmbeddingRoute({"a", "b"}, means, {0, 1}, "");
  EmbeddingRoute small = plain;
  small.smallMeans = means.clone();
  cv::Mat(seen + at(0, 0.1f)).copyTo(small.smallMeans.row(0));
  struct Case {
    double faces, tracks;               // the settings' thresholds (tracks < 0: none of their own)
    bool small;                         // a's small mean 0.1 from the face
    const char* faceName, *trackName;
    double faceDistance;
  };
  const Case cases[] = {{0.44, 0.48, false, "none", "a", 0.46},
                        {0.44, -1, false, "none", "none", 0.46},
                        {0.47, 0.45, false, "a", "none", 0.46},
                        {0.44, 0.45, true, "a", "none", 0.1}};
  for (const Case& c : cases) {
    const std::shared_ptr<NamingRoute> route = embeddingRouteOf(c.small ? small : plain);
    RecognizerSettings settings;
    settings.rejectionRule = kEmbeddingRejection;
    settings.rejectionThreshold = c.faces;
    settings.trackRejectionThreshold = c.tracks;
    setEmbeddingWeightsFolder(LORVEX_BUILD_DIR);  // the test program is not beside the weights
    const std::string used = route->useSettings(settings);
    setEmbeddingWeightsFolder("");
    ASSERT_EQ(used, "");
    NamerSettings namerSettings;
    namerSettings.evidence = true;
    std::unique_ptr<FaceNamer> namer = route->namer(namerSettings);
    std::unique_ptr<TrackPool> pool = route->trackPool();
    for (int k = 0; k < 3; k++) {
      namer->seeFrame(frame, faces);
      const std::vector<NamedFace> named = namer->nameFaces({cv::Mat(40, 40, CV_8U, cv::Scalar(0))});
      ASSERT_EQ(named.size(), 1u);
      EXPECT_EQ(named[0].verdict.name, c.faceName) << c.faces << " " << c.tracks;
      EXPECT_NEAR(named[0].verdict.nearestDistance, c.faceDistance, 1e-4);
      ASSERT_TRUE(named[0].evidence);
      pool->add(*named[0].evidence);
    }
    const PooledName pooled = pool->decide();
    EXPECT_EQ(pooled.name, c.trackName) << c.faces << " " << c.tracks;
    ASSERT_TRUE(pooled.score.has_value());
    EXPECT_NEAR(*pooled.score, 0.46, 1e-4);
  }
}

// --small-copies: a person's distance is the nearer of their two means, unless
// the small means are left out (a track's mean); a person added later stands
// for their small mean with their photo mean.
TEST(EmbeddingRoute, SmallMeansNameByTheNearerOfAPersonsTwoMeans) {
  Faces faces = spreadFaces(2, 4, 0.1f);
  EmbeddingRoute route = trainEmbeddingRoute({"a", "b"}, faces.rows, faces.personOf, "");
  route.smallMeans = route.personMeans.clone();
  at(0, 2.0f).copyTo(route.smallMeans.row(0));  // a's small copies sit far along axis 1
  struct Case {
    cv::Mat embedding;
    bool withSmall;
    std::string name;
    double nearest;
  };
  const Case cases[] = {
      {at(0, 1.9f), true, "a", 0.1},                  // near a's small mean
      {at(0, 1.9f), false, "none", 1.9},              // a's photo mean 1.9 away, b's 2.15
      {at(0.9f), true, "b", 0.1},                     // b's small mean is b's mean
      {at(0.2f), true, "a", 0.2},
  };
  for (const Case& c : cases) {
    EmbeddingAnswer answer = nameByEmbeddingAt(route, c.embedding, 0.5, c.withSmall);
    EXPECT_EQ(answer.name, c.name) << c.embedding.at<float>(1) << " " << c.withSmall;
    EXPECT_NEAR(answer.nearest, c.nearest, 1e-5) << c.embedding.at<float>(1) << " " << c.withSmall;
  }
  // Two copies a square, of its size, changed (brought down and up again).
  const cv::Mat square(150, 150, CV_8UC3, cv::Scalar(0));
  cv::Mat textured = square.clone();
  cv::randu(textured, 0, 255);
  const std::vector<cv::Mat> copies = smallCopies(textured);
  ASSERT_EQ(copies.size(), std::size(kSmallCopySides));
  for (const cv::Mat& copy : copies) {
    EXPECT_EQ(copy.size(), textured.size());
    EXPECT_EQ(copy.type(), textured.type());
    EXPECT_GT(cv::norm(copy, textured, cv::NORM_L1), 0);
  }
  addEmbeddingFaces(route, "c", at(5.0f));
  ASSERT_EQ(route.smallMeans.rows, 3);
  EXPECT_TRUE(same(route.smallMeans.row(2), route.personMeans.row(2)));
  EXPECT_EQ(nameByEmbeddingAt(route, at(0, 1.9f), 0.5).name, "a");  // the others' small means kept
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
    EXPECT_TRUE(b.smallMeans.empty()) << name;  // none written where none were trained
  }
  EmbeddingRoute small = good;
  small.smallMeans = good.personMeans.clone();
  cv::randu(small.smallMeans, -1, 1);
  recognizer.route = embeddingRouteOf(small);
  ASSERT_EQ(saveModel(dir + "/small.yml.gz", recognizer), "");
  TrainedRecognizer loadedSmall;
  ASSERT_EQ(loadModel(dir + "/small.yml.gz", loadedSmall), "");
  ASSERT_TRUE(embeddingStateOf(loadedSmall));
  EXPECT_TRUE(same(embeddingStateOf(loadedSmall)->smallMeans, small.smallMeans));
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
  cases.push_back({"a small mean missing", good, "embeddingRoute.smallMeans is 3 x 128, expected 4 x 128"});
  cases.back().route.smallMeans = good.personMeans.rowRange(0, 3).clone();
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
       "settings.designedRoute is untrained, which only a model of the lbp-hog or embedding features can be"},
      {"neither", "designedRoute: untrained", "designedRoute: maybe",
       "settings.designedRoute is \"maybe\", neither trained nor untrained"},
  };
  // Its sizes bound it: a text far beyond what 3 faces and 3 people take is refused unparsed.
  std::string padded = text;
  padded.insert(padded.find("faceCount"), std::string(24u << 20, ' '));
  std::ofstream(dir + "/padded.yml", std::ios::trunc) << padded;
  TrainedRecognizer refused;
  EXPECT_NE(loadModel(dir + "/padded.yml", refused).find("more than a model of its declared sizes can (3 people"),
            std::string::npos);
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

// A model saved before the embeddings were packed (FileStorage's own matrices,
// no faceCount), with small means or without, still loads, and holds to the
// bit what it holds saved anew, which packs them.
TEST(EmbeddingModelFile, AModelOfTheLayoutBeforePackingLoadsAsItsPackedResave) {
  const std::string before = std::string(LORVEX_SOURCE_DIR) + "/tests/fixtures/model_file/embedding-before-packing.yml";
  ASSERT_EQ(fileText(before).find("faceCount"), std::string::npos);
  TrainedRecognizer old;
  ASSERT_EQ(loadModel(before, old), "");
  const std::string dir = makeScratchDir("EmbeddingModelFile.Before");
  ASSERT_EQ(saveModel(dir + "/again.yml", old), "");
  EXPECT_NE(fileText(dir + "/again.yml").find("faceCount: 25"), std::string::npos);
  TrainedRecognizer again;
  ASSERT_EQ(loadModel(dir + "/again.yml", again), "");
  const EmbeddingRoute* a = embeddingStateOf(old);
  const EmbeddingRoute* b = embeddingStateOf(again);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->labels, b->labels);
  EXPECT_EQ(a->faces.rows, 25);
  EXPECT_TRUE(same(a->faces, b->faces));
  EXPECT_TRUE(same(a->personMeans, b->personMeans));
  EXPECT_EQ(a->personOf, b->personOf);
  EXPECT_EQ(a->autoThreshold, b->autoThreshold);
  EXPECT_EQ(a->weightsSha256, b->weightsSha256);
  EXPECT_TRUE(a->smallMeans.empty() && b->smallMeans.empty());
  // --small-copies' means were written so too before packing: they load, and
  // a resave packs them with the rest.
  std::string text = fileText(before);
  const size_t means = text.find("   personMeans:"), end = text.find("end: lorvex-model");
  ASSERT_TRUE(means != std::string::npos && end != std::string::npos);
  std::string small = text.substr(means, end - means);
  small.replace(small.find("personMeans"), std::string("personMeans").size(), "smallMeans");
  text.insert(end, small);
  std::ofstream(dir + "/small.yml", std::ios::trunc) << text;
  TrainedRecognizer oldSmall, againSmall;
  ASSERT_EQ(loadModel(dir + "/small.yml", oldSmall), "");
  ASSERT_TRUE(embeddingStateOf(oldSmall));
  EXPECT_TRUE(same(embeddingStateOf(oldSmall)->smallMeans, a->personMeans));
  ASSERT_EQ(saveModel(dir + "/small-again.yml", oldSmall), "");
  EXPECT_EQ(fileText(dir + "/small-again.yml").find("!!opencv-matrix"), std::string::npos);
  ASSERT_EQ(loadModel(dir + "/small-again.yml", againSmall), "");
  ASSERT_TRUE(embeddingStateOf(againSmall));
  EXPECT_TRUE(same(embeddingStateOf(againSmall)->smallMeans, a->personMeans));
}

// A model of many faces, beyond the fixed allowance a file's sizes are bounded
// with, is bounded by its own faceCount and personCount, and loads.
TEST(EmbeddingModelFile, AModelOfManyPeopleIsBoundedByItsOwnCountsAndLoads) {
  const int people = 3000, each = 10;
  cv::Mat rows(people * each, kEmbeddingSize, CV_32F);
  cv::randn(rows, 0, 0.1);
  std::vector<int> personOf;
  std::vector<std::string> labels;
  for (int p = 0; p < people; p++) {
    labels.push_back("p" + std::to_string(p));
    personOf.insert(personOf.end(), each, p);
  }
  TrainedRecognizer many;
  many.settings.features = "embedding";
  many.settings.designedRoute = "untrained";
  many.route = embeddingRouteOf(trainEmbeddingRoute(labels, rows, personOf, std::string(64, 'a'), 4));
  const std::string path = makeScratchDir("EmbeddingModelFile.Many") + "/m.yml";
  ASSERT_EQ(saveModel(path, many), "");
  ASSERT_GT(std::filesystem::file_size(path), 16u << 20);
  TrainedRecognizer loaded;
  ASSERT_EQ(loadModel(path, loaded), "");
  ASSERT_TRUE(embeddingStateOf(loaded));
  EXPECT_TRUE(same(embeddingStateOf(loaded)->faces, rows));
  EXPECT_EQ(embeddingStateOf(loaded)->labels.size(), static_cast<size_t>(people));
}
