// How well rules for the embedding route's --reject auto threshold, each found
// from the training faces alone, keep known faces and refuse strangers when the
// faces to name are lit otherwise than the training photos. Every face is cut
// from its photo as lorvex --training DIR cuts it (bench_embedding_route.cpp);
// a rule sees only the training faces' embeddings (and, for the rule marked
// "relit", the embeddings of relit copies of the training photos).
//
// Light the training photos never show:
//   Yale A (real light): the 8 conditions in even light train, centerlight,
//     leftlight and rightlight test (without subject04.sad, a copy of
//     subject04.normal).
//   ORL (made light): images 1-5 train as photographed, images 6-10 test in six
//     changed lights, each applied to the whole grey photo: darkened towards
//     the left or the right side (the gain falls linearly from 1 at one edge to
//     0.2 at the other), gamma 0.5 (brighter) and 2.0 (darker), gain 0.5, and
//     contrast halved about mid-grey (0.5 v + 64).
// The relit copies a "relit" rule calibrates with are those of --augment-light
// (relit_faces.hpp: shaded to 0.35 from each of the four sides, gammas 0.6 and
// 1.6): the same kinds of change as the ORL test light, milder, so that rule is
// judged on the Yale splits' real light.
//
// Splits (strangers are people left out of training; their faces are tested in
// the same light as the known people's):
//   orl-30+10          s31-s40 strangers, images 6-10 as photographed (no new light)
//   orl-light-30+10    20 drawn partitions of ORL: 30 known, 10 strangers, made light
//   yale-loco-third    Yale leave one condition out (11 folds), each third of the
//                      people held out in turn (mostly the training light)
//   yale-light-third   the three thirds of yale-light (people 1-5, 6-10, 11-15
//                      strangers in turn)
//   yale-light-10+5    all 3003 ways of holding 5 of the 15 people out; and the same
//                      for centerlight, leftlight and rightlight alone
//   mixed-light-40     ORL s1-s30 and Yale 1-10 known (40 people), ORL s31-s40 and
//                      Yale 11-15 strangers; ORL tested in the made light, Yale in
//                      its own other light
//   orl-light-3, orl-light-5, yale-light-3, yale-light-5: 200 drawn sets of 3 or 5
//                      known people, every other person of the set a stranger
//   orl-light-40       all 40 ORL people known, the 15 Yale people (every condition)
//                      strangers
//
// For each rule and split: the known faces kept (named right, not refused) and
// the strangers refused, pooled over the split's partitions; the thresholds it
// chose (least, median, most over the partitions); and how many partitions it
// kept and refused at least 95 % each in. Last, a floor read off two of the
// Yale lights (the least distance keeping 95 % of their known faces) used on
// the third. With --distances, first each split's pooled quantiles of the test
// faces' distances, the training statistics the rules use, the window of
// distances meeting 95/95 pooled, and in how many partitions a distance chosen
// on the test faces themselves would meet it (for the distance and, beside it,
// the ratio of the nearest to the runner-up distance).
//
// Usage: bench_embedding_calibration [DATA_DIR] [--cache FILE] [--distances]
//   --cache FILE keeps the embeddings in FILE (read when it exists; write it
//   outside the repository, the embeddings are of the data set's faces).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/detectors/haar/haar.hpp"
#include "common/single_thread.hpp"
#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/faces/photo_folder.hpp"
#include "recognizer/naming/nn_threshold.hpp"
#include "recognizer/routes/embedding/embedding_route.hpp"
#include "recognizer/routes/lbp_hog/relit_faces.hpp"

