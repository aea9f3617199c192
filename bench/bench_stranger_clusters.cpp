// How well tracks of unknown people are grouped into strangers (lorvex
// --strangers, stranger_clusters.hpp) at each join distance, and with other
// linkages than the product's centroid, on sequences of appearances drawn from
// the real face sets. Every face is cut as a video face is: the photo, at the
// scale make_appearance_video shows it (ORL 2x, Yale A 0.9x), on a black
// 640 x 480 frame at a light gain, JPEG-compressed as a Motion JPEG frame is,
// found by the Haar cascade and cut as the network's square.
//
// An appearance is one track's look: the mean embedding of 6 to 12 faces, each
// one of a few photos the appearance shows (drawn anew for every appearance)
// at one of five gains (0.55 to 1.35, the video's range). A sequence draws its
// strangers from the split's people, gives each two to four appearances, and
// hands the looks to the clustering in a shuffled order, as tracks end.
//
// Splits (Yale A without subject04.sad, a copy of subject04.normal):
//   orl      10 strangers of the 40 ORL people, each appearance 3 of their 10 photos
//   yale     8 of the 15 Yale people, each appearance 3 of their 11 conditions
//            (side and centre light among them)
//   yale-side  the same, every appearance holding one of leftlight or rightlight
//   mixed    12 of the 55 people of both sets
// For each split, linkage and join distance: the share of strangers whose
// appearances all got one id, and the ids holding two people (of all ids
// given), over kSequences sequences; then, for each linkage, the largest join
// (in steps of 0.005) at which no id of any split holds two people, and the
// share of strangers given one id there. Last, for --find: every photo of a
// sequence's people (at gain 1) against every appearance of the sequence
// that does not show that photo, at each distance: the share of the photo's
// person's appearances found, and of other people's appearances found.
//
// Usage: bench_stranger_clusters [DATA_DIR] [--cache FILE]
//   --cache FILE keeps the embeddings in FILE (read when it exists; write it
//   outside the repository, the embeddings are of the data set's faces).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/detectors/haar/haar.hpp"
#include "common/single_thread.hpp"
#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/routes/embedding/embedding_route.hpp"
#include "recognizer/strangers/stranger_clusters.hpp"

