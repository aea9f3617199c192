// The embedding route: each face described by the embedding network's 128
// numbers (recognizer/embedding/), each person by the mean of their training
// faces' embeddings, a face named after the nearest person mean (Euclidean).
// A face farther than the threshold from that mean is a stranger ("none").
//
// The fixed default threshold, 0.40, is where ORL (30 known, 10 strangers) and
// Yale A (a third of the people held out) both keep at least 95 % of known
// faces and refuse at least 95 % of strangers (docs/results.md, "The face network").
//
// --reject auto finds a threshold from the training faces: each face is held
// out of its person's mean in turn (people of two faces or more), giving its
// distance to its own person (as a known face) and to the nearest other person
// (as a stranger would be); the threshold lies halfway between the 95th
// percentile of the first and the 5th percentile of the second, held within
// [0.43, 0.45]. Known faces under light the training photos never show sit
// farther from their person than held-out training faces do, and the training
// faces cannot show how much: on Yale A trained in even light, held-out faces
// reach 0.37 and the side-lit ones 0.44, so the halfway point (0.36-0.49) kept
// 90 % of them; at 0.43 one face in 45 is refused. Strangers begin near 0.44
// there (their 5th percentile) and near 0.49-0.55 on ORL, and with few, well
// separated people the halfway point reaches 0.62, so it stops at 0.45
// (bench_embedding_calibration). Where the training people sit nearer each
// other than 0.43 (the second's 5th percentile below it), the band still
// holds, and strangers who look like them are refused less well.
//
// Requires: at least 1 person (one person alone: every other face a stranger).
// Ensures: the same embeddings give the same route
// and a face the same answer, on any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include "recognizer/embedding/face_embedder.hpp"
#include "recognizer/routes/embedding/embedding_model.hpp"
#include "recognizer/routes/embedding/people_search.hpp"

inline constexpr double kEmbeddingThreshold = 0.40;
// The band the auto threshold is held within.
inline constexpr double kEmbeddingAutoLeast = 0.43;
inline constexpr double kEmbeddingAutoMost = 0.45;
// The band of a track's auto threshold. Pooled, a track's mean lies nearer
// its person and everybody else alike, and under other light than the
// photos' farther from its person than pooled training faces do: on the tune
// split of tools/eval/make_scene_video (19 known people, 7 strangers, whole
// heads, near, moderate and harsh light) tracks keep every known appearance
// and refuse every stranger's from 0.48 to 0.49, while halfway between pooled
// held-out training faces (0.38 there) keeps 95 % of them on the busy room.
inline constexpr double kEmbeddingTrackLeast = 0.48;
inline constexpr double kEmbeddingTrackMost = 0.49;
// The stored name of the route's stranger rule (distance to the nearest person mean).
inline constexpr const char* kEmbeddingRejection = "nearest-distance";

// How many faces go through the network at once while training.
inline constexpr int kEmbeddingTrainingBatch = 16;

// One row (1 x 128 CV_32F) per face, the faces (150 x 150 RGB) run in batches.
cv::Mat embedFaceRows(FaceEmbedder& embedder, const std::vector<cv::Mat>& faces);

// The same on `threads` workers (0: one per core), each a network over the
// weights of `embedder`, a batch at a time: the batches are those of
// embedFaceRows, so every count gives the same rows.
cv::Mat embedFaceRowsOnWorkers(FaceEmbedder& embedder, const std::vector<cv::Mat>& faces, int threads);

// The network's blobs folded from `weights`, once, for every worker's network
// to share; "" or why the network cannot be built.
std::string networkBlobsOf(const EmbeddingWeights& weights, std::shared_ptr<const NetworkBlobs>& blobs);

// Person means and the auto threshold of `faces` (N x 128), person personOf[i];
// the held-out distances measured on `threads` workers (the same on any count).
EmbeddingRoute trainEmbeddingRoute(const std::vector<std::string>& labels, const cv::Mat& faces,
                                   const std::vector<int>& personOf, const std::string& weightsSha256,
                                   int threads = 1);

// `rows` (N x 128) added to `label`'s faces, a new person when the route does
// not know the label yet: that person's mean taken again over all their faces
// (as training takes it), every other person's left as it was, and the auto
// threshold found again over everyone.
void addEmbeddingFaces(EmbeddingRoute& route, const std::string& label, const cv::Mat& rows);

