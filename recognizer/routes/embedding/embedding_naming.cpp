#include "recognizer/routes/embedding/embedding_naming.hpp"

#include <algorithm>
#include <mutex>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/embedding/embedding_weights.hpp"
#include "recognizer/embedding/face_embedder.hpp"
#include "recognizer/embedding/network_pool.hpp"
#include "recognizer/faces/embedding_faces.hpp"
#include "recognizer/model_fields/packed_matrix.hpp"
#include "recognizer/model_fields/storage_fields.hpp"
#include "recognizer/routes/embedding/embedding_route.hpp"
#include "recognizer/routes/embedding/people_search.hpp"

namespace {

struct EmbeddingEvidence : FaceEvidence {
  cv::Mat embedding;  // 1 x 128 CV_32F
};

// The route's verdict for an embedding: the nearest person mean (with small
// means, the nearer of a person's two), "none" beyond `threshold` (< 0:
// never); the runner-up is the second-nearest person, the score the distance.
FaceVerdict verdictOfAnswer(const EmbeddingRoute& route, const EmbeddingAnswer& answer, double threshold) {
  FaceVerdict verdict;
  verdict.name = answer.name;
  verdict.person = answer.person;
  verdict.voted = route.labels[static_cast<size_t>(answer.person)];
  if (answer.second >= 0) verdict.runnerUp = route.labels[static_cast<size_t>(answer.second)];
  verdict.nearestDistance = answer.nearest;
  verdict.score = answer.nearest;
  if (threshold >= 0) verdict.threshold = threshold;
  return verdict;
}

FaceVerdict verdictOfEmbedding(const EmbeddingRoute& route, const PeopleSearch& search, const cv::Mat& embedding,
                               double threshold) {
  return verdictOfAnswer(route, nameByEmbeddingsAt(route, search, embedding.reshape(1, 1), threshold)[0], threshold);
}

// A track is one face: the mean of its faces' embeddings, named and judged as
// a face is (its score the mean's distance), by the photo means alone. Its look is that mean, with a few
// of the faces' own embeddings spread over the track: every stride-th face
// (the stride doubling as the track grows) and the last.
class MeanEmbeddingPool : public TrackPool {
 public:
  MeanEmbeddingPool(const EmbeddingRoute& route, const PeopleSearch& search, double threshold)
      : route_(route), search_(search), threshold_(threshold) {}
  void add(const FaceEvidence& evidence) override {
    const cv::Mat& embedding = static_cast<const EmbeddingEvidence&>(evidence).embedding;
    if (embedding.empty()) return;
    cv::Mat wide;
    embedding.convertTo(wide, CV_64F);
    last_ = embedding;
    if (faces_++ == 0) sum_ = wide;
    else sum_ += wide;
    if ((faces_ - 1) % stride_ != 0) return;
    kept_.push_back(embedding);
    if (static_cast<int>(kept_.size()) < 2 * kLookSamples) return;
    std::vector<cv::Mat> half;
    for (size_t i = 0; i < kept_.size(); i += 2) half.push_back(kept_[i]);
    kept_ = half;
    stride_ *= 2;
  }
  PooledName decide() const override {
    PooledName pooled;
    if (faces_ == 0) return pooled;
    FaceVerdict verdict = verdictOfEmbedding(route_, search_, mean(), threshold_);
    pooled.name = verdict.name;
    pooled.score = verdict.score;
    return pooled;
  }
  TrackLook look() const override {
    TrackLook look;
    if (faces_ == 0) return look;
    mean().convertTo(look.mean, CV_32F);
    std::vector<cv::Mat> all = kept_;
    if ((faces_ - 1) % stride_ != 0) all.push_back(last_);
    const size_t shown = std::min(all.size(), static_cast<size_t>(kLookSamples));
    for (size_t k = 0; k < shown; k++) {
      look.samples.push_back(all[shown < 2 ? k : k * (all.size() - 1) / (shown - 1)]);
    }
    return look;
  }

 private:
  cv::Mat mean() const { return sum_ / static_cast<double>(faces_); }

