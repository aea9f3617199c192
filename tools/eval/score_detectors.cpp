// score_detectors: how well each face detector finds the faces of a video
// whose truth is known (make_scene_video's): the share of drawn faces found,
// by face width and by light, the boxes on no face (false) and the second
// boxes on one face (extra), and the search time a frame.
//
// A box finds a drawn face when its centre lies within the face's box widened
// by a fifth each way; a face is found when some box finds it; a box that
// finds no face is false. Frames are searched on N workers, each with its own
// detector, and the counts are the same on any N.
//
// With --fit, also fits the mapping of the network's boxes onto the Haar
// cascade's (common/detectors/dnn/dnn.hpp) on the faces both find: the
// medians of the Haar side over the network box's mean side, and of the
// centres' offsets over that mean side.
//
// Usage: score_detectors VIDEO_DIR [--detectors a,b,...] [--threads N] [--every K]
//                        [--search-width W] [--min-score S] [--fit] [--false-boxes DIR]
//   VIDEO_DIR holds scene.avi, truth.txt and conditions.txt.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "common/detectors/detectors.hpp"
#include "common/detectors/dnn/dnn.hpp"
#include "common/detectors/haar/haar.hpp"
#include "common/last_resort.hpp"
#include "common/single_thread.hpp"
#include "recognizer/video/scaled_search.hpp"

