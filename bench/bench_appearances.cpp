// What following appearances adds to a frame's time: the frames of a video are
// searched and named once (searchFrame, as the frame loop does, each face's
// evidence kept), then the appearance stage (tracker, and with --name-by track
// its route's pool of every face's evidence) is run over those results, best of
// five runs.
//
//   bench_appearances MODEL VIDEO [REPORT.html SECONDS]
//     MODEL: a model saved by lorvex --save-model. With REPORT.html, the video's
//     results are repeated (frame numbers and times running on) to SECONDS of
//     video, named by track into the report: its size and the time to write it.
//   bench_appearances MODEL VIDEO --held|--held-without-wait SECONDS
//     The first frame with one face, repeated SECONDS of video at 10 frames a
//     second: one track that never ends, named by track with its pictures kept
//     (as --annotate keeps them), with the longest wait the program uses (or
//     none, as before there was one): the most frames waiting, and the peak
//     resident memory above the one before the stage (one case a process).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "common/detectors/haar/haar.hpp"
#include "common/single_thread.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "recognizer/output/report.hpp"
#include "recognizer/routes/routes.hpp"
#include "recognizer/video/appearances.hpp"
#include "recognizer/video/frame_search.hpp"

using Clock = std::chrono::steady_clock;

static double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of five runs of the stage over every frame, in seconds.
static double stageSeconds(const std::vector<SearchedFrame>& frames, const TrainedRecognizer& recognizer,
                           bool nameByTrack) {
  double best = 1e30;
  for (int run = 0; run < 5; run++) {
    long long faces = 0;
    AppearanceConsumer count{[&faces](const SearchedFrame& f) {
                               faces += static_cast<long long>(f.faces.size());
                               return std::string();
                             },
                             {}, {}};
    FrameConsumer stage = followAppearances({TrackSettings(), nameByTrack}, *recognizer.route, {count});
    Clock::time_point start = Clock::now();
    for (const SearchedFrame& frame : frames) stage.take(frame);
    stage.finish();
    best = std::min(best, secondsSince(start));
  }
  return best;
}

// The results repeated to `seconds` of video at the video's 10 frames a second.
static void repeatedReport(const std::vector<SearchedFrame>& frames, const TrainedRecognizer& recognizer,
                           const std::string& path, double seconds) {
  FrameConsumer stage = followAppearances({TrackSettings(), true}, *recognizer.route,
                                          {htmlReport(path, reportPeople(recognizer))});
  const int total = static_cast<int>(seconds * 10);
  Clock::time_point start = Clock::now();
  for (int index = 0; index < total; index++) {
    SearchedFrame frame = frames[static_cast<size_t>(index) % frames.size()];
    frame.stamp = {index, index * 100.0};
    for (FaceResult& face : frame.faces) face.frameIndex = index, face.timeMs = index * 100.0;
    stage.take(frame);
  }
  double taking = secondsSince(start);
  start = Clock::now();
  std::string error = stage.finish();
  double finishing = secondsSince(start);
  std::FILE* written = std::fopen(path.c_str(), "rb");
  long size = 0;
  if (written) {
    std::fseek(written, 0, SEEK_END);
    size = std::ftell(written);
    std::fclose(written);
  }
  std::printf("report of %d frames (%.0f s of video): %.1f MB, frames taken in %.2f s, written in %.2f s %s\n", total,
              seconds, size / 1e6, taking, finishing, error.c_str());
}