namespace {

// Light 0 is the photo as taken; 1-6 the relit copies of relit_faces.hpp;
// 7-12 the made test light of ORL.
constexpr int kAsTaken = 0;
constexpr int kFirstCopy = 1;
constexpr int kFirstTestLight = 1 + kRelitCopies;
const std::vector<std::string> kTestLights = {"dark-left", "dark-right", "gamma0.5", "gamma2.0", "gain0.5",
                                              "contrast0.5"};

struct Face {
  int set = 0;     // 0 ORL, 1 Yale A
  int person = 0;  // within its set, from 0
  int image = 0;   // ORL image number
  std::string condition;
  int light = kAsTaken;
  cv::Mat embedding;  // 1 x 128 CV_32F
};

const std::vector<std::string> kConditions = {"centerlight", "glasses",  "happy",  "leftlight",  "noglasses",
                                              "normal",      "rightlight", "sad", "sleepy", "surprised", "wink"};

bool otherLight(const std::string& condition) {
  return condition == "centerlight" || condition == "leftlight" || condition == "rightlight";
}

cv::Mat sideDarkened(const cv::Mat& gray8, bool left, double floor) {
  cv::Mat out(gray8.size(), CV_8U);
  for (int y = 0; y < gray8.rows; y++) {
    for (int x = 0; x < gray8.cols; x++) {
      const double t = static_cast<double>(left ? x : gray8.cols - 1 - x) / std::max(1, gray8.cols - 1);
      out.at<uchar>(y, x) = cv::saturate_cast<uchar>(gray8.at<uchar>(y, x) * (floor + (1 - floor) * t));
    }
  }
  return out;
}

cv::Mat gammaOf(const cv::Mat& gray8, double gamma) {
  cv::Mat table(1, 256, CV_8U);
  for (int v = 0; v < 256; v++) table.at<uchar>(v) = cv::saturate_cast<uchar>(255.0 * std::pow(v / 255.0, gamma));
  cv::Mat out;
  cv::LUT(gray8, table, out);
  return out;
}

std::vector<cv::Mat> testLights(const cv::Mat& gray8) {
  cv::Mat dim, flat;
  gray8.convertTo(dim, CV_8U, 0.5, 0);
  gray8.convertTo(flat, CV_8U, 0.5, 64);
  return {sideDarkened(gray8, true, 0.2), sideDarkened(gray8, false, 0.2), gammaOf(gray8, 0.5), gammaOf(gray8, 2.0),
          dim, flat};
}

struct Cutter {
  cv::CascadeClassifier cascade;
  HaarDetector detector{cascade};
  std::map<int, int> missed;  // by light
  std::vector<Face> faces;
  std::vector<cv::Mat> cuts;

  void add(const cv::Mat& gray, const Face& face) {
    cv::Mat photo, cut;
    cv::cvtColor(gray, photo, cv::COLOR_GRAY2BGR);
    if (!embeddingFaceOfPhoto(photo, detector, cut)) {
      missed[face.light]++;
      cut = cutEmbeddingFace(photo, cv::Rect(0, 0, photo.cols, photo.rows));
    }
    faces.push_back(face);
    cuts.push_back(cut);
  }

  // The photo as taken, its relit copies and (`testLight`) the made test light.
  void addLights(const std::string& path, Face face, bool testLight) {
    cv::Mat gray = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (gray.empty()) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return;
    }
    face.light = kAsTaken;
    add(gray, face);
    const std::vector<cv::Mat> copies = relitCopies(gray);
    for (size_t j = 0; j < copies.size(); j++) {
      face.light = kFirstCopy + static_cast<int>(j);
      add(copies[j], face);
    }
    if (!testLight) return;
    const std::vector<cv::Mat> lights = testLights(gray);
    for (size_t j = 0; j < lights.size(); j++) {
      face.light = kFirstTestLight + static_cast<int>(j);
      add(lights[j], face);
    }
  }
};

std::vector<Face> embeddedFaces(const std::string& data, FaceEmbedder& embedder, Cutter& cutter) {
  for (int p = 1; p <= 40; p++) {
    for (int i = 1; i <= 10; i++) {
      cutter.addLights(data + "/att_faces/s" + std::to_string(p) + "/" + std::to_string(i) + ".pgm",
                       {0, p - 1, i, "", 0, {}}, i > 5);
    }
  }
  for (int p = 1; p <= 15; p++) {
    for (const std::string& condition : kConditions) {
      if (p == 4 && condition == "sad") continue;
      char name[64];
      std::snprintf(name, sizeof name, "/yalefaces/subject%02d.%s.png", p, condition.c_str());
      cutter.addLights(data + name, {1, p - 1, 0, condition, 0, {}}, false);
    }
  }
  cv::Mat rows = embedFaceRows(embedder, cutter.cuts);
  for (size_t i = 0; i < cutter.faces.size(); i++) cutter.faces[i].embedding = rows.row(static_cast<int>(i)).clone();
  return cutter.faces;
}

