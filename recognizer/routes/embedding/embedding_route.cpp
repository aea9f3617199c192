/*
 * Turns face squares into rows of 128 numbers, averages them into one mean a person, and names a
 * new row after the nearest mean. Training and enrolment both end by measuring held-out distances
 * on the stored faces and setting the automatic threshold from them, so the means must be in place
 * before that step. Sums are taken in CV_64F and stored as CV_32F. Person indexes tie labels,
 * personOf and the rows of the means together, and a negative distance or threshold stands for
 * none. A pairwise SVM vote over the same rows is trained and asked separately.
 */
#include "recognizer/routes/embedding/embedding_route.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/ordered_pipeline.hpp"

#include <opencv2/imgproc.hpp>

#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/embedding/weights_digest.hpp"
#include "recognizer/naming/nn_threshold.hpp"
#include "recognizer/routes/embedding/people_search.hpp"

namespace {

// With nearest rank, 40 held-out distances give the 38th smallest as the high end of a person's
// own.
constexpr double kKeptShare = 0.95;
// Written out: 1 - kKeptShare is 0.05000000000000004, whose nearest rank is one
// too high wherever 5 % of the count is whole (the 3rd of 40, not the 2nd).
constexpr double kStrangerShare = 0.05;

// Gives one CV_64F mean a person and fills counts, which the held-out sums need to take a face
// back out of its mean. Each entry of personOf must lie in 0 to people - 1, since it is used as a
// row index unchecked.
cv::Mat meansOf(const cv::Mat& faces, const std::vector<int>& personOf, int people, std::vector<int>& counts) {
  cv::Mat sums = cv::Mat::zeros(people, faces.cols, CV_64F);
  counts.assign(static_cast<size_t>(people), 0);
  for (int i = 0; i < faces.rows; i++) {
    cv::Mat row;
    faces.row(i).convertTo(row, CV_64F);
    sums.row(personOf[static_cast<size_t>(i)]) += row;
    counts[static_cast<size_t>(personOf[static_cast<size_t>(i)])]++;
  }
  // Dividing by at least 1 leaves a person without faces a row of zeros and a count of 0.
  for (int p = 0; p < people; p++) sums.row(p) /= std::max(1, counts[static_cast<size_t>(p)]);
  return sums;
}

}  // namespace

// Row i belongs to faces[i], whatever batch it ran in. No faces give a matrix of 0 rows and 128
// columns, which callers can still append to.
cv::Mat embedFaceRows(FaceEmbedder& embedder, const std::vector<cv::Mat>& faces) {
  cv::Mat rows(static_cast<int>(faces.size()), kEmbeddingSize, CV_32F);
  for (size_t start = 0; start < faces.size(); start += kEmbeddingTrainingBatch) {
    const size_t end = std::min(faces.size(), start + kEmbeddingTrainingBatch);
    std::vector<cv::Mat> batch(faces.begin() + static_cast<long>(start), faces.begin() + static_cast<long>(end));
    std::vector<FaceEmbedding> embedded = embedder.embedFaces(batch);
    for (size_t i = 0; i < embedded.size(); i++) {
      std::copy(embedded[i].begin(), embedded[i].end(), rows.ptr<float>(static_cast<int>(start + i)));
    }
  }
  return rows;
}

