// The network built in OpenCV against the numbers of the package's own code
// (tools/embedding_reference/embedding_reference.cjs, TensorFlow.js on the
// CPU) on the same faces.
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "recognizer/embedding/face_embedder.hpp"
#include "recognizer/embedding/network_pool.hpp"
#include "testing/embedding_faces.hpp"
#include "testing/embedding_weights_here.hpp"
#include "testing/shared_data.hpp"

namespace {

const std::string kFixtures = std::string(LORVEX_SOURCE_DIR) + "/tests/fixtures/embedding/";

// Float32 sums in another order (and the scale folded into the filters) leave
// differences of at most 2.1e-7 here (the numbers reach 0.47); a wrong layer,
// padding or layout moves them by far more than this.
const double kTolerance = 1e-6;

nlohmann::json reference() {
  std::ifstream in(kFixtures + "reference_embeddings.json");
  return nlohmann::json::parse(in);
}

cv::Mat rgb(const cv::Mat& bgr) {
  cv::Mat out;
  cv::cvtColor(bgr, out, cv::COLOR_BGR2RGB);
  return out;
}

double largestDifference(const FaceEmbedding& ours, const nlohmann::json& theirs) {
  double largest = 0;
  for (int i = 0; i < kEmbeddingSize; i++) largest = std::max(largest, std::abs(ours[i] - theirs[i].get<double>()));
  return largest;
}

void expectMatchesReference(const std::vector<std::string>& names, const std::vector<cv::Mat>& faces) {
  nlohmann::json expected = reference();
  FaceEmbedder embedder(*embeddingWeightsHere());
  std::vector<FaceEmbedding> ours = embedder.embedFaces(faces);
  ASSERT_EQ(ours.size(), names.size());
  for (size_t f = 0; f < names.size(); f++) {
    ASSERT_TRUE(expected.contains(names[f])) << names[f];
    EXPECT_LE(largestDifference(ours[f], expected[names[f]]), kTolerance) << names[f];
  }
}

}  // namespace

TEST(FaceEmbedder, MatchesThePackagesOwnCodeOnSyntheticFaces) {
  SKIP_WITHOUT_EMBEDDING_WEIGHTS();
  std::vector<std::string> names = {"synthetic_ada.png", "synthetic_boris.png"};
  std::vector<cv::Mat> faces;
  for (const std::string& name : names) faces.push_back(rgb(cv::imread(kFixtures + name)));
  expectMatchesReference(names, faces);
}

TEST(FaceEmbedder, MatchesThePackagesOwnCodeOnOrlFaces) {
  SKIP_WITHOUT_EMBEDDING_WEIGHTS();
  SKIP_WITHOUT_SHARED_DATA();
  std::vector<std::string> names;
  std::vector<cv::Mat> faces;
  for (const char* photo : {"s1/1", "s2/1", "s3/1"}) {
    cv::Mat face = orlEmbeddingFace(kSharedDataDir + "/att_faces/" + photo + ".pgm");
    ASSERT_FALSE(face.empty()) << photo;
    std::string name = photo;
    name[name.find('/')] = '_';
    names.push_back("orl_" + name + ".png");
    faces.push_back(rgb(face));
  }
  expectMatchesReference(names, faces);
}

// The fixture's faces are what the tool draws today: a change in the drawing
// shows here, not as a mismatch of the network.
TEST(FaceEmbedder, SyntheticFixtureFacesAreTheDrawnOnes) {
  for (size_t person = 0; person < 2; person++) {
    cv::Mat stored = cv::imread(kFixtures + "synthetic_" + demoPeople()[person].name + ".png");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(cv::norm(stored, syntheticEmbeddingFace(person), cv::NORM_INF), 0) << person;
  }
}

// A face's embedding does not depend on the faces batched with it, and
// different people land apart while the same face lands on itself.
TEST(FaceEmbedder, BatchGivesEachFaceItsOwnEmbedding) {
  SKIP_WITHOUT_EMBEDDING_WEIGHTS();
  FaceEmbedder embedder(*embeddingWeightsHere());
  cv::Mat ada = rgb(syntheticEmbeddingFace(0)), boris = rgb(syntheticEmbeddingFace(1));
  std::vector<FaceEmbedding> batch = embedder.embedFaces({ada, boris, ada});
  std::vector<FaceEmbedding> alone = embedder.embedFaces({boris});
  ASSERT_EQ(batch.size(), 3u);
  ASSERT_EQ(alone.size(), 1u);
  for (int i = 0; i < kEmbeddingSize; i++) {
    EXPECT_NEAR(batch[1][i], alone[0][i], 1e-6);
    EXPECT_EQ(batch[0][i], batch[2][i]);
  }
  EXPECT_TRUE(embedder.embedFaces({}).empty());
}

TEST(FaceEmbedder, RefusesFacesOfTheWrongSizeOrType) {
  SKIP_WITHOUT_EMBEDDING_WEIGHTS();
  FaceEmbedder embedder(*embeddingWeightsHere());
  const std::vector<cv::Mat> wrong = {cv::Mat(150, 149, CV_8UC3), cv::Mat(150, 150, CV_8UC1),
                                      cv::Mat(150, 150, CV_32FC3), cv::Mat()};
  for (const cv::Mat& face : wrong) {
    EXPECT_THROW(embedder.embedFaces({cv::Mat(150, 150, CV_8UC3, cv::Scalar::all(0)), face}), std::invalid_argument);
  }
}

TEST(FaceEmbedder, SaysWhichTensorIsMissingOrMisshapen) {
  SKIP_WITHOUT_EMBEDDING_WEIGHTS();
  struct Case { std::string tensor; bool drop; };
  for (const Case& c : {Case{"conv128_1/conv2/scale/weights", true}, Case{"fc", true},
                        Case{"conv64_down/conv1/conv/filters", false}}) {
    EmbeddingWeights weights = *embeddingWeightsHere();
    if (c.drop) weights.erase(c.tensor);
    else weights[c.tensor].shape = {3, 3, 32, 32};
    try {
      FaceEmbedder embedder(weights);
      ADD_FAILURE() << c.tensor << " not noticed";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.tensor), std::string::npos) << e.what();
    }
  }
}

// Networks over the blobs of another share its weights and give its numbers to
// the bit, even while many threads borrow a few of them at once.
TEST(FaceEmbedder, NetworksSharingTheWeightsGiveTheSameNumbersOnAnyThread) {
  SKIP_WITHOUT_EMBEDDING_WEIGHTS();
  FaceEmbedder first(*embeddingWeightsHere());
  const std::vector<cv::Mat> faces = {rgb(syntheticEmbeddingFace(0)), rgb(syntheticEmbeddingFace(1))};
  const std::vector<FaceEmbedding> expected = first.embedFaces(faces);
  FaceEmbedder shared(first.blobs());
  EXPECT_EQ(shared.blobs(), first.blobs());
  EXPECT_EQ(shared.embedFaces(faces), expected);
  NetworkPool pool(first.blobs(), 2);
  std::vector<std::vector<FaceEmbedding>> got(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); t++) {
    threads.emplace_back([&pool, &faces, &got, t] {
      for (int r = 0; r < 3; r++) got[t] = pool.embedFaces(faces);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<FaceEmbedding>& embedded : got) EXPECT_EQ(embedded, expected);
  EXPECT_LE(pool.built(), 2);
  EXPECT_EQ(networksForWorkers(1), 1);
  EXPECT_EQ(networksForWorkers(15), 4);
}