  const EmbeddingRoute& route_;
  const PeopleSearch& search_;
  double threshold_;
  cv::Mat sum_;  // CV_64F
  long long faces_ = 0;
  std::vector<cv::Mat> kept_;  // 1 x 128 CV_32F each
  cv::Mat last_;
  long long stride_ = 1;
};

// A worker's namer: its frame's faces go through a network the workers share
// (network_pool.hpp); the squares of a frame's faces are cut before its
// circles are drawn, and all of them run as one batch.
class EmbeddingNamer : public FaceNamer {
 public:
  EmbeddingNamer(const EmbeddingRoute& route, const PeopleSearch& search, std::shared_ptr<NetworkPool> networks,
                 double threshold, std::shared_ptr<const LandmarkAligner> aligner)
      : route_(route), search_(search), networks_(std::move(networks)), threshold_(threshold),
        aligner_(std::move(aligner)) {}

  void seeFrame(const cv::Mat& frame, const std::vector<cv::Rect>& faces) override {
    squares_ = cutEmbeddingFaces(frame, faces, aligner_.get());
  }

  std::vector<NamedFace> nameFaces(const std::vector<cv::Mat>& crops) override {
    std::vector<FaceEmbedding> embedded;
    if (!squares_.empty()) embedded = networks_->embedFaces(squares_);
    const size_t n = std::min(crops.size(), embedded.size());
    cv::Mat rows(static_cast<int>(n), kEmbeddingSize, CV_32F);
    for (size_t i = 0; i < n; i++) std::copy(embedded[i].begin(), embedded[i].end(), rows.ptr<float>(static_cast<int>(i)));
    // The frame's faces searched at once.
    const std::vector<EmbeddingAnswer> answers =
        n > 0 ? nameByEmbeddingsAt(route_, search_, rows, threshold_) : std::vector<EmbeddingAnswer>();
    std::vector<NamedFace> named;
    for (size_t i = 0; i < n; i++) {
      auto evidence = std::make_shared<EmbeddingEvidence>();
      evidence->embedding = rows.row(static_cast<int>(i)).clone();
      named.push_back({verdictOfAnswer(route_, answers[i], threshold_), evidence});
    }
    squares_.clear();
    return named;
  }

 private:
  const EmbeddingRoute& route_;
  const PeopleSearch& search_;
  std::shared_ptr<NetworkPool> networks_;
  double threshold_;
  std::shared_ptr<const LandmarkAligner> aligner_;
  std::vector<cv::Mat> squares_;
};

class EmbeddingNamingRoute : public NamingRoute {
 public:
  explicit EmbeddingNamingRoute(const EmbeddingRoute& state)
      : NamingRoute(embeddingRouteEntry()), state_(state), search_(peopleSearchOf(state_)),
        trackSearch_(state_.smallMeans.empty() ? search_ : peopleSearchOf(state_, false)) {}

  const std::vector<std::string>& people() const override { return state_.labels; }
  const EmbeddingRoute& state() const { return state_; }

  // Why the route holds no auto threshold, from its own faces: one person, no
  // person of two faces, or, when its faces would give one, a model that says
  // it found none (a file changed since it was trained).
  std::string noAutoThresholdReason() const {
    if (state_.personMeans.rows < 2) return "one person, and no other to measure strangers by";
    std::vector<int> faces(static_cast<size_t>(state_.personMeans.rows), 0);
    for (int p : state_.personOf) faces[static_cast<size_t>(p)]++;
    if (*std::max_element(faces.begin(), faces.end()) < 2) return "no person has two training faces";
    return "the model holds no auto threshold (-1), though a person has two training faces to find one (the file "
           "was changed since it was trained: train it again)";
  }