// The two sides of the auto rule, from held-out training faces; -1 each when
// no person has two faces (or there is no other person).
struct HeldOutDistances {
  double ownHigh = -1;    // 95th percentile of the distance to the own person's mean
  double otherLow = -1;   // 5th percentile of the distance to the nearest other person's mean
};
HeldOutDistances heldOutDistances(const EmbeddingRoute& route, int threads = 1);
// The same for tracks: every pair of a person's faces pooled (their mean) and
// held out of the person's mean (people of three faces or more).
HeldOutDistances pooledHeldOutDistances(const EmbeddingRoute& route, int threads = 1);

// Halfway between the two, held within [kEmbeddingAutoLeast, kEmbeddingAutoMost];
// -1 when either is missing.
double autoEmbeddingThreshold(const HeldOutDistances& distances);
// A track's: halfway between the pooled two, held within
// [kEmbeddingTrackLeast, kEmbeddingTrackMost]; -1 when either is missing.
double autoTrackThreshold(const HeldOutDistances& pooled);

struct EmbeddingAnswer {
  std::string name;  // the nearest person, or "none"
  int person = -1;   // the nearest person's index, also when "none"
  int second = -1;   // the runner-up's index (-1 with one person)
  double nearest = 0;
};

// A negative threshold answers every face. The nearest person mean of every
// mean, as one scan of them with cv::norm finds it (people_search.hpp); with
// the route's small means (and `withSmall`), a person's distance is the nearer
// of their mean and small mean.
EmbeddingAnswer nameByEmbeddingAt(const EmbeddingRoute& route, const cv::Mat& embedding, double threshold,
                                  bool withSmall = true);
// The same for every row of `embeddings`, through `search` (peopleSearchOf).
std::vector<EmbeddingAnswer> nameByEmbeddingsAt(const EmbeddingRoute& route, const PeopleSearch& search,
                                                const cv::Mat& embeddings, double threshold);
// The search of route.personMeans, or with the route's small means (and
// `withSmall`) of the nearer of each person's two (NearerOfTwoSearch).
std::shared_ptr<const PeopleSearch> peopleSearchOf(const EmbeddingRoute& route, bool withSmall = true);

// --small-copies: each training face's square brought down to kSmallCopySides
// pixels and up again, as the network sees a face that far from the camera.
// A face of 40-70 pixels, or in harsh light, lies nearer the mean of its
// person's small copies than the mean of their photos; a track's mean, which
// pools it with its larger faces, is judged by the photo means alone, so the
// tracks' answers and threshold stay as they are. On the tune split of
// tools/eval/make_scene_video (whole heads, --detector union) this named 4.5
// and 6.1 more known faces in a hundred at 0.44 on the dark and the busy
// background, refusing every stranger's face as before; mixing the copies into
// the photo mean instead gained less (3.5 and 4.7) and let strangers' tracks
// through at 0.48; mirrored and relit copies gained under one point.
inline constexpr int kSmallCopySides[] = {45, 60};
std::vector<cv::Mat> smallCopies(const cv::Mat& square);
// Each person's small mean over `rows` (the small copies' embeddings, person personOf[i]).
cv::Mat smallMeansOf(const cv::Mat& rows, const std::vector<int>& personOf, int people);

// The installed weights (or those of lorvex --weights DIR), each file checked
// against its pinned SHA-256 (checkedEmbeddingFiles), then the two against the
// SHA-256 `expected` (a model's; empty: any); "" or an error line (missing or
// other weights say how to get the published ones). `sha` gets theirs.
std::string loadEmbeddingWeights(const std::string& expected, std::shared_ptr<const EmbeddingWeights>& weights,
                                 std::string& sha);

// The designed pairwise vote over the embeddings, measured beside the nearest
// mean (lorvex-eval, the bench): one RBF machine per pair of people, tuned as
// the designed machines are (svm_classifier.hpp), the person winning more than
// half their duels named, else "none".
struct EmbeddingVote {
  int people = 0;
  std::vector<cv::Ptr<cv::ml::SVM>> machines;  // pair (i, j), i < j, in row order; empty where training failed
};
EmbeddingVote trainEmbeddingVote(const EmbeddingRoute& route);
std::string nameByEmbeddingVote(const EmbeddingVote& vote, const EmbeddingRoute& route, const cv::Mat& embedding);
