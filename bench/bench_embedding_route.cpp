// The embedding route (lorvex --features embedding) on the real face sets, each
// face cut at full resolution from its photo as lorvex --training DIR cuts it
// (the largest face the detector finds on the photo's margin; the whole photo
// where it finds none, counted). Prints, for each split, the nearest person
// mean and the pairwise vote over the same embeddings, and with strangers the
// known faces kept and the strangers refused at fixed thresholds and at the
// auto threshold; then the same with each square levelled by the eyes (lorvex
// --align landmarks, rows marked "aligned"); then milliseconds a face through
// the network on one thread.
//
// Splits (Yale A without subject04.sad, a copy of subject04.normal):
//   orl-5/5         ORL images 1-5 of the 40 people train, 6-10 test
//   yale-loco       Yale A leave one condition out: each of the 11 in turn tests
//   yale-light      Yale A: the 8 conditions in even light train, centerlight,
//                   leftlight and rightlight test
//   orl-30+10       ORL s1-s30 as orl-5/5, s31-s40 (images 6-10) strangers
//   yale-loco-third yale-loco with each third of the people (1-5, 6-10, 11-15)
//                   held out as strangers in turn
//   yale-light-third yale-light with each third held out so
// Usage: bench_embedding_route [DATA_DIR]
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>

#include "common/alignment/face_alignment.hpp"
#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/single_thread.hpp"
#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/routes/embedding/embedding_route.hpp"
#include "recognizer/faces/photo_folder.hpp"
#include "common/detectors/haar/haar.hpp"

namespace {

struct Face {
  int person = 0;         // from 0
  int image = 0;          // ORL image number
  std::string condition;  // Yale condition
  cv::Mat embedding;      // 1 x 128
};

const std::vector<std::string> kConditions = {"centerlight", "glasses",  "happy",  "leftlight",  "noglasses",
                                              "normal",      "rightlight", "sad", "sleepy", "surprised", "wink"};

bool otherLight(const std::string& condition) {
  return condition == "centerlight" || condition == "leftlight" || condition == "rightlight";
}

struct Cutter {
  cv::CascadeClassifier cascade;
  HaarDetector detector{cascade};
  FaceEmbedder* embedder = nullptr;
  const LandmarkAligner* aligner = nullptr;  // set: squares levelled by the eyes
  int missed = 0;

  void add(const std::string& path, Face face, std::vector<Face>& faces, std::vector<cv::Mat>& cuts) {
    cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR), cut;
    if (photo.empty()) return;
    if (!embeddingFaceOfPhoto(photo, detector, cut, aligner)) {
      missed++;
      cut = cutEmbeddingFace(photo, cv::Rect(0, 0, photo.cols, photo.rows));
    }
    faces.push_back(face);
    cuts.push_back(cut);
  }

  void embed(std::vector<Face>& faces, const std::vector<cv::Mat>& cuts) {
    cv::Mat rows = embedFaceRows(*embedder, cuts);
    for (size_t i = 0; i < faces.size(); i++) faces[i].embedding = rows.row(static_cast<int>(i)).clone();
  }
};

std::vector<Face> orlFaces(const std::string& data, Cutter& cutter) {
  std::vector<Face> faces;
  std::vector<cv::Mat> cuts;
  for (int p = 1; p <= 40; p++) {
    for (int i = 1; i <= 10; i++) {
      cutter.add(data + "/att_faces/s" + std::to_string(p) + "/" + std::to_string(i) + ".pgm", {p - 1, i, "", {}},
                 faces, cuts);
    }
  }
  cutter.embed(faces, cuts);
  return faces;
}

std::vector<Face> yaleFaces(const std::string& data, Cutter& cutter) {
  std::vector<Face> faces;
  std::vector<cv::Mat> cuts;
  for (int p = 1; p <= 15; p++) {
    for (const std::string& condition : kConditions) {
      if (p == 4 && condition == "sad") continue;
      char name[64];
      std::snprintf(name, sizeof name, "/yalefaces/subject%02d.%s.png", p, condition.c_str());
      cutter.add(data + name, {p - 1, 0, condition, {}}, faces, cuts);
    }
  }
  cutter.embed(faces, cuts);
  return faces;
}

