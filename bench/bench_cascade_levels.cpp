// The face search one pyramid level a call (common/detectors/haar/cascade_levels.hpp) against
// OpenCV's single call, on the first frame of a video: thread CPU time of one
// search, median of REPEATS, the two taking turns on one thread with OpenCV's
// own threads off, as the programs run; and whether both found the same faces.
//
//   bench_cascade_levels VIDEO [REPEATS]    (default 15)
// e.g. on the videos bench_threads_frame_loop --write-video writes.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "common/detectors/haar/cascade_levels.hpp"
#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_detect.hpp"

namespace {

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_cascade_levels VIDEO [REPEATS]\n");
    return 2;
  }
  useSingleThread();
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  cv::CascadeClassifier cascade;
  cv::VideoCapture capture(argv[1]);
  cv::Mat frame;
  if (!loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml")) || !capture.read(frame)) {
    std::fprintf(stderr, "bench_cascade_levels: cannot load the cascade or read %s\n", argv[1]);
    return 1;
  }
  const cv::Mat gray = detectorImage(frame);
  std::vector<double> oneCall, byLevels;
  bool same = true;
  for (int i = 0; i < repeats; i++) {
    std::vector<cv::Rect> designed;
    double start = threadSeconds();
    cascade.detectMultiScale(gray, designed, 1.1, 2, cv::CASCADE_SCALE_IMAGE, cv::Size(30, 30));
    double middle = threadSeconds();
    std::vector<cv::Rect> levels = searchByLevels(cascade, gray, 1.1, 2, cv::Size(30, 30));
    double end = threadSeconds();
    oneCall.push_back(middle - start);
    byLevels.push_back(end - middle);
    same = same && designed == levels;
  }
  std::printf("%d x %d: one call %.1f ms, a level a call %.1f ms (%.3f), median of %d; same faces: %s\n", gray.cols,
              gray.rows, median(oneCall) * 1e3, median(byLevels) * 1e3, median(byLevels) / median(oneCall), repeats,
              same ? "yes" : "NO");
  return same ? 0 : 1;
}