// Gives the same row order as embedFaceRows, with batches handed out by a shared counter. Each
// worker runs its own FaceEmbedder, the calling thread the one passed in, and they write separate
// row ranges, so rows needs no lock.
cv::Mat embedFaceRowsOnWorkers(FaceEmbedder& embedder, const std::vector<cv::Mat>& faces, int threads) {
  // Rounded up so that a last, partly filled batch counts; no more workers are started than there
  // are batches.
  const int batches = static_cast<int>((faces.size() + kEmbeddingTrainingBatch - 1) / kEmbeddingTrainingBatch);
  const int workers = std::min(workerCount(threads), std::max(1, batches));
  if (workers <= 1) return embedFaceRows(embedder, faces);
  cv::Mat rows(static_cast<int>(faces.size()), kEmbeddingSize, CV_32F);
  std::atomic<int> next{0};
  std::exception_ptr failed;
  std::mutex failure;
  auto work = [&](FaceEmbedder& network) {
    try {
      for (int b = next++; b < batches; b = next++) {
        const size_t start = static_cast<size_t>(b) * kEmbeddingTrainingBatch;
        const size_t end = std::min(faces.size(), start + kEmbeddingTrainingBatch);
        std::vector<cv::Mat> batch(faces.begin() + static_cast<long>(start), faces.begin() + static_cast<long>(end));
        std::vector<FaceEmbedding> embedded = network.embedFaces(batch);
        for (size_t i = 0; i < embedded.size(); i++) {
          std::copy(embedded[i].begin(), embedded[i].end(), rows.ptr<float>(static_cast<int>(start + i)));
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failure);
      if (!failed) failed = std::current_exception();
      // Moving the counter to the end stops the other workers after the batch they are on; only
      // the first exception is kept.
      next = batches;
    }
  };
  std::vector<std::thread> others;
  for (int w = 1; w < workers; w++) {
    others.emplace_back([&] {
      // Building the network can throw outside work's own try, and an exception leaving a thread's
      // function would end the program.
      try {
        FaceEmbedder network(embedder.blobs());
        work(network);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failure);
        if (!failed) failed = std::current_exception();
      }
    });
  }
  work(embedder);
  // The threads use this function's locals by reference, so all are joined before a kept exception
  // is thrown again.
  for (std::thread& other : others) other.join();
  if (failed) std::rethrow_exception(failed);
  return rows;
}