namespace {

constexpr int kSequences = 400;
const std::vector<double> kGains = {0.55, 0.75, 1.0, 1.2, 1.35};
const std::vector<std::string> kConditions = {"centerlight", "glasses",  "happy",  "leftlight",  "noglasses",
                                              "normal",      "rightlight", "sad", "sleepy", "surprised", "wink"};

struct Face {
  int person = 0;  // ORL 0-39, Yale A 40-54
  int photo = 0;   // ORL image - 1, or the Yale condition's index
  int gain = 0;    // into kGains
  cv::Mat embedding;
};

// The photo on a video frame, found and cut as lorvex cuts a video face; empty
// when the cascade finds no face.
cv::Mat videoCut(const cv::Mat& gray, double scale, double gain, HaarDetector& detector) {
  cv::Mat scaled, colour;
  cv::resize(gray, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR);
  cv::cvtColor(scaled, colour, cv::COLOR_GRAY2BGR);
  colour.convertTo(colour, -1, gain, 0);
  cv::Mat frame = cv::Mat::zeros(480, 640, CV_8UC3);
  colour.copyTo(frame(cv::Rect((640 - colour.cols) / 2, (480 - colour.rows) / 2, colour.cols, colour.rows)));
  std::vector<unsigned char> jpeg;
  cv::imencode(".jpg", frame, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
  frame = cv::imdecode(jpeg, cv::IMREAD_COLOR);
  std::vector<cv::Rect> found = detector.detect(frame);
  if (found.empty()) return cv::Mat();
  const cv::Rect largest = *std::max_element(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) {
    return a.area() < b.area();
  });
  return cutEmbeddingFace(frame, largest);
}

std::vector<Face> embeddedFaces(const std::string& data, int& missed) {
  cv::CascadeClassifier cascade;
  if (!loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml"))) return {};
  HaarDetector detector(cascade);
  std::vector<Face> faces;
  std::vector<cv::Mat> cuts;
  auto add = [&](const std::string& path, int person, int photo, double scale) {
    cv::Mat gray = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (gray.empty()) return;
    for (size_t g = 0; g < kGains.size(); g++) {
      cv::Mat cut = videoCut(gray, scale, kGains[g], detector);
      if (cut.empty()) {
        missed++;
        continue;
      }
      faces.push_back({person, photo, static_cast<int>(g), {}});
      cuts.push_back(cut);
    }
  };
  for (int p = 1; p <= 40; p++) {
    for (int i = 1; i <= 10; i++) {
      add(data + "/att_faces/s" + std::to_string(p) + "/" + std::to_string(i) + ".pgm", p - 1, i - 1, 2.0);
    }
  }
  for (int p = 1; p <= 15; p++) {
    for (size_t c = 0; c < kConditions.size(); c++) {
      if (p == 4 && kConditions[c] == "sad") continue;
      char name[64];
      std::snprintf(name, sizeof name, "/yalefaces/subject%02d.%s.png", p, kConditions[c].c_str());
      add(data + name, 40 + p - 1, static_cast<int>(c), 0.9);
    }
  }
  std::shared_ptr<const EmbeddingWeights> weights;
  std::string sha;
  std::string error = loadEmbeddingWeights("", weights, sha);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return {};
  }
  FaceEmbedder embedder(*weights);
  cv::Mat rows = embedFaceRows(embedder, cuts);
  for (size_t i = 0; i < faces.size(); i++) faces[i].embedding = rows.row(static_cast<int>(i)).clone();
  return faces;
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
  fs["meta"] >> meta;
  if (rows.empty() || rows.rows != meta.rows) return false;
  for (int i = 0; i < rows.rows; i++) {
    const int* m = meta.ptr<int>(i);
    faces.push_back({m[0], m[1], m[2], rows.row(i).clone()});
  }
  return true;
}

void writeCache(const std::string& path, const std::vector<Face>& faces) {
  cv::Mat rows, meta(static_cast<int>(faces.size()), 3, CV_32S);
  for (size_t i = 0; i < faces.size(); i++) {
    rows.push_back(faces[i].embedding);
    const int m[3] = {faces[i].person, faces[i].photo, faces[i].gain};
    std::copy(m, m + 3, meta.ptr<int>(static_cast<int>(i)));
  }
  cv::FileStorage fs(path, cv::FileStorage::WRITE);
  fs << "embeddings" << rows << "meta" << meta;
}

// ---- Linkages: the product's centroid, and three others to compare ---------

struct Look {
  int person;
  cv::Mat mean;  // 1 x 128 CV_64F
  std::vector<int> photos;  // the photos it shows
};

using Assign = std::function<std::vector<int>(const std::vector<Look>&, double join)>;

std::vector<int> byCentroid(const std::vector<Look>& looks, double join) {
  StrangerClusters clusters(join);
  std::vector<int> ids;
  for (const Look& look : looks) ids.push_back(clusters.assign(look.mean));
  return ids;
}

// Each stranger as its looks; `linkage` is the distance of a look to them.
Assign byMembers(std::function<double(const std::vector<double>&)> linkage) {
  return [linkage](const std::vector<Look>& looks, double join) {
    std::vector<std::vector<const cv::Mat*>> members;
    std::vector<int> ids;
    for (const Look& look : looks) {
      int best = -1;
      double bestDistance = std::numeric_limits<double>::max();
      for (size_t s = 0; s < members.size(); s++) {
        std::vector<double> d;
        for (const cv::Mat* m : members[s]) d.push_back(cv::norm(look.mean, *m));
        const double at = linkage(d);
        if (at < bestDistance) bestDistance = at, best = static_cast<int>(s);
      }
      if (best < 0 || bestDistance > join) {
        best = static_cast<int>(members.size());
        members.emplace_back();
      }
      members[static_cast<size_t>(best)].push_back(&look.mean);
      ids.push_back(best + 1);
    }
    return ids;
  };
}

double averageOf(const std::vector<double>& d) {
  double sum = 0;
  for (double x : d) sum += x;
  return sum / static_cast<double>(d.size());
}
double leastOf(const std::vector<double>& d) { return *std::min_element(d.begin(), d.end()); }
double mostOf(const std::vector<double>& d) { return *std::max_element(d.begin(), d.end()); }

// ---- Sequences ---------------------------------------------------------------

struct Split {
  std::string name;
  std::vector<int> people;  // whom strangers are drawn from
  int strangers;
  bool sideLight = false;   // every appearance shows one side-lit photo
};

struct Score {
  long long strangers = 0, oneId = 0;
  long long ids = 0, mixedIds = 0;
};

// A sequence's looks, shuffled; each person's photos by person, then photo.
std::vector<Look> drawSequence(const Split& split, const std::map<int, std::map<int, std::vector<const Face*>>>& byPhoto,
                               std::mt19937& random) {
  std::vector<int> people = split.people;
  std::shuffle(people.begin(), people.end(), random);
  people.resize(static_cast<size_t>(split.strangers));
  std::vector<Look> looks;
  for (int person : people) {
    const auto& photos = byPhoto.at(person);
    std::vector<int> keys;
    for (const auto& [photo, faces] : photos) keys.push_back(photo);
    const int appearances = 2 + static_cast<int>(random() % 3);
    for (int a = 0; a < appearances; a++) {
      std::vector<int> shown = keys;
      std::shuffle(shown.begin(), shown.end(), random);
      shown.resize(std::min<size_t>(3, shown.size()));
      if (split.sideLight) {
        const int side = random() % 2 == 0 ? 3 : 6;  // leftlight, rightlight
        if (photos.count(side) && std::find(shown.begin(), shown.end(), side) == shown.end()) shown[0] = side;
      }
      const int faces = 6 + static_cast<int>(random() % 7);
      cv::Mat sum = cv::Mat::zeros(1, kEmbeddingSize, CV_64F);
      for (int f = 0; f < faces; f++) {
        const std::vector<const Face*>& lit = photos.at(shown[static_cast<size_t>(f) % shown.size()]);
        cv::Mat e;
        lit[random() % lit.size()]->embedding.convertTo(e, CV_64F);
        sum += e;
      }
      looks.push_back({person, sum / faces, shown});
    }
  }
  std::shuffle(looks.begin(), looks.end(), random);
  return looks;
}

void score(const std::vector<Look>& looks, const std::vector<int>& ids, Score& s) {
  std::map<int, std::set<int>> idsOf, peopleOf;
  for (size_t i = 0; i < looks.size(); i++) {
    idsOf[looks[i].person].insert(ids[i]);
    peopleOf[ids[i]].insert(looks[i].person);
  }
  for (const auto& [person, given] : idsOf) {
    s.strangers++;
    if (given.size() == 1) s.oneId++;
  }
  for (const auto& [id, held] : peopleOf) {
    s.ids++;
    if (held.size() > 1) s.mixedIds++;
  }
}

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  std::string data = LORVEX_SHARED_DATA_DIR, cache;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--cache" && i + 1 < argc) cache = argv[++i];
    else data = a;
  }
  std::vector<Face> faces;
  if (cache.empty() || !readCache(cache, faces)) {
    int missed = 0;
    faces = embeddedFaces(data, missed);
    if (faces.empty()) return 1;
    std::printf("%zu faces cut as video faces, %d not found by the cascade\n", faces.size(), missed);
    if (!cache.empty()) writeCache(cache, faces);
  } else {
    std::printf("%zu faces read from %s\n", faces.size(), cache.c_str());
  }
  std::map<int, std::map<int, std::vector<const Face*>>> byPhoto;
  for (const Face& f : faces) byPhoto[f.person][f.photo].push_back(&f);
  std::vector<int> orl, yale, all;
  for (int p = 0; p < 55; p++) {
    if (!byPhoto.count(p)) continue;
    (p < 40 ? orl : yale).push_back(p);
    all.push_back(p);
  }
  const std::vector<Split> splits = {
      {"orl", orl, 10, false}, {"yale", yale, 8, false}, {"yale-side", yale, 8, true}, {"mixed", all, 12, false}};
  const std::vector<std::pair<std::string, Assign>> linkages = {{"centroid", byCentroid},
                                                                {"average", byMembers(averageOf)},
                                                                {"single", byMembers(leastOf)},
                                                                {"complete", byMembers(mostOf)}};
  std::vector<double> joins;
  for (double j = 0.25; j <= 0.6001; j += 0.025) joins.push_back(j);
  std::vector<std::vector<std::vector<Look>>> sequences(splits.size());
  for (size_t k = 0; k < splits.size(); k++) {
    std::mt19937 random(2027);
    for (int n = 0; n < kSequences; n++) sequences[k].push_back(drawSequence(splits[k], byPhoto, random));
  }
  auto scoreOf = [&](size_t split, const Assign& assign, double join) {
    Score s;
    for (const std::vector<Look>& looks : sequences[split]) score(looks, assign(looks, join), s);
    return s;
  };
  auto share = [](const Score& s) { return 100.0 * static_cast<double>(s.oneId) / static_cast<double>(s.strangers); };
  std::printf("split      linkage   join   one id    ids of two people (of all ids)\n");
  for (size_t k = 0; k < splits.size(); k++) {
    for (const auto& [name, assign] : linkages) {
      for (double join : joins) {
        const Score s = scoreOf(k, assign, join);
        std::printf("%-10s %-9s %.3f  %5.1f %%   %lld of %lld\n", splits[k].name.c_str(), name.c_str(), join, share(s),
                    s.mixedIds, s.ids);
      }
    }
  }
  std::printf("\nlinkage   largest join with no id of two people on any split, and there: one id per split\n");
  for (const auto& [name, assign] : linkages) {
    double best = -1;
    for (int step = 0; step <= 80; step++) {
      const double join = 0.20 + 0.005 * step;
      bool pure = true;
      for (size_t k = 0; k < splits.size() && pure; k++) pure = scoreOf(k, assign, join).mixedIds == 0;
      if (!pure) break;
      best = join;
    }
    std::printf("%-9s %.3f ", name.c_str(), best);
    for (size_t k = 0; k < splits.size() && best > 0; k++) {
      std::printf("  %s %.1f %%", splits[k].name.c_str(), share(scoreOf(k, assign, best)));
    }
    std::printf("\n");
  }
  std::printf("\n--find: a photo against the appearances that do not show it\n");
  std::printf("split      within  own appearances found  others' appearances found\n");
  for (size_t k = 0; k < splits.size(); k++) {
    const std::vector<double> withins = {0.35, 0.40, 0.45, 0.50, 0.55};
    std::vector<long long> own(withins.size()), others(withins.size());
    long long ownPairs = 0, otherPairs = 0;
    for (const std::vector<Look>& looks : sequences[k]) {
      std::set<int> people;
      for (const Look& look : looks) people.insert(look.person);
      for (int person : people) {
        for (const auto& [photo, lit] : byPhoto.at(person)) {
          const Face* asTaken = nullptr;
          for (const Face* f : lit) {
            if (kGains[static_cast<size_t>(f->gain)] == 1.0) asTaken = f;
          }
          if (!asTaken) continue;
          cv::Mat query;
          asTaken->embedding.convertTo(query, CV_64F);
          for (const Look& look : looks) {
            const bool mine = look.person == person;
            if (mine && std::find(look.photos.begin(), look.photos.end(), photo) != look.photos.end()) continue;
            const double d = cv::norm(query, look.mean);
            (mine ? ownPairs : otherPairs)++;
            for (size_t w = 0; w < withins.size(); w++) (mine ? own : others)[w] += d <= withins[w];
          }
        }
      }
    }
    for (size_t w = 0; w < withins.size(); w++) {
      std::printf("%-10s %.2f    %5.1f %%                %6.2f %%\n", splits[k].name.c_str(), withins[w],
                  100.0 * static_cast<double>(own[w]) / static_cast<double>(std::max(1LL, ownPairs)),
                  100.0 * static_cast<double>(others[w]) / static_cast<double>(std::max(1LL, otherPairs)));
    }
  }
  return 0;
}