  // --reject T its threshold, off none, auto the one found from the training
  // faces (none found: the fixed default, said on `notes`); without --reject
  // the fixed default after training, and a loaded model's own.
  std::string chooseStrangerRule(const RejectRequest& request, RecognizerSettings& settings,
                                 std::FILE* notes) const override {
    if (!request.trained && !request.given) return "";
    double threshold = !request.given    ? kEmbeddingThreshold
                       : request.automatic ? state_.autoThreshold
                       : request.off       ? -1
                                           : request.threshold;
    if (request.automatic && threshold < 0) {
      std::fprintf(notes, "--reject auto: %s; the fixed %.2f is used\n", noAutoThresholdReason().c_str(),
                   kEmbeddingThreshold);
      threshold = kEmbeddingThreshold;
    } else if (request.automatic) {
      std::fprintf(notes, "stranger rule %s: auto threshold %.4g (the distance of a face's 128 numbers to the "
                          "nearest person mean, of 0 to 2: a face farther is none)\n", kEmbeddingRejection, threshold);
    }
    if (request.automatic && request.trained) {
      const HeldOutDistances held = heldOutDistances(state_);

      if (held.ownHigh >= 0 && held.otherLow >= 0 && held.otherLow <= held.ownHigh) {
        std::fprintf(notes, "stranger rule %s: these training faces lie as near other people's means (%.4g) as "
                            "their own (%.4g), so no distance tells a stranger; give more photos a person, or "
                            "--reject T\n", kEmbeddingRejection, held.otherLow, held.ownHigh);
      }
    }
    const bool off = !(threshold >= 0);
    settings.rejectionRule = off ? "off" : kEmbeddingRejection;
    settings.rejectionThreshold = off ? 0 : threshold;
    // A track's mean lies nearer its person than its faces do, and nearer
    // everybody else too: under --reject auto it has a rule of its own.
    settings.trackRejectionThreshold = -1;
    const double track = request.automatic ? autoTrackThreshold(pooledHeldOutDistances(state_)) : -1;
    if (track >= 0) {
      settings.trackRejectionThreshold = track;
      std::fprintf(notes, "stranger rule %s for tracks: auto threshold %.4g (the distance of a track's mean "
                          "embedding to the nearest person mean)\n", kEmbeddingRejection, track);
    }
    return "";
  }

  // Its person means, its stranger rule, and the installed weights, which
  // must be those that made the model's embeddings.
  std::string useSettings(const RecognizerSettings& settings) override {
    if (state_.personMeans.cols != kEmbeddingSize || state_.personMeans.rows < 1) {
      return "the embedding route does not hold 128-number person means";
    }
    threshold_ = -1;
    if (settings.rejectionRule == kEmbeddingRejection) {
      if (!(settings.rejectionThreshold >= 0)) return "the rejection threshold is not a number of at least 0";
      threshold_ = settings.rejectionThreshold;
    } else if (settings.rejectionRule != "off") {
      return "the rejection rule \"" + settings.rejectionRule + "\" is not one of the embedding features";
    }
    trackThreshold_ = threshold_ >= 0 && settings.trackRejectionThreshold >= 0 ? settings.trackRejectionThreshold
                                                                               : threshold_;
    std::string sha;
    std::shared_ptr<const EmbeddingWeights> weights;
    std::string error = loadEmbeddingWeights(state_.weightsSha256, weights, sha);
    if (error.empty()) error = networkBlobsOf(*weights, blobs_);
    return error;
  }

  std::unique_ptr<FaceNamer> namer(const NamerSettings& settings) const override {
    return std::make_unique<EmbeddingNamer>(state_, *search_, networksFor(settings.workers), threshold_,
                                            settings.cutting.aligner);
  }

  std::unique_ptr<TrackPool> trackPool() const override {
    return std::make_unique<MeanEmbeddingPool>(state_, *trackSearch_, trackThreshold_);
  }

  std::string looksMadeBy() const override { return state_.weightsSha256; }

  // Each person's faces embedded by the installed network (those of photos) or
  // taken as they are (a stranger's tracked faces), added to the person.
  std::shared_ptr<NamingRoute> enrolled(const std::vector<Enrolment>& people, std::string& error) const override {
    EmbeddingRoute state = state_;
    // A route set to name has the folded weights already; else they are read.
    std::unique_ptr<FaceEmbedder> network;
    if (blobs_) {
      network = std::make_unique<FaceEmbedder>(blobs_);
    } else {
      std::shared_ptr<const EmbeddingWeights> weights;
      std::string sha;
      error = loadEmbeddingWeights(state_.weightsSha256, weights, sha);
      if (!error.empty()) return nullptr;
      network = std::make_unique<FaceEmbedder>(*weights);
    }
    FaceEmbedder& embedder = *network;
    for (const Enrolment& person : people) {
      cv::Mat rows = person.squares.empty() ? cv::Mat(0, kEmbeddingSize, CV_32F) : embedFaceRows(embedder, person.squares);
      if (!person.described.empty()) {
        if (person.described.cols != kEmbeddingSize) {
          error = "the faces given for " + person.name + " are not the network's 128 numbers";
          return nullptr;
        }
        cv::Mat described;
        person.described.convertTo(described, CV_32F);
        rows.push_back(described);
      }
      if (rows.rows == 0) {
        error = "no face to add for " + person.name;
        return nullptr;
      }
      addEmbeddingFaces(state, person.name, rows);
    }
    return embeddingRouteOf(state);
  }