// Resident bytes of this process now.
static long long residentBytes() {
  long long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm) {
    if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// One track of `seconds` of video held by the stage, waiting at most `longestWaitMs`.
static void heldTrack(const SearchedFrame& one, const TrainedRecognizer& recognizer, double seconds,
                      double longestWaitMs, const char* label) {
  AppearanceSettings settings{TrackSettings(), true, true};
  settings.longestWaitMs = longestWaitMs;
  long long handed = 0;
  AppearanceConsumer count{[&handed](const SearchedFrame&) {
                             handed++;
                             return std::string();
                           },
                           {}, {}};
  const long long before = residentBytes();
  long long peak = before, held = 0;
  {
    FrameConsumer stage = followAppearances(settings, *recognizer.route, {count});
    const int total = static_cast<int>(seconds * 10);
    Clock::time_point start = Clock::now();
    for (int index = 0; index < total; index++) {
      SearchedFrame frame = one;
      frame.frame = one.frame.clone();
      frame.stamp = {index, index * 100.0};
      for (FaceResult& face : frame.faces) face.frameIndex = index, face.timeMs = index * 100.0;
      stage.take(frame);
      held = std::max(held, index + 1 - handed);
      if (index % 50 == 0) peak = std::max(peak, residentBytes());
    }
    peak = std::max(peak, residentBytes());
    stage.finish();
    std::printf("%-22s %6d frames (%.0f s): at most %6lld frames waiting, resident +%7.1f MB, %.1f s\n", label,
                total, seconds, held, (peak - before) / 1e6, secondsSince(start));
  }
}

int main(int argc, char** argv) {
  const bool held = argc == 5 && (std::string(argv[3]) == "--held" || std::string(argv[3]) == "--held-without-wait");
  if (argc != 3 && argc != 5) {
    std::printf("Usage: bench_appearances MODEL VIDEO [REPORT.html SECONDS | --held SECONDS]\n");
    return 2;
  }
  useSingleThread();
  TrainedRecognizer recognizer;
  std::string error = loadModel(argv[1], recognizer);
  FaceCutting cutting;
  if (error.empty()) error = prepareToName(recognizer, cutting);
  cv::CascadeClassifier cascade;
  if (error.empty() && !loadCascade(cascade, cascadePath(kHaarCascadeName))) error = "no cascade";
  HaarDetector detector(cascade);
  cv::VideoCapture capture(argv[2]);
  if (error.empty() && !capture.isOpened()) error = std::string("cannot open ") + argv[2];
  if (!error.empty()) {
    std::printf("Error: %s\n", error.c_str());
    return 1;
  }
  NamerSettings naming;
  naming.cutting = cutting;
  naming.evidence = true;
  std::unique_ptr<FaceNamer> namer = recognizer.route->namer(naming);
  std::vector<SearchedFrame> frames;
  double searchSeconds = 0;
  long long faces = 0;
  cv::Mat image;
  for (int index = 0; capture.read(image); index++) {
    Clock::time_point start = Clock::now();
    frames.push_back(searchFrame(detector, *namer, cutting, image.clone(), FrameStamp{index, index * 100.0}));
    searchSeconds += secondsSince(start);
    faces += static_cast<long long>(frames.back().faces.size());
  }
  if (held) {
    auto one = std::find_if(frames.begin(), frames.end(), [](const SearchedFrame& f) { return f.faces.size() == 1; });
    if (one == frames.end()) {
      std::printf("Error: no frame of the video has one face\n");
      return 1;
    }
    if (std::string(argv[3]) == "--held") {
      heldTrack(*one, recognizer, std::stod(argv[4]), AppearanceSettings().longestWaitMs, "longest wait 60 s:");
    } else {
      heldTrack(*one, recognizer, std::stod(argv[4]), 1e300, "no longest wait:");
    }
    return 0;
  }
  const double n = static_cast<double>(std::max<size_t>(1, frames.size()));
  double tracks = stageSeconds(frames, recognizer, false);
  double pooled = stageSeconds(frames, recognizer, true);
  std::printf("%zu frames, %lld faces\n", frames.size(), faces);
  std::printf("search and name:            %8.3f ms a frame\n", 1000 * searchSeconds / n);
  std::printf("--tracks:                   %8.3f ms a frame (%.2f %%)\n", 1000 * tracks / n,
              100 * tracks / searchSeconds);
  std::printf("--tracks --name-by track:   %8.3f ms a frame (%.2f %%)\n", 1000 * pooled / n,
              100 * pooled / searchSeconds);
  if (argc == 5 && !frames.empty()) repeatedReport(frames, recognizer, argv[3], std::stod(argv[4]));
  return 0;
}