bool readCache(const std::string& path, std::vector<Face>& faces) {
  cv::FileStorage fs;
  try {
    if (!fs.open(path, cv::FileStorage::READ)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  cv::Mat rows, meta;
  fs["embeddings"] >> rows;
  fs["meta"] >> meta;  // set, person, image, condition index, light
  if (rows.empty() || rows.rows != meta.rows) return false;
  for (int i = 0; i < rows.rows; i++) {
    const int* m = meta.ptr<int>(i);
    faces.push_back({m[0], m[1], m[2], m[3] < 0 ? "" : kConditions[static_cast<size_t>(m[3])], m[4],
                     rows.row(i).clone()});
  }
  return true;
}

void writeCache(const std::string& path, const std::vector<Face>& faces) {
  cv::Mat rows, meta(static_cast<int>(faces.size()), 5, CV_32S);
  for (size_t i = 0; i < faces.size(); i++) {
    rows.push_back(faces[i].embedding);
    const auto c = std::find(kConditions.begin(), kConditions.end(), faces[i].condition);
    const int m[5] = {faces[i].set, faces[i].person, faces[i].image,
                      c == kConditions.end() ? -1 : static_cast<int>(c - kConditions.begin()), faces[i].light};
    std::copy(m, m + 5, meta.ptr<int>(static_cast<int>(i)));
  }
  cv::FileStorage fs(path, cv::FileStorage::WRITE);
  fs << "embeddings" << rows << "meta" << meta;
}

// ---- What a rule sees: the training faces, held out in turn ----------------

struct Training {
  EmbeddingRoute route;
  std::vector<double> own, other;  // per held-out face: to its own person's mean without it, to the nearest other
  std::vector<int> ownPerson;      // whose face
  std::vector<double> relitOwn;    // relit copies, to their person's mean without their photo
  std::vector<double> relitOther;  // relit copies, to the nearest other person's mean
};

// `relit[i]`: the embeddings (rows) of training face i's relit copies, or empty.
Training trainingOf(const std::vector<std::string>& labels, const cv::Mat& rows, const std::vector<int>& personOf,
                    const std::vector<cv::Mat>& relit) {
  Training t;
  t.route = trainEmbeddingRoute(labels, rows, personOf, "");
  const int people = static_cast<int>(labels.size());
  std::vector<int> counts(static_cast<size_t>(people), 0);
  cv::Mat sums = cv::Mat::zeros(people, rows.cols, CV_64F);
  for (int i = 0; i < rows.rows; i++) {
    cv::Mat r;
    rows.row(i).convertTo(r, CV_64F);
    sums.row(personOf[static_cast<size_t>(i)]) += r;
    counts[static_cast<size_t>(personOf[static_cast<size_t>(i)])]++;
  }
  cv::Mat means = sums.clone();
  for (int p = 0; p < people; p++) means.row(p) /= std::max(1, counts[static_cast<size_t>(p)]);
  auto nearestOther = [&](const cv::Mat& x, int p) {
    double best = std::numeric_limits<double>::max();
    for (int q = 0; q < people; q++) {
      if (q != p) best = std::min(best, cv::norm(x, means.row(q)));
    }
    return best;
  };
  for (int i = 0; i < rows.rows; i++) {
    const int p = personOf[static_cast<size_t>(i)];
    const int n = counts[static_cast<size_t>(p)];
    if (n < 2) continue;
    cv::Mat x;
    rows.row(i).convertTo(x, CV_64F);
    const cv::Mat without = (sums.row(p) - x) / (n - 1);
    t.own.push_back(cv::norm(x, without));
    t.other.push_back(nearestOther(x, p));
    t.ownPerson.push_back(p);
    if (relit.empty() || relit[static_cast<size_t>(i)].empty()) continue;
    for (int j = 0; j < relit[static_cast<size_t>(i)].rows; j++) {
      cv::Mat c;
      relit[static_cast<size_t>(i)].row(j).convertTo(c, CV_64F);
      t.relitOwn.push_back(cv::norm(c, without));
      t.relitOther.push_back(nearestOther(c, p));
    }
  }
  return t;
}

double q(const std::vector<double>& v, double share) { return nearestRankPercentile(v, share); }

struct Rule {
  using One = std::function<double(const Training&)>;
  using Each = std::function<std::vector<double>(const Training&)>;
  Rule(std::string n, One one) : name(std::move(n)), threshold(std::move(one)) {}
  Rule(std::string n, std::nullptr_t, Each each) : name(std::move(n)), perPerson(std::move(each)) {}
  std::string name;
  One threshold;
  Each perPerson;  // set: a threshold for each person (the nearest person's applies)
};

// Each person's held-out distances to their own mean and to the nearest other.
void ofEachPerson(const Training& t, std::vector<std::vector<double>>& own, std::vector<std::vector<double>>& other) {
  const size_t people = t.route.labels.size();
  own.assign(people, {});
  other.assign(people, {});
  for (size_t i = 0; i < t.own.size(); i++) {
    own[static_cast<size_t>(t.ownPerson[i])].push_back(t.own[i]);
    other[static_cast<size_t>(t.ownPerson[i])].push_back(t.other[i]);
  }
}

double ownHigh(const Training& t) { return q(t.own, 0.95); }
double otherLow(const Training& t) { return q(t.other, 0.05); }

double midpoint(const Training& t) { return (ownHigh(t) + otherLow(t)) / 2; }

// The rules measured. The fixed distances and the route's own auto are for
// reference; the others, from the training faces alone, in families:
// a point between the two sides, the stranger side scaled, other quantiles,
// the own side widened, per-person thresholds, relit copies, and the midpoint
// held within a band.
std::vector<Rule> rules() {
  std::vector<Rule> r;
  char name[64];
  for (double fixed : {0.40, 0.42, 0.43, 0.44, 0.45}) {
    std::snprintf(name, sizeof name, "fixed %.2f", fixed);
    r.push_back({name, [fixed](const Training&) { return fixed; }});
  }
  r.push_back({"route auto (as built)", [](const Training& t) { return t.route.autoThreshold; }});
  r.push_back({"midpoint (own95 + other5) / 2", midpoint});
  for (double w : {0.65, 0.75, 0.85}) {
    std::snprintf(name, sizeof name, "own95 + %.2f (other5 - own95)", w);
    r.push_back({name, [w](const Training& t) { return ownHigh(t) + w * (otherLow(t) - ownHigh(t)); }});
  }
  for (double k : {0.85, 0.9, 0.95}) {
    std::snprintf(name, sizeof name, "%.2f other5", k);
    r.push_back({name, [k](const Training& t) { return k * otherLow(t); }});
  }
  r.push_back({"mid of own99, other1", [](const Training& t) { return (q(t.own, 0.99) + q(t.other, 0.01)) / 2; }});
  r.push_back({"mid of own max, other min", [](const Training& t) {
                 return (*std::max_element(t.own.begin(), t.own.end()) +
                         *std::min_element(t.other.begin(), t.other.end())) / 2;
               }});
  for (double d : {0.05, 0.07}) {
    std::snprintf(name, sizeof name, "own95 + %.2f", d);
    r.push_back({name, [d](const Training& t) { return ownHigh(t) + d; }});
  }
  for (double k : {1.15, 1.2}) {
    std::snprintf(name, sizeof name, "%.2f own95", k);
    r.push_back({name, [k](const Training& t) { return k * ownHigh(t); }});
    std::snprintf(name, sizeof name, "min(%.2f own95, other5)", k);
    r.push_back({name, [k](const Training& t) { return std::min(k * ownHigh(t), otherLow(t)); }});
  }
  r.push_back({"per person mid(own max, other min)", nullptr, [](const Training& t) {
                 std::vector<std::vector<double>> own, other;
                 ofEachPerson(t, own, other);
                 std::vector<double> each;
                 for (size_t p = 0; p < own.size(); p++) {
                   each.push_back(own[p].empty() ? -1
                                                 : (*std::max_element(own[p].begin(), own[p].end()) +
                                                    *std::min_element(other[p].begin(), other[p].end())) / 2);
                 }
                 return each;
               }});
  r.push_back({"relit own95", [](const Training& t) { return q(t.relitOwn, 0.95); }});
  r.push_back({"relit mid(own95, other5)", [](const Training& t) { return (q(t.relitOwn, 0.95) + otherLow(t)) / 2; }});
  r.push_back({"max(midpoint, 0.40)", [](const Training& t) { return std::max(0.40, midpoint(t)); }});
  r.push_back({"max(midpoint, 0.43)", [](const Training& t) { return std::max(0.43, midpoint(t)); }});
  for (double most : {0.45, 0.47}) {
    std::snprintf(name, sizeof name, "midpoint within [0.43, %.2f]", most);
    r.push_back({name, [most](const Training& t) { return std::clamp(midpoint(t), 0.43, most); }});
  }
  return r;
}

// ---- Splits -----------------------------------------------------------------

// One partition: what trains and what tests; a test face whose person is not
// trained is a stranger.
struct Partition {
  std::vector<const Face*> train, test;
};

struct Counts {
  long known = 0, kept = 0, strangers = 0, refused = 0;
};

struct RuleResult {
  Counts all;
  std::vector<double> thresholds;
  int partitionsMet = 0;
};

struct Split {
  std::string name;
  std::vector<Partition> partitions;
};

double pct(long part, long whole) { return whole > 0 ? 100.0 * static_cast<double>(part) / whole : 0; }

int key(const Face& f) { return f.set * 1000 + f.person; }

struct Scored {
  double distance;
  bool known, right;  // known: the person was trained; right: the nearest mean is theirs
  int person;         // the nearest
  double second;      // the distance to the runner-up's mean
};

struct SplitRun {
  std::vector<RuleResult> results;
  std::vector<double> knownDistances, strangerDistances;  // pooled
  std::vector<double> ownHighs, otherLows, relitOwnHighs, ownMedians, otherMedians;
  int partitionsWithWindow = 0;  // where some threshold (chosen on the test faces) meets 95/95
  int partitionsWithRatioWindow = 0;  // the same for the nearest / runner-up distance ratio
  std::vector<Scored> pooled;
};

// The least threshold keeping 95 % of the known faces, and the most refusing
// 95 % of the strangers; some threshold meets both when the first is not above
// the second.
double distanceOf(const Scored& s) { return s.distance; }
double ratioOf(const Scored& s) { return s.second > 0 ? s.distance / s.second : 0; }

std::pair<double, double> window(const std::vector<Scored>& scored, double (*score)(const Scored&) = distanceOf) {
  std::vector<double> right, strangers;
  long known = 0;
  for (const Scored& s : scored) {
    if (s.known) known++;
    if (s.known && s.right) right.push_back(score(s));
    if (!s.known) strangers.push_back(score(s));
  }
  std::sort(right.begin(), right.end());
  std::sort(strangers.begin(), strangers.end());
  const long needKept = static_cast<long>(std::ceil(0.95 * static_cast<double>(known) - 1e-9));
  const double least = needKept <= 0 ? 0 : needKept > static_cast<long>(right.size())
                                              ? std::numeric_limits<double>::infinity()
                                              : right[static_cast<size_t>(needKept - 1)];
  // Refusing 95 %: at most floor(5 %) strangers at or below the threshold.
  const size_t mayPass = static_cast<size_t>(std::floor(0.05 * static_cast<double>(strangers.size()) + 1e-9));
  const double most = strangers.empty() ? std::numeric_limits<double>::infinity()
                                        : std::nextafter(strangers[mayPass], 0.0);
  return {least, most};
}

SplitRun runSplit(const Split& split, const std::vector<Rule>& rules,
                  const std::map<const Face*, cv::Mat>& relitOf) {
  SplitRun run;
  run.results.resize(rules.size());
  for (const Partition& part : split.partitions) {
    std::map<int, int> index;
    std::vector<std::string> labels;
    cv::Mat rows;
    std::vector<int> personOf;
    std::vector<cv::Mat> relit;
    for (const Face* f : part.train) {
      auto [it, fresh] = index.emplace(key(*f), static_cast<int>(labels.size()));
      if (fresh) labels.push_back(std::to_string(key(*f)));
      rows.push_back(f->embedding);
      personOf.push_back(it->second);
      auto r = relitOf.find(f);
      relit.push_back(r == relitOf.end() ? cv::Mat() : r->second);
    }
    const Training t = trainingOf(labels, rows, personOf, relit);
    run.ownHighs.push_back(ownHigh(t));
    run.otherLows.push_back(otherLow(t));
    run.ownMedians.push_back(q(t.own, 0.5));
    run.otherMedians.push_back(q(t.other, 0.5));
    if (!t.relitOwn.empty()) run.relitOwnHighs.push_back(q(t.relitOwn, 0.95));
    std::vector<Scored> scored;
    for (const Face* f : part.test) {
      const EmbeddingAnswer a = nameByEmbeddingAt(t.route, f->embedding, -1);
      auto it = index.find(key(*f));
      const bool known = it != index.end();
      cv::Mat x;
      f->embedding.convertTo(x, CV_32F);
      const double second = a.second < 0 ? 0 : cv::norm(x, t.route.personMeans.row(a.second));
      scored.push_back({a.nearest, known, known && a.person == it->second, a.person, second});
      (known ? run.knownDistances : run.strangerDistances).push_back(a.nearest);
    }
    const auto [least, most] = window(scored);
    run.partitionsWithWindow += least <= most;
    const auto [ratioLeast, ratioMost] = window(scored, ratioOf);
    run.partitionsWithRatioWindow += ratioLeast <= ratioMost;
    run.pooled.insert(run.pooled.end(), scored.begin(), scored.end());
    for (size_t r = 0; r < rules.size(); r++) {
      std::vector<double> each;
      if (rules[r].perPerson) each = rules[r].perPerson(t);
      else each.assign(t.route.labels.size(), rules[r].threshold(t));
      std::vector<double> sorted = each;
      std::sort(sorted.begin(), sorted.end());
      const double threshold = sorted[sorted.size() / 2];
      Counts c;
      for (const Scored& s : scored) {
        const bool refused = s.distance > each[static_cast<size_t>(s.person)];
        if (s.known) c.known++, c.kept += s.right && !refused;
        else c.strangers++, c.refused += refused;
      }
      RuleResult& res = run.results[r];
      res.all.known += c.known, res.all.kept += c.kept, res.all.strangers += c.strangers, res.all.refused += c.refused;
      res.thresholds.push_back(threshold);
      res.partitionsMet += pct(c.kept, c.known) >= 95 && (c.strangers == 0 || pct(c.refused, c.strangers) >= 95);
    }
  }
  return run;
}

// The faces `pick` takes.
std::vector<const Face*> facesWhere(const std::vector<Face>& faces, const std::function<bool(const Face&)>& pick) {
  std::vector<const Face*> out;
  for (const Face& f : faces) {
    if (pick(f)) out.push_back(&f);
  }
  return out;
}

bool orlTrain(const Face& f) { return f.set == 0 && f.image <= 5 && f.light == kAsTaken; }
bool orlTestLight(const Face& f) { return f.set == 0 && f.image > 5 && f.light >= kFirstTestLight; }
bool yaleTrain(const Face& f) { return f.set == 1 && !otherLight(f.condition) && f.light == kAsTaken; }
bool yaleTest(const Face& f) { return f.set == 1 && otherLight(f.condition) && f.light == kAsTaken; }

// `known(person)` picks the trained people of the set.
Partition partitionOf(const std::vector<Face>& faces, const std::function<bool(const Face&)>& train,
                      const std::function<bool(const Face&)>& test, const std::function<bool(const Face&)>& known) {
  return {facesWhere(faces, [&](const Face& f) { return train(f) && known(f); }), facesWhere(faces, test)};
}

std::vector<std::vector<int>> drawnSets(int of, int size, int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::vector<int>> sets;
  for (int n = 0; n < count; n++) {
    std::vector<int> people(static_cast<size_t>(of));
    for (int p = 0; p < of; p++) people[static_cast<size_t>(p)] = p;
    for (int i = of - 1; i > 0; i--) {  // Fisher-Yates with the generator's own numbers (the same on every library)
      std::swap(people[static_cast<size_t>(i)], people[random() % static_cast<unsigned>(i + 1)]);
    }
    people.resize(static_cast<size_t>(size));
    sets.push_back(people);
  }
  return sets;
}

bool in(const std::vector<int>& set, int p) { return std::find(set.begin(), set.end(), p) != set.end(); }

Split drawnSplit(const std::string& name, const std::vector<Face>& faces, int set, int of, int size, int count,
                 unsigned seed) {
  Split split{name, {}};
  for (const std::vector<int>& known : drawnSets(of, size, count, seed)) {
    split.partitions.push_back(partitionOf(faces, set == 0 ? orlTrain : yaleTrain, set == 0 ? orlTestLight : yaleTest,
                                           [&](const Face& f) { return in(known, f.person); }));
  }
  return split;
}

std::vector<Split> splits(const std::vector<Face>& faces) {
  std::vector<Split> out;
  out.push_back({"orl-30+10", {partitionOf(
                                  faces, orlTrain,
                                  [](const Face& f) { return f.set == 0 && f.image > 5 && f.light == kAsTaken; },
                                  [](const Face& f) { return f.person < 30; })}});
  out.push_back(drawnSplit("orl-light-30+10", faces, 0, 40, 30, 20, 1));
  Split loco{"yale-loco-third", {}};
  for (int third = 0; third < 3; third++) {
    for (const std::string& held : kConditions) {
      loco.partitions.push_back(partitionOf(
          faces, [&](const Face& f) { return f.set == 1 && f.light == kAsTaken && f.condition != held; },
          [&](const Face& f) { return f.set == 1 && f.light == kAsTaken && f.condition == held; },
          [&](const Face& f) { return f.person / 5 != third; }));
    }
  }
  out.push_back(loco);
  Split thirds{"yale-light-third", {}};
  for (int third = 0; third < 3; third++) {
    thirds.partitions.push_back(
        partitionOf(faces, yaleTrain, yaleTest, [&](const Face& f) { return f.person / 5 != third; }));
  }
  out.push_back(thirds);
  Split all{"yale-light-10+5", {}};
  for (int mask = 0; mask < (1 << 15); mask++) {
    if (__builtin_popcount(static_cast<unsigned>(mask)) != 5) continue;
    all.partitions.push_back(
        partitionOf(faces, yaleTrain, yaleTest, [&](const Face& f) { return !((mask >> f.person) & 1); }));
  }
  out.push_back(all);
  for (const char* condition : {"centerlight", "leftlight", "rightlight"}) {
    Split one{std::string("yale-") + condition + "-10+5", {}};
    for (const Partition& p : all.partitions) {
      Partition q{p.train, {}};
      for (const Face* f : p.test) {
        if (f->condition == condition) q.test.push_back(f);
      }
      one.partitions.push_back(q);
    }
    out.push_back(one);
  }
  out.push_back({"mixed-light-40",
                 {{facesWhere(faces,
                              [](const Face& f) {
                                return (orlTrain(f) && f.person < 30) || (yaleTrain(f) && f.person < 10);
                              }),
                   facesWhere(faces, [](const Face& f) { return orlTestLight(f) || yaleTest(f); })}}});
  out.push_back(drawnSplit("orl-light-3", faces, 0, 40, 3, 200, 3));
  out.push_back(drawnSplit("orl-light-5", faces, 0, 40, 5, 200, 5));
  out.push_back(drawnSplit("yale-light-3", faces, 1, 15, 3, 200, 13));
  out.push_back(drawnSplit("yale-light-5", faces, 1, 15, 5, 200, 15));
  out.push_back({"orl-light-40",
                 {{facesWhere(faces, orlTrain), facesWhere(faces, [](const Face& f) {
                     return orlTestLight(f) || (f.set == 1 && f.light == kAsTaken);
                   })}}});
  return out;
}

void printDistances(const std::string& name, const SplitRun& run) {
  auto line = [](const char* what, const std::vector<double>& v) {
    if (v.empty()) return;
    std::printf("    %-22s n=%-6zu", what, v.size());
    for (double s : {0.01, 0.05, 0.10, 0.25, 0.50, 0.75, 0.90, 0.95, 0.99}) std::printf(" q%02.0f %.3f", s * 100, q(v, s));
    std::printf("\n");
  };
  std::printf("  %s\n", name.c_str());
  line("known test faces", run.knownDistances);
  line("strangers' test faces", run.strangerDistances);
  line("train own95", run.ownHighs);
  line("train other5", run.otherLows);
  line("train relit own95", run.relitOwnHighs);
  line("train own50", run.ownMedians);
  line("train other50", run.otherMedians);
  const auto [least, most] = window(run.pooled);
  std::printf("    pooled: 95 %% kept from %.3f, 95 %% refused up to %.3f; partitions where a threshold meets both: %d\n",
              least, most, run.partitionsWithWindow);
  const auto [ratioLeast, ratioMost] = window(run.pooled, ratioOf);
  std::printf("    nearest / runner-up ratio: 95 %% kept from %.3f, 95 %% refused up to %.3f; partitions: %d\n",
              ratioLeast, ratioMost, run.partitionsWithRatioWindow);
}

void printRules(const Split& split, const SplitRun& run, const std::vector<Rule>& rules) {
  const Counts& c0 = run.results[0].all;
  std::printf("%s: %zu partitions, %ld known and %ld strangers' faces\n", split.name.c_str(), split.partitions.size(),
              c0.known, c0.strangers);
  for (size_t r = 0; r < rules.size(); r++) {
    const RuleResult& res = run.results[r];
    std::vector<double> t = res.thresholds;
    std::sort(t.begin(), t.end());
    std::printf("  %-36s %5.1f / %5.1f  [%.3f %.3f %.3f]  (%d of %zu)\n", rules[r].name.c_str(),
                pct(res.all.kept, res.all.known), pct(res.all.refused, res.all.strangers), t.front(),
                t[t.size() / 2], t.back(), res.partitionsMet, t.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  std::string data = LORVEX_SHARED_DATA_DIR, cache;
  bool distances = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--cache" && i + 1 < argc) cache = argv[++i];
    else if (a == "--distances") distances = true;
    else data = a;
  }
  std::vector<Face> faces;
  if (cache.empty() || !readCache(cache, faces)) {
    std::shared_ptr<const EmbeddingWeights> weights;
    std::string sha;
    const std::string error = loadEmbeddingWeights("", weights, sha);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    FaceEmbedder embedder(*weights);
    Cutter cutter;
    if (!loadCascade(cutter.cascade, cascadePath("haarcascade_frontalface_alt.xml"))) return 1;
    faces = embeddedFaces(data, embedder, cutter);
    std::printf("%zu faces embedded; photos without a face found (taken whole), by light:", faces.size());
    for (auto [light, n] : cutter.missed) std::printf(" %d: %d", light, n);
    std::printf("\n");
    if (!cache.empty()) writeCache(cache, faces);
  } else {
    std::printf("%zu faces read from %s\n", faces.size(), cache.c_str());
  }
  // Each training photo's relit copies, for the "relit" rules.
  std::map<std::pair<int, std::string>, const Face*> photo;  // (key, image or condition) of the photo as taken
  auto where = [](const Face& f) { return std::make_pair(key(f), f.condition + "#" + std::to_string(f.image)); };
  for (const Face& f : faces) {
    if (f.light == kAsTaken) photo[where(f)] = &f;
  }
  std::map<const Face*, cv::Mat> relitOf;
  for (const Face& f : faces) {
    if (f.light >= kFirstCopy && f.light < kFirstTestLight) relitOf[photo.at(where(f))].push_back(f.embedding);
  }

  const std::vector<Rule> all = rules();
  const std::vector<Split> every = splits(faces);
  std::vector<SplitRun> runs;
  for (const Split& s : every) runs.push_back(runSplit(s, all, relitOf));
  if (distances) {
    std::printf("distances to the nearest person mean (test faces pooled; training statistics per partition)\n");
    for (size_t s = 0; s < every.size(); s++) printDistances(every[s].name, runs[s]);
  }
  std::printf("known kept %% / strangers refused %% [thresholds least median most] (partitions meeting 95/95)\n");
  for (size_t s = 0; s < every.size(); s++) printRules(every[s], runs[s], all);

  // The floor read off light the split does not test: for each of the three
  // Yale lights, the least distance keeping 95 % of the known faces under the
  // other two (pooled over their 3003 partitions), then used on it.
  std::printf("the floor from the two other lights (yale 10+5), on the third\n");
  for (const char* held : {"centerlight", "leftlight", "rightlight"}) {
    std::vector<Scored> others;
    const Split* tested = nullptr;
    for (size_t s = 0; s < every.size(); s++) {
      if (every[s].name.rfind("yale-", 0) != 0 || every[s].name.find("light-10+5") == std::string::npos ||
          every[s].name == "yale-light-10+5") {
        continue;
      }
      if (every[s].name == std::string("yale-") + held + "-10+5") tested = &every[s];
      else others.insert(others.end(), runs[s].pooled.begin(), runs[s].pooled.end());
    }
    const double floor = window(others).first;
    std::vector<Rule> crossed;
    char name[64];
    std::snprintf(name, sizeof name, "fixed %.3f", floor);
    crossed.push_back({name, [floor](const Training&) { return floor; }});
    std::snprintf(name, sizeof name, "midpoint within [%.3f, 0.45]", floor);
    crossed.push_back({name, [floor](const Training& t) { return std::clamp(midpoint(t), floor, 0.45); }});
    printRules(*tested, runSplit(*tested, crossed, relitOf), crossed);
  }
  return 0;
}