  // Every training face's embedding is kept (so a model can be judged again),
  // with the weights' SHA-256 that made them.
  void write(cv::FileStorage& fs) const override {
    fs << "embeddingRoute" << "{";
    writeText(fs, "weightsSha256", state_.weightsSha256);
    fs << "autoThreshold" << state_.autoThreshold << "fromCrops" << (state_.fromCrops ? 1 : 0);
    writePackedMatrix(fs, "faces", state_.faces);
    writePackedMatrix(fs, "personOf", cv::Mat(state_.personOf, true));
    writePackedMatrix(fs, "personMeans", state_.personMeans);
    if (!state_.smallMeans.empty()) writePackedMatrix(fs, "smallMeans", state_.smallMeans);
    // Last, where a reader looks for the sizes of a large file (model_bytes.hpp).
    fs << "faceCount" << state_.faces.rows << "personCount" << state_.personMeans.rows << "}";
  }

 private:
  EmbeddingRoute state_;
  // The networks a run's workers share, made by the first of them.
  std::shared_ptr<NetworkPool> networksFor(int workers) const {
    std::lock_guard<std::mutex> lock(networksMutex_);
    if (!networks_ || networks_->most() != networksForWorkers(workers)) {
      networks_ = std::make_shared<NetworkPool>(blobs_, networksForWorkers(workers));
    }
    return networks_;
  }