// A temporary embedder folds the weights, and its blobs outlive it through the shared pointer. An
// exception comes back as its text, and an empty string means success.
std::string networkBlobsOf(const EmbeddingWeights& weights, std::shared_ptr<const NetworkBlobs>& blobs) {
  try {
    blobs = FaceEmbedder(weights).blobs();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Throws on an empty label list or when rows and personOf disagree. smallMeans and fromCrops keep
// their defaults here; the caller sets them afterwards.
EmbeddingRoute trainEmbeddingRoute(const std::vector<std::string>& labels, const cv::Mat& faces,
                                   const std::vector<int>& personOf, const std::string& weightsSha256, int threads) {
  const int people = static_cast<int>(labels.size());
  if (people < 1) throw std::invalid_argument("the embedding route needs at least 1 person");
  if (faces.cols != kEmbeddingSize || faces.rows != static_cast<int>(personOf.size())) {
    throw std::invalid_argument("the embedding route needs one 128-number row per face");
  }
  EmbeddingRoute route;
  route.labels = labels;
  faces.convertTo(route.faces, CV_32F);
  route.personOf = personOf;
  route.weightsSha256 = weightsSha256;
  std::vector<int> counts;
  meansOf(route.faces, personOf, people, counts).convertTo(route.personMeans, CV_32F);
  // heldOutDistances takes the number of people from personMeans, so this must follow the line
  // that fills it.
  route.autoThreshold = autoEmbeddingThreshold(heldOutDistances(route, threads));
  return route;
}

// Adds rows to the person with this label, or to a new person at the end, so existing indexes stay
// valid. Means, personOf and the automatic threshold are brought up to date together.
void addEmbeddingFaces(EmbeddingRoute& route, const std::string& label, const cv::Mat& rows) {
  if (rows.cols != kEmbeddingSize) throw std::invalid_argument("the embedding route takes 128-number rows");
  auto found = std::find(route.labels.begin(), route.labels.end(), label);
  const int person = static_cast<int>(found - route.labels.begin());
  if (found == route.labels.end()) {
    route.labels.push_back(label);
    // A zero row holds the new person's place until the mean is written into it below.
    route.personMeans.push_back(cv::Mat(cv::Mat::zeros(1, kEmbeddingSize, CV_32F)));
  }
  cv::Mat added;
  rows.convertTo(added, CV_32F);
  route.faces.push_back(added);
  route.personOf.insert(route.personOf.end(), static_cast<size_t>(rows.rows), person);
  // The person's faces in the order they were added, summed as meansOf sums them.
  cv::Mat sum = cv::Mat::zeros(1, kEmbeddingSize, CV_64F);
  int count = 0;
  for (int i = 0; i < route.faces.rows; i++) {
    if (route.personOf[static_cast<size_t>(i)] != person) continue;
    cv::Mat row;
    route.faces.row(i).convertTo(row, CV_64F);
    sum += row;
    count++;
  }
  sum /= std::max(1, count);
  // The row already has the right size and type, so convertTo writes into personMeans itself; with
  // another type it would fill a new matrix and leave the mean unchanged.
  sum.convertTo(route.personMeans.row(person), CV_32F);
  // A person added to a model trained with --small-copies has no small copies:
  // their photo mean stands for their small one.
  if (!route.smallMeans.empty() && route.smallMeans.rows < route.personMeans.rows) {
    route.smallMeans.push_back(cv::Mat(route.personMeans.row(person).clone()));
  }
  // New faces move a mean and can become somebody's nearest other person, so the old threshold no
  // longer fits the data.
  route.autoThreshold = autoEmbeddingThreshold(heldOutDistances(route));
}

// Measures each face as if it had not been trained on: its distance to its own person's mean
// without it, and to the nearest other person.
HeldOutDistances heldOutDistances(const EmbeddingRoute& route, int threads) {
  const int people = route.personMeans.rows;
  std::vector<int> counts;
  const cv::Mat sums = meansOf(route.faces, route.personOf, people, counts);
  cv::Mat faces;
  route.faces.convertTo(faces, CV_64F);
  // Each face's nearest other person: the nearest mean, or the second when the
  // nearest is its own (every person has a face, so every mean counts).
  const std::vector<NearestTwo> nearest = ExactPeopleSearch(sums).nearestTwo(faces, threads);
  std::vector<double> own, other;
  for (int i = 0; i < faces.rows; i++) {
    const int p = route.personOf[static_cast<size_t>(i)];
    const int count = counts[static_cast<size_t>(p)];
    // A lone face leaves no mean once taken out, so it gives no distance, though its person still
    // counts as somebody else's nearest other.
    if (count < 2) continue;
    const cv::Mat face = faces.row(i);
    // sums holds means, so multiplying by count restores the sum. For values 1, 2 and 6 the mean
    // is 3, and leaving out 6 gives (9 - 6) / 2 = 1.5, the mean of 1 and 2.
    const cv::Mat without = (sums.row(p) * count - face) / (count - 1);
    own.push_back(cv::norm(face, without));
    const NearestTwo& two = nearest[static_cast<size_t>(i)];
    // With a single person there is no second, and the -1 keeps the face out of other.
    const double d = two.person != p ? two.nearest : two.second >= 0 ? two.secondDistance : -1;
    if (d >= 0) other.push_back(d);
  }
  HeldOutDistances distances;
  if (!own.empty()) distances.ownHigh = nearestRankPercentile(own, kKeptShare);
  if (!other.empty()) distances.otherLow = nearestRankPercentile(other, kStrangerShare);
  return distances;
}

// Does for tracks what heldOutDistances does for faces, with the mean of two faces standing for a
// track's mean.
HeldOutDistances pooledHeldOutDistances(const EmbeddingRoute& route, int threads) {
  const int people = route.personMeans.rows;
  std::vector<int> counts;
  const cv::Mat means = meansOf(route.faces, route.personOf, people, counts);
  std::vector<std::vector<int>> facesOf(static_cast<size_t>(people));
  for (int i = 0; i < route.faces.rows; i++) facesOf[static_cast<size_t>(route.personOf[static_cast<size_t>(i)])].push_back(i);
  // Every pair of a person's faces pooled, then each pool's nearest other
  // person found among all the means at once (the nearest, or the second
  // when the nearest is its own).
  cv::Mat pooledRows(0, kEmbeddingSize, CV_64F);
  std::vector<int> pooledPerson;
  std::vector<double> own, other;
  for (int p = 0; p < people; p++) {
    const std::vector<int>& mine = facesOf[static_cast<size_t>(p)];
    const int count = static_cast<int>(mine.size());
    // Two faces are taken out, so a third must remain to measure against. The pairs grow with the
    // square of the count: 4 faces give 6, 10 give 45.
    if (count < 3) continue;
    for (size_t a = 0; a < mine.size(); a++) {
      for (size_t b = a + 1; b < mine.size(); b++) {
        cv::Mat fa, fb;
        route.faces.row(mine[a]).convertTo(fa, CV_64F);
        route.faces.row(mine[b]).convertTo(fb, CV_64F);
        const cv::Mat pooled = (fa + fb) / 2;
        // For values 1, 2 and 6, pooling 1 and 2 gives 1.5, the rest is (9 - 3) / 1 = 6, and the
        // own distance is 4.5.
        const cv::Mat without = (means.row(p) * count - fa - fb) / (count - 2);
        own.push_back(cv::norm(pooled, without));
        pooledRows.push_back(pooled);
        pooledPerson.push_back(p);
      }
    }
  }
  if (pooledRows.rows > 0) {
    const std::vector<NearestTwo> nearest = ExactPeopleSearch(means).nearestTwo(pooledRows, threads);
    for (size_t i = 0; i < nearest.size(); i++) {
      const NearestTwo& two = nearest[i];
      const double d = two.person != pooledPerson[i] ? two.nearest : two.second >= 0 ? two.secondDistance : -1;
      if (d >= 0) other.push_back(d);
    }
  }
  HeldOutDistances distances;
  if (!own.empty()) distances.ownHigh = nearestRankPercentile(own, kKeptShare);
  if (!other.empty()) distances.otherLow = nearestRankPercentile(other, kStrangerShare);
  return distances;
}

// Takes the midpoint, then bounds it: 0.3 and 0.6 give 0.45 before the clamp. Overlapping
// distances still give a midpoint; chooseStrangerRule is what reports them.
double autoEmbeddingThreshold(const HeldOutDistances& distances) {
  if (distances.ownHigh < 0 || distances.otherLow < 0) return -1;
  return std::clamp((distances.ownHigh + distances.otherLow) / 2, kEmbeddingAutoLeast, kEmbeddingAutoMost);
}

// A result of -1, as when nobody has three faces, makes useSettings judge tracks by the faces'
// threshold.
double autoTrackThreshold(const HeldOutDistances& pooled) {
  if (pooled.ownHigh < 0 || pooled.otherLow < 0) return -1;
  return std::clamp((pooled.ownHigh + pooled.otherLow) / 2, kEmbeddingTrackLeast, kEmbeddingTrackMost);
}

// Answers come in the order of the rows. The search must be built over this route's people,
// because its indexes are looked up in route.labels.
std::vector<EmbeddingAnswer> nameByEmbeddingsAt(const EmbeddingRoute& route, const PeopleSearch& search,
                                                const cv::Mat& embeddings, double threshold) {
  cv::Mat at;
  embeddings.convertTo(at, CV_32F);
  std::vector<EmbeddingAnswer> answers;
  for (const NearestTwo& two : search.nearestTwo(at)) {
    EmbeddingAnswer answer;
    answer.person = two.person;
    answer.second = two.second;
    answer.nearest = two.nearest;
    // A face exactly at the threshold keeps its name, and a negative threshold refuses nobody.
    // person stays set for a stranger too, so a verdict can still tell who was nearest.
    const bool stranger = threshold >= 0 && two.nearest > threshold;
    answer.name = stranger ? "none" : route.labels[static_cast<size_t>(two.person)];
    answers.push_back(answer);
  }
  return answers;
}

std::shared_ptr<const PeopleSearch> peopleSearchOf(const EmbeddingRoute& route, bool withSmall) {
  // Small means are used only with one row for each person, since both matrices share the person
  // index.
  if (withSmall && !route.smallMeans.empty() && route.smallMeans.rows == route.personMeans.rows) {
    return std::make_shared<NearerOfTwoSearch>(route.personMeans, route.smallMeans);
  }
  return std::make_shared<ExactPeopleSearch>(route.personMeans);
}

// Builds a search on each call; for many faces, build one with peopleSearchOf and pass the rows to
// nameByEmbeddingsAt together.
EmbeddingAnswer nameByEmbeddingAt(const EmbeddingRoute& route, const cv::Mat& embedding, double threshold,
                                  bool withSmall) {
  return nameByEmbeddingsAt(route, *peopleSearchOf(route, withSmall), embedding.reshape(1, 1), threshold)[0];
}

// Shrinking and enlarging again loses detail but keeps the square's size, so the network takes the
// copies as it does the originals.
std::vector<cv::Mat> smallCopies(const cv::Mat& square) {
  std::vector<cv::Mat> copies;
  for (int side : kSmallCopySides) {
    cv::Mat small, up;
    cv::resize(square, small, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    cv::resize(small, up, square.size(), 0, 0, cv::INTER_LINEAR);
    copies.push_back(up);
  }
  return copies;
}

cv::Mat smallMeansOf(const cv::Mat& rows, const std::vector<int>& personOf, int people) {
  std::vector<int> counts;
  cv::Mat means;
  meansOf(rows, personOf, people, counts).convertTo(means, CV_32F);
  return means;
}

// An empty expected accepts whichever weights are installed, as training does. sha is set before
// the comparison, while weights is assigned only on success.
std::string loadEmbeddingWeights(const std::string& expected, std::shared_ptr<const EmbeddingWeights>& weights,
                                 std::string& sha) {
  try {
    const EmbeddingFiles files = checkedEmbeddingFiles();
    sha = embeddingWeightsSha256(files);
    if (!expected.empty() && sha != expected) {
      return "the model's embeddings come from other weights (SHA-256 " + expected + ") than those installed (" +
             sha + " in " + files.weights + "); train it again with these";
    }
    weights = std::make_shared<const EmbeddingWeights>(readEmbeddingWeights(files));
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

namespace {

cv::Mat rowsOfPerson(const EmbeddingRoute& route, int person) {
  cv::Mat rows;
  for (int i = 0; i < route.faces.rows; i++) {
    if (route.personOf[static_cast<size_t>(i)] == person) rows.push_back(route.faces.row(i));
  }
  return rows;
}

}  // namespace

// Machines are stored in the order (0,1), (0,2), ... (1,2), ..., so 4 people give 6;
// nameByEmbeddingVote relies on that order.
EmbeddingVote trainEmbeddingVote(const EmbeddingRoute& route) {
  EmbeddingVote vote;
  vote.people = route.personMeans.rows;
  std::vector<cv::Mat> rows;
  for (int p = 0; p < vote.people; p++) rows.push_back(rowsOfPerson(route, p));
  for (int i = 0; i < vote.people; i++) {
    for (int j = i + 1; j < vote.people; j++) {
      cv::Mat data, label;
      pairTrainingData(rows[static_cast<size_t>(i)], rows[static_cast<size_t>(j)], data, label);
      cv::Ptr<cv::ml::SVM> machine = untrainedSvm();
      // A pair that can't be trained keeps an empty pointer in its place, so later machines don't
      // shift to the wrong pair.
      if (!trainPairModel(*machine, data, label).empty()) machine.release();
      vote.machines.push_back(machine);
    }
  }
  return vote;
}

std::string nameByEmbeddingVote(const EmbeddingVote& vote, const EmbeddingRoute& route, const cv::Mat& embedding) {
  cv::Mat at;
  embedding.reshape(1, 1).convertTo(at, CV_32F);
  std::vector<int> votes(static_cast<size_t>(vote.people), 0);
  size_t m = 0;
  for (int i = 0; i < vote.people; i++) {
    // m advances even when a pair is skipped, which keeps it in step with i and j: among 4 people,
    // pair (1,2) is machine 3.
    for (int j = i + 1; j < vote.people; j++, m++) {
      if (!vote.machines[m]) continue;
      votes[static_cast<size_t>(vote.machines[m]->predict(at) > 0 ? i : j)]++;
    }
  }
  return winningClassOf(votes, route.labels);
}