const std::vector<double> kThresholds = {0.30, 0.35, 0.40, 0.42, 0.45, 0.50, 0.55, 0.60};

// Counts of one split (or several added up).
struct Tally {
  int known = 0, meanRight = 0, voteRight = 0;
  int strangers = 0;
  std::vector<int> keptAt = std::vector<int>(kThresholds.size()), refusedAt = std::vector<int>(kThresholds.size());
  int keptAuto = 0, refusedAuto = 0;
  std::vector<double> autoThresholds;
};

using Pick = std::function<bool(const Face&)>;

// Trains on the faces `train` picks among the people `known` keeps; tests the
// faces `test` picks (a person `known` drops is a stranger).
void runSplit(const std::vector<Face>& faces, const Pick& train, const Pick& test, const std::function<bool(int)>& known,
              bool vote, Tally& tally) {
  std::vector<int> index(64, -1);
  std::vector<std::string> labels;
  cv::Mat rows;
  std::vector<int> personOf;
  for (const Face& f : faces) {
    if (!known(f.person) || !train(f)) continue;
    if (index[static_cast<size_t>(f.person)] < 0) {
      index[static_cast<size_t>(f.person)] = static_cast<int>(labels.size());
      labels.push_back(std::to_string(f.person));
    }
    rows.push_back(f.embedding);
    personOf.push_back(index[static_cast<size_t>(f.person)]);
  }
  EmbeddingRoute route = trainEmbeddingRoute(labels, rows, personOf, "");
  EmbeddingVote machines;
  if (vote) machines = trainEmbeddingVote(route);
  tally.autoThresholds.push_back(route.autoThreshold);
  for (const Face& f : faces) {
    if (!test(f)) continue;
    const bool isKnown = known(f.person);
    const std::string truth = isKnown ? std::to_string(f.person) : "none";
    EmbeddingAnswer nearest = nameByEmbeddingAt(route, f.embedding, -1);
    if (isKnown) {
      tally.known++;
      tally.meanRight += nearest.name == truth;
      if (vote) tally.voteRight += nameByEmbeddingVote(machines, route, f.embedding) == truth;
    } else {
      tally.strangers++;
    }
    for (size_t t = 0; t < kThresholds.size(); t++) {
      const bool refused = nearest.nearest > kThresholds[t];
      if (isKnown) tally.keptAt[t] += !refused && nearest.name == truth;
      else tally.refusedAt[t] += refused;
    }
    const bool refusedAuto = nearest.nearest > route.autoThreshold;
    if (isKnown) tally.keptAuto += !refusedAuto && nearest.name == truth;
    else tally.refusedAuto += refusedAuto;
  }
}

double percent(int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0; }

void print(const char* split, const Tally& t, bool vote) {
  std::printf("%-18s %4d known: nearest mean %5.1f %%", split, t.known, percent(t.meanRight, t.known));
  if (vote) std::printf(", pairwise vote %5.1f %%", percent(t.voteRight, t.known));
  std::printf("\n");
  if (t.strangers == 0) return;
  std::printf("%-18s %4d strangers; known kept right / strangers refused:", "", t.strangers);
  for (size_t i = 0; i < kThresholds.size(); i++) {
    std::printf(" %.2f %.1f/%.1f", kThresholds[i], percent(t.keptAt[i], t.known), percent(t.refusedAt[i], t.strangers));
  }
  double low = 1e9, high = -1e9;
  for (double a : t.autoThresholds) low = std::min(low, a), high = std::max(high, a);
  std::printf("; auto (%.3f-%.3f) %.1f/%.1f\n", low, high, percent(t.keptAuto, t.known),
              percent(t.refusedAuto, t.strangers));
}

bool all(int) { return true; }

void yaleSplits(const std::vector<Face>& yale, const std::function<bool(int)>& known, bool vote, Tally& loco,
                Tally& light) {
  for (const std::string& held : kConditions) {
    runSplit(yale, [&](const Face& f) { return f.condition != held; }, [&](const Face& f) { return f.condition == held; },
             known, vote, loco);
  }
  runSplit(yale, [](const Face& f) { return !otherLight(f.condition); },
           [](const Face& f) { return otherLight(f.condition); }, known, vote, light);
}