namespace {

// One face of truth.txt, kept under its frame number in the map that run builds. The appearance
// number is the key that leads to the face's light in conditions.txt.
struct Drawn {
  int appearance;
  std::string name;
  cv::Rect box;
};

// Tally for one group of faces. A face adds at most one to found, however many boxes hit it, so
// found never exceeds faces.
struct Counts {
  int faces = 0, found = 0;
};

// The labels double as map keys and must match the list in run's "by width" loop letter for
// letter, or a bin goes unprinted. The end bins are open: a width of 38 counts under "40-54" and
// 210 under "140-200".
std::string sizeBin(int width) {
  return width < 55 ? "40-54" : width < 70 ? "55-69" : width < 100 ? "70-99" : width < 140 ? "100-139" : "140-200";
}

// Whole-number arithmetic: a face at x 100 that is 50 wide becomes 90 to 159, since 50 / 5 = 10 is
// taken off the left and the width grows to 50 * 7 / 5 = 70. Only the box's centre is tested, so a
// box of quite another size still finds the face.
bool finds(const cv::Rect& box, const cv::Rect& face) {
  cv::Rect wide(face.x - face.width / 5, face.y - face.height / 5, face.width * 7 / 5, face.height * 7 / 5);
  return wide.contains(cv::Point(box.x + box.width / 2, box.y + box.height / 2));
}

// Takes its own copy, so sorting leaves the caller's order alone. With an even count it returns
// the upper of the two middle values: 3 for 1, 2, 3, 4. An empty list gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Returns 2 for bad arguments or an unknown detector, 1 when the video, the truth or a detector
// cannot be loaded. Detectors are looked up one at a time, so the rows of earlier ones are already
// printed when a later name fails.
int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::printf("Usage: score_detectors VIDEO_DIR [--detectors a,b,...] [--threads N] [--every K] "
                "[--search-width W] [--min-score S] [--fit]\n");
    return 2;
  }
  const std::string dir = args[0];
  std::vector<std::string> names = {"haar", "haar-clahe", "dnn", "union"};
  int threads = 1, every = 1, searchWidth = 0;
  // The two dnn values stay 0 unless given, which leaves the detector's own settings in place.
  // minScore is used by the --fit part alone.
  double minScore = 0.2, dnnScale = 0, dnnScore = 0;
  bool fit = false, verify = false;
  std::string falseDir;  // where the false boxes are written, with some of the frame around them
  for (size_t i = 1; i < args.size(); i++) {
    // Moves the loop's own i onto the value, so the value is not then read as an option. At the
    // end of the arguments it gives an empty string.
    auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : ""; };
    if (args[i] == "--detectors") {
      // An empty list leaves no names, so no detector is scored and --fit can run by itself.
      names.clear();
      std::stringstream list(next());
      for (std::string name; std::getline(list, name, ',');) names.push_back(name);
    } else if (args[i] == "--threads") {
      threads = std::max(1, std::stoi(next()));
    } else if (args[i] == "--every") {
      every = std::max(1, std::stoi(next()));
    } else if (args[i] == "--search-width") {
      searchWidth = std::stoi(next());
    } else if (args[i] == "--min-score") {
      minScore = std::stod(next());
    } else if (args[i] == "--fit") {
      fit = true;
    } else if (args[i] == "--dnn-scale") {
      dnnScale = std::stod(next());
    } else if (args[i] == "--dnn-score") {
      dnnScore = std::stod(next());
    } else if (args[i] == "--verify") {
      verify = true;
    } else if (args[i] == "--false-boxes") {
      falseDir = next();
    } else {
      std::printf("Error: unknown argument %s\n", args[i].c_str());
      return 2;
    }
  }
  std::map<int, std::vector<Drawn>> truth;
  std::ifstream truthFile(dir + "/truth.txt");
  for (std::string line; std::getline(truthFile, line);) {
    std::istringstream in(line);
    int frame;
    Drawn d;
    in >> frame >> d.appearance >> d.name >> d.box.x >> d.box.y >> d.box.width >> d.box.height;
    truth[frame].push_back(d);
  }
  std::map<int, std::string> lightOf;
  std::ifstream conditions(dir + "/conditions.txt");
  for (std::string line; std::getline(conditions, line);) {
    std::istringstream in(line);
    int appearance;
    std::string name, light;
    in >> appearance >> name >> light;
    lightOf[appearance] = light;
  }
  std::vector<cv::Mat> frames;
  cv::VideoCapture video(dir + "/scene.avi");
  // The clone is needed because read may reuse frame's buffer, and a pushed cv::Mat shares its
  // pixels instead of copying them.
  for (cv::Mat frame; video.read(frame);) frames.push_back(frame.clone());
  if (frames.empty() || truth.empty()) {
    std::printf("Error: %s: no frames or no truth\n", dir.c_str());
    return 1;
  }
  // Frame numbers, not positions: with --every 3, ten frames give 0, 3, 6, 9.
  std::vector<int> scored;
  for (int f = 0; f < static_cast<int>(frames.size()); f += every) scored.push_back(f);
  for (const std::string& name : names) {
    const DetectorEntry* entry = findFaceDetector(name);
    if (!entry) {
      std::printf("Error: no detector %s\n", name.c_str());
      return 2;
    }
    PreparedDetector prepared = entry->prepare("");
    if (!prepared.make) {
      std::printf("Error: %s\n", loadFailure(*entry, prepared).c_str());
      return 1;
    }
    // Indexed by frame number and sized before the workers start. Each frame belongs to one
    // worker, so they write to different elements and need no lock; growing these vectors from a
    // worker would break that.
    std::vector<std::vector<cv::Rect>> found(frames.size());
    std::vector<std::vector<double>> checks(frames.size());
    std::vector<double> seconds(static_cast<size_t>(threads), 0);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; w++) {
      workers.emplace_back([&, w] {
        std::unique_ptr<FaceDetector> detector = prepared.make();
        // The cast gives null for a detector of another class, which then keeps its settings.
        if (auto* network = dynamic_cast<DnnDetector*>(detector.get())) {
          if (dnnScale > 0) network->settings.inputScale = dnnScale;
          if (dnnScore > 0) network->settings.minScore = dnnScore;
        }
        // Workers take turns through the list: with two threads and frames 0, 3, 6, 9, worker 0
        // searches 0 and 6, worker 1 searches 3 and 9.
        for (size_t k = static_cast<size_t>(w); k < scored.size(); k += static_cast<size_t>(threads)) {
          int f = scored[k];
          timespec t0, t1;
          // This clock counts the CPU time of the calling thread only. The span up to the second
          // reading includes the --verify check.
          clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
          found[f] = findFacesAtWidth(frames[f], *detector, searchWidthFor(SearchWidth{searchWidth, false}, frames[f].cols));
          if (verify) {
            // One network per worker thread, made at its first frame. The threads end with each
            // detector name, so the next name's workers make their own.
            static thread_local std::unique_ptr<FaceDetector> net;
            if (!net) net = dnnDetector().prepare("").make();
            // One score per box, in the order of found[f]; the scoring below pairs them by
            // position.
            for (const cv::Rect& box : found[f]) checks[f].push_back(dynamic_cast<DnnDetector&>(*net).faceScore(frames[f], box));
          }
          clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
          seconds[static_cast<size_t>(w)] += (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
        }
      });
    }
    for (std::thread& t : workers) t.join();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Counts all;
    std::map<std::string, Counts> bySize, byLight;
    int falseBoxes = 0, extra = 0;
    std::vector<double> trueScores, falseScores;
    for (int f : scored) {
      // A frame without truth gets an empty list here, so all its boxes count as false.
      const std::vector<Drawn>& drawn = truth[f];
      std::vector<int> hits(drawn.size(), 0);
      // One box may hit several neighbouring faces and then counts for each of them; it is false
      // only if it hits none.
      for (const cv::Rect& box : found[f]) {
        bool any = false;
        for (size_t d = 0; d < drawn.size(); d++) {
          if (finds(box, drawn[d].box)) {
            hits[d]++;
            any = true;
          }
        }
        if (!any) falseBoxes++;
        // The box's position is worked out from its address, which works only while the loop
        // variable is a reference into found[f], not a copy.
        if (verify) (any ? trueScores : falseScores).push_back(checks[f][static_cast<size_t>(&box - found[f].data())]);
        if (!any && !falseDir.empty()) {
          // Twice the box's size about the same centre: x 100 and width 40 become x 80 and width
          // 80. It is cut to the frame because OpenCV throws on a region that reaches outside the
          // image.
          cv::Rect around(box.x - box.width / 2, box.y - box.height / 2, box.width * 2, box.height * 2);
          cv::Mat crop = frames[f](around & cv::Rect(0, 0, frames[f].cols, frames[f].rows)).clone();
          cv::imwrite(falseDir + "/" + name + "-" + std::to_string(f) + "-" + std::to_string(box.x) + ".png", crop);
        }
      }
      for (size_t d = 0; d < drawn.size(); d++) {
        int got = hits[d] > 0 ? 1 : 0;
        if (!got && !falseDir.empty()) {
          const cv::Rect& b = drawn[d].box;
          cv::Rect around(b.x - b.width / 2, b.y - b.height / 2, b.width * 2, b.height * 2);
          cv::imwrite(falseDir + "/missed-" + name + "-" + std::to_string(f) + "-" + std::to_string(b.x) + ".png",
                      frames[f](around & cv::Rect(0, 0, frames[f].cols, frames[f].rows)));
        }
        // Three boxes on one face make one found and two extra.
        extra += std::max(0, hits[d] - 1);
        all.faces++, all.found += got;
        bySize[sizeBin(drawn[d].box.width)].faces++, bySize[sizeBin(drawn[d].box.width)].found += got;
        byLight[lightOf[drawn[d].appearance]].faces++, byLight[lightOf[drawn[d].appearance]].found += got;
      }
    }
    double cpu = 0;
    for (double t : seconds) cpu += t;
    const double cpuPerFrame = cpu / static_cast<double>(scored.size());
    // The false percentage is relative to the drawn faces, not the boxes, so it can pass 100.
    // Frames per second come from elapsed time, CPU milliseconds from the sum over workers: 100
    // frames in 5 s on four workers using 18 s of CPU print as 20.0 frames/s and 180.0 ms.
    std::printf("%-11s found %5.1f %% (%d of %d)  false %d (%.1f %%)  extra %d  %.1f frames/s on %d (%.1f ms CPU a frame)\n",
                name.c_str(), 100.0 * all.found / all.faces, all.found, all.faces, falseBoxes,
                100.0 * falseBoxes / all.faces, extra, scored.size() / wall, threads, 1000 * cpuPerFrame);
    std::printf("            by width:");
    // Listed by hand because the map's text order would put "100-139" before "40-54". Bins without
    // faces are left out.
    for (const char* bin : {"40-54", "55-69", "70-99", "100-139", "140-200"}) {
      const Counts& c = bySize[bin];
      if (c.faces) std::printf(" %s %.1f%%", bin, 100.0 * c.found / c.faces);
    }
    if (verify) {
      std::printf("\n            network score at the box, faces / false:");
      // The counts are cumulative: a score of 0.02 is counted under 0.03 and every larger limit.
      // Each pair shows how many found faces and how many false boxes a cut at that limit would
      // drop.
      for (double t : {0.001, 0.01, 0.03, 0.05, 0.1, 0.2, 0.3, 0.5}) {
        auto below = [t](const std::vector<double>& v) { return std::count_if(v.begin(), v.end(), [t](double x) { return x < t; }); };
        std::printf(" <%.3g: %ld/%ld", t, below(trueScores), below(falseScores));
      }
    }
    std::printf("\n            by light:");
    for (const char* light : {"near", "moderate", "harsh"}) {
      const Counts& c = byLight[light];
      if (c.faces) std::printf(" %s %.1f%%", light, 100.0 * c.found / c.faces);
    }
    std::printf("\n");
  }
  if (fit) {
    PreparedDetector haarMaker = haarDetector().prepare(""), dnnMaker = dnnDetector().prepare("");
    if (!dnnMaker.make) {
      std::printf("Error: %s\n", loadFailure(dnnDetector(), dnnMaker).c_str());
      return 1;
    }
    std::unique_ptr<FaceDetector> haar = haarMaker.make(), dnn = dnnMaker.make();
    auto* network = dynamic_cast<DnnDetector*>(dnn.get());
    std::vector<double> side, dx, dy, aspect;
    for (int f : scored) {
      std::vector<cv::Rect> cascadeBoxes = haar->detect(frames[f]);
      // Uses --min-score and the fixed kDnnInputScale; --dnn-scale and --dnn-score have no effect
      // on the fit.
      std::vector<ScoredBox> netBoxes = network->networkBoxes(frames[f], minScore, kDnnInputScale);
      for (const Drawn& d : truth[f]) {
        const cv::Rect* h = nullptr;
        const ScoredBox* n = nullptr;
        // With several matching cascade boxes the last one is kept, unlike the network's, where
        // the first stays.
        for (const cv::Rect& r : cascadeBoxes) {
          if (finds(r, d.box)) h = &r;
        }
        for (const ScoredBox& b : netBoxes) {
          cv::Rect r(b.box);
          if (finds(r, d.box) && !n) n = &b;  // the highest scoring one
        }
        if (!h || !n) continue;
        double size = (n->box.width + n->box.height) / 2;
        // Dividing by the mean side makes faces of all sizes comparable: for a network box of 80 x
        // 100 the mean is 90, so a Haar box 99 wide gives 1.1, and a Haar centre 9 pixels lower
        // gives a dy of 0.1.
        side.push_back(h->width / size);
        dx.push_back((h->x + h->width / 2.0 - (n->box.x + n->box.width / 2)) / size);
        dy.push_back((h->y + h->height / 2.0 - (n->box.y + n->box.height / 2)) / size);
        aspect.push_back(n->box.height / n->box.width);
      }
    }
    std::printf("fit on %zu faces found by both: side %.4f  shift x %.4f  shift y %.4f  (network box height/width %.3f)\n",
                side.size(), median(side), median(dx), median(dy), median(aspect));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return runWithLastResort("score_detectors", [&] {
    // Comes before run makes any detector, because the per-thread CPU clock there would miss work
    // done on other threads.
    useSingleThread();
    return run(argc, argv);
  });
}