  std::shared_ptr<const PeopleSearch> search_;       // of state_.personMeans, and its small means when held
  std::shared_ptr<const PeopleSearch> trackSearch_;  // of state_.personMeans: a track's mean is judged by the photos'
  std::shared_ptr<const NetworkBlobs> blobs_;  // every network shares them
  mutable std::mutex networksMutex_;
  mutable std::shared_ptr<NetworkPool> networks_;
  double threshold_ = -1;
  double trackThreshold_ = -1;  // a track's mean: the faces' threshold unless the settings hold its own
};

std::string checkEmbeddingRows(const EmbeddingRoute& route, int people) {
  const int n = route.faces.rows;
  if (route.faces.cols != kEmbeddingSize) {
    return "embeddingRoute.faces is " + sizeText(n, route.faces.cols) + ", expected " + std::to_string(kEmbeddingSize) +
           " columns";
  }
  if (static_cast<int>(route.personOf.size()) != n) {
    return "embeddingRoute.personOf holds " + std::to_string(route.personOf.size()) + " entries, expected " +
           std::to_string(n) + ", one per face";
  }
  for (int p : route.personOf) {
    if (p < 0 || p >= people) return "embeddingRoute.personOf holds " + std::to_string(p) + ", not one of the people";
  }
  if (route.personMeans.rows != people || route.personMeans.cols != kEmbeddingSize) {
    return "embeddingRoute.personMeans is " + sizeText(route.personMeans.rows, route.personMeans.cols) +
           ", expected " + sizeText(people, kEmbeddingSize);
  }
  if (!route.smallMeans.empty() && (route.smallMeans.rows != people || route.smallMeans.cols != kEmbeddingSize)) {
    return "embeddingRoute.smallMeans is " + sizeText(route.smallMeans.rows, route.smallMeans.cols) + ", expected " +
           sizeText(people, kEmbeddingSize);
  }
  return "";
}

// Its people are the model's.
std::string readSection(const RouteSection& section, std::shared_ptr<NamingRoute>& read) {
  const cv::FileNode node = section.root["embeddingRoute"];
  if (node.isNone()) return "settings.features is embedding, but embeddingRoute is missing";
  if (!node.isMap()) return "embeddingRoute is not a map";
  EmbeddingRoute route;
  route.labels = section.people;
  int fromCrops = 0;
  cv::Mat personOf;
  std::string error = readText(node["weightsSha256"], "embeddingRoute.weightsSha256", route.weightsSha256);
  if (error.empty()) error = readNumber(node["autoThreshold"], "embeddingRoute.autoThreshold", route.autoThreshold);
  // Training gives a distance of 0 to 2, or -1 where none could be found.
  if (error.empty() && route.autoThreshold != -1 && !(route.autoThreshold >= 0 && route.autoThreshold <= 2)) {
    error = "embeddingRoute.autoThreshold is " + numberText(route.autoThreshold) + ": a model holds a distance of 0 "
            "to 2, or -1 where no threshold was found";
  }
  if (error.empty()) error = readInt(node["fromCrops"], "embeddingRoute.fromCrops", fromCrops);
  // Packed since faceCount came; FileStorage's own matrices before.
  const bool packed = !node["faceCount"].isNone();
  auto matrix = [&](const char* key, int type, cv::Mat& read) {
    const std::string name = std::string("embeddingRoute.") + key;
    if (!packed) return type == CV_32S ? readMatrixOf(node[key], name, "i", read) : readMatrix(node[key], name, read);
    return readPackedMatrix(node[key], name, type, type == CV_32S ? 1 : kEmbeddingSize, read);
  };
  if (error.empty()) error = matrix("faces", CV_32F, route.faces);
  if (error.empty()) error = matrix("personOf", CV_32S, personOf);
  if (error.empty()) error = matrix("personMeans", CV_32F, route.personMeans);
  if (error.empty() && !node["smallMeans"].isNone()) error = matrix("smallMeans", CV_32F, route.smallMeans);
  int faceCount = route.faces.rows, personCount = route.personMeans.rows;
  if (error.empty() && packed) error = readInt(node["faceCount"], "embeddingRoute.faceCount", faceCount);
  if (error.empty() && packed) error = readInt(node["personCount"], "embeddingRoute.personCount", personCount);
  if (error.empty() && (faceCount != route.faces.rows || personCount != route.personMeans.rows)) {
    error = "embeddingRoute.faceCount and personCount are " + std::to_string(faceCount) + " and " +
            std::to_string(personCount) + ", but it holds " + std::to_string(route.faces.rows) + " faces and " +
            std::to_string(route.personMeans.rows) + " person means";
  }
  if (!error.empty()) return error;
  route.fromCrops = fromCrops != 0;
  route.personOf.assign(personOf.begin<int>(), personOf.end<int>());
  error = checkEmbeddingRows(route, static_cast<int>(section.people.size()));
  if (error.empty()) read = embeddingRouteOf(route);
  return error;
}

// Every training face through the network, each person the mean of theirs, the
// people in the training set's class order.
std::string train(RouteTraining& training) {
  std::shared_ptr<const EmbeddingWeights> weights;
  std::string sha;
  std::string error = loadEmbeddingWeights("", weights, sha);
  if (!error.empty()) return "Error: --features embedding: " + error;
  const NetworkSquares& squares = *training.squares;
  if (squares.fromCrops) {
    std::fprintf(training.notes, "--features embedding: trained on 40x40 crops brought up to the network's 150x150; "
                                 "strangers are refused less well so than from photos (--training DIR)\n");
  }
  std::vector<int> personOf;
  std::vector<std::string> people;
  for (const ImageClass& imageClass : training.recognizer.trainingSet->imageClasses) {
    people.push_back(imageClass.className);
  }
  for (const std::string& label : squares.labels) {
    personOf.push_back(static_cast<int>(std::find(people.begin(), people.end(), label) - people.begin()));
  }
  FaceEmbedder embedder(*weights);
  weights.reset();
  const cv::Mat rows = embedFaceRowsOnWorkers(embedder, squares.squares, training.threads);
  EmbeddingRoute state = trainEmbeddingRoute(people, rows, personOf, sha, training.threads);
  state.fromCrops = squares.fromCrops;
  if (training.smallCopies) {
    std::vector<cv::Mat> copies;
    std::vector<int> copyOf;
    for (size_t i = 0; i < squares.squares.size(); i++) {
      for (const cv::Mat& copy : smallCopies(squares.squares[i])) {
        copies.push_back(copy);
        copyOf.push_back(personOf[i]);
      }
    }
    state.smallMeans = smallMeansOf(embedFaceRowsOnWorkers(embedder, copies, training.threads), copyOf,
                                    static_cast<int>(people.size()));
    std::fprintf(training.notes, "--small-copies: %zu small copies of the training faces give each person a small "
                                 "mean too\n", copies.size());
  }
  training.recognizer.route = embeddingRouteOf(state);
  return "";
}

// What the rows need: the route over the training images, the pairwise vote
// over it, and each test face's embedding (in the test list's order).
struct EmbeddingEval {
  EmbeddingRoute route;
  EmbeddingVote vote;
  std::vector<cv::Mat> testEmbeddings;
  double threshold = kEmbeddingThreshold;
};

// Each list image is taken as a face's detection and brought up
// (embedding_cut.hpp): the lists hold crops, not photos. The rows: the nearest
// person mean alone and with its stranger threshold, and the pairwise vote
// over the same embeddings.
std::string evaluate(const RouteEvalInput& input, RouteEvalOutput& output) {
  std::shared_ptr<const EmbeddingWeights> weights;
  std::string sha;
  std::string error = loadEmbeddingWeights("", weights, sha);
  if (!error.empty()) return "Error: --features embedding: " + error;
  FaceEmbedder embedder(*weights);
  const std::vector<std::string>& labels = input.trained.svmClassifier->labels;
  std::vector<cv::Mat> trainingFaces, testFaces;
  std::vector<int> personOf;
  for (size_t i = 0; i < input.kept.images.size(); i++) {
    trainingFaces.push_back(cutEmbeddingFaceOfCrop(input.kept.images[i]));
    personOf.push_back(
        static_cast<int>(std::find(labels.begin(), labels.end(), input.kept.labels[i]) - labels.begin()));
  }
  for (const cv::Mat& image : input.testImages) testFaces.push_back(cutEmbeddingFaceOfCrop(image));
  std::fprintf(input.notes, "--features embedding: the list's crops brought up to the network's 150x150; strangers "
                            "are refused less well so than from photos (bench_embedding_route measures those)\n");
  auto eval = std::make_shared<EmbeddingEval>();
  eval->route = trainEmbeddingRoute(labels, embedFaceRows(embedder, trainingFaces), personOf, sha);
  eval->vote = trainEmbeddingVote(eval->route);
  const cv::Mat rows = embedFaceRows(embedder, testFaces);
  for (int i = 0; i < rows.rows; i++) eval->testEmbeddings.push_back(rows.row(i).clone());
  const RejectRequest& given = input.reject;
  eval->threshold = given.automatic ? eval->route.autoThreshold : given.off ? kEmbeddingThreshold : given.threshold;
  output.threshold = eval->threshold;
  for (double threshold : {-1.0, eval->threshold}) {
    output.rows.push_back({threshold < 0 ? "embedding nearest mean" : "embedding nearest mean, reject", threshold,
                           [eval, threshold](const EvalFace& face) {
                             return nameByEmbeddingAt(eval->route, eval->testEmbeddings[face.index], threshold).name;
                           }});
  }
  output.rows.push_back({"embedding svm vote", -1, [eval](const EvalFace& face) {
                           return nameByEmbeddingVote(eval->vote, eval->route, eval->testEmbeddings[face.index]);
                         }});
  return "";
}

}  // namespace