double msPerFace(FaceEmbedder& embedder, const std::vector<cv::Mat>& cuts, size_t batch) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < cuts.size(); i += batch) {
    embedder.embedFaces(std::vector<cv::Mat>(cuts.begin() + static_cast<long>(i),
                                             cuts.begin() + static_cast<long>(std::min(cuts.size(), i + batch))));
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(cuts.size());
}

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  const std::string data = argc > 1 ? argv[1] : LORVEX_SHARED_DATA_DIR;
  std::shared_ptr<const EmbeddingWeights> weights;
  std::string sha;
  std::string error = loadEmbeddingWeights("", weights, sha);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  FaceEmbedder embedder(*weights);
  Cutter cutter;
  cutter.embedder = &embedder;
  if (!loadCascade(cutter.cascade, cascadePath("haarcascade_frontalface_alt.xml"))) return 1;
  std::vector<Face> orl = orlFaces(data, cutter);
  std::vector<Face> yale = yaleFaces(data, cutter);
  std::printf("%zu ORL and %zu Yale A faces; no face found in %d photos (taken whole)\n", orl.size(), yale.size(),
              cutter.missed);

  Tally orl55, orlStrangers, loco, light, locoThird, lightThird;
  runSplit(orl, [](const Face& f) { return f.image <= 5; }, [](const Face& f) { return f.image > 5; }, all, true, orl55);
  print("orl-5/5", orl55, true);
  yaleSplits(yale, all, true, loco, light);
  print("yale-loco", loco, true);
  print("yale-light", light, true);
  runSplit(orl, [](const Face& f) { return f.image <= 5; }, [](const Face& f) { return f.image > 5; },
           [](int p) { return p < 30; }, false, orlStrangers);
  print("orl-30+10", orlStrangers, false);
  for (int third = 0; third < 3; third++) {
    yaleSplits(yale, [third](int p) { return p / 5 != third; }, false, locoThird, lightThird);
  }
  print("yale-loco-third", locoThird, false);
  print("yale-light-third", lightThird, false);

  std::shared_ptr<const LandmarkAligner> aligner;
  error = loadLandmarkAligner(aligner);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  cutter.aligner = aligner.get();
  cutter.missed = 0;
  orl = orlFaces(data, cutter);
  yale = yaleFaces(data, cutter);
  std::printf("aligned (squares levelled by the eyes): no face found in %d photos (taken whole)\n", cutter.missed);
  Tally orl55Aligned, orlStrangersAligned, locoAligned, lightAligned;
  runSplit(orl, [](const Face& f) { return f.image <= 5; }, [](const Face& f) { return f.image > 5; }, all, true,
           orl55Aligned);
  print("orl-5/5 aligned", orl55Aligned, true);
  yaleSplits(yale, all, true, locoAligned, lightAligned);
  print("yale-loco aligned", locoAligned, true);
  print("yale-light aligned", lightAligned, true);
  runSplit(orl, [](const Face& f) { return f.image <= 5; }, [](const Face& f) { return f.image > 5; },
           [](int p) { return p < 30; }, false, orlStrangersAligned);
  print("orl-30+10 aligned", orlStrangersAligned, false);

  std::vector<cv::Mat> cuts;
  for (int i = 1; i <= 10; i++) {
    cv::Mat cut;
    cv::Mat photo = cv::imread(data + "/att_faces/s" + std::to_string(i) + "/1.pgm", cv::IMREAD_COLOR);
    if (!embeddingFaceOfPhoto(photo, cutter.detector, cut)) cut = cutEmbeddingFace(photo, cv::Rect(0, 0, 92, 112));
    for (int k = 0; k < 4; k++) cuts.push_back(cut);
  }
  msPerFace(embedder, cuts, 1);  // warm up
  std::printf("one thread: %.2f ms a face alone, %.2f ms a face in batches of 4, %.2f in batches of 16\n",
              msPerFace(embedder, cuts, 1), msPerFace(embedder, cuts, 4), msPerFace(embedder, cuts, 16));
  return 0;
}