std::shared_ptr<NamingRoute> embeddingRouteOf(const EmbeddingRoute& state) {
  return std::make_shared<EmbeddingNamingRoute>(state);
}

const EmbeddingRoute* embeddingStateOf(const TrainedRecognizer& recognizer) {
  const auto* route = dynamic_cast<const EmbeddingNamingRoute*>(recognizer.route.get());
  return route ? &route->state() : nullptr;
}

const RouteEntry& embeddingRouteEntry() {
  static const RouteEntry entry = [] {
    RouteEntry embedding;
    embedding.name = "embedding";
    embedding.networkSquares = true;
    embedding.looks = true;
    embedding.lookSize = kEmbeddingSize;
    embedding.namesAlone = true;
    embedding.standsAlone = true;
    embedding.forPhotos = true;
    embedding.honours.smallCopies = true;
    embedding.unavailable = [] {
      try {
        checkedEmbeddingFiles();
        return std::string();
      } catch (const std::runtime_error& e) {
        return std::string(e.what());
      }
    };
    embedding.looksOfSquares = [](const std::vector<cv::Mat>& squares, const std::string& madeBy, cv::Mat& looks) {
      std::shared_ptr<const EmbeddingWeights> weights;
      std::string sha;
      std::string error = loadEmbeddingWeights(madeBy, weights, sha);
      if (!error.empty()) return error;
      FaceEmbedder embedder(*weights);
      looks = embedFaceRows(embedder, squares);
      return std::string();
    };
    embedding.train = train;
    embedding.read = readSection;
    embedding.evaluate = evaluate;
    return embedding;
  }();
  return entry;
}
