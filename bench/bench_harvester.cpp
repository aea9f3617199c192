// Where a harvester run spends its time, photo by photo: download (wget from
// python3's http.server on 127.0.0.1), decode, preparation of the working image,
// detection, and the tag-matched crops with their writes. Prints the median of
// each stage over the repetitions (first argument, 10 by default).
//
//   build/bench_harvester [REPETITIONS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/single_thread.hpp"
#include "harvester/fetch.hpp"
#include "harvester/tag_crops.hpp"
#include "tests/group_photos.hpp"
#include "tests/local_http_server.hpp"

namespace fs = std::filesystem;

namespace {

struct Photo {
  std::string file;
  std::vector<double> x, y;
  std::vector<std::string> tags;
};

std::vector<Photo> groupPhotos() {
  std::vector<Photo> photos;
  for (const std::vector<std::string>& f : groupPhotoFaceRows()) {
    if (f.size() != 11) continue;
    if (photos.empty() || photos.back().file != f[0]) photos.push_back({f[0], {}, {}, {}});
    photos.back().x.push_back(std::stod(f[6]));
    photos.back().y.push_back(std::stod(f[7]));
    photos.back().tags.push_back(f[1]);
  }
  return photos;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  useSingleThread();
  LocalHttpServer server(kGroupPhotosDir);
  if (server.port == 0) {
    std::printf("Error: python3 -m http.server did not start\n");
    return 1;
  }
  cv::CascadeClassifier cascade(std::string(LORVEX_BUILD_DIR) + "/haarcascade_frontalface_alt.xml");
  if (cascade.empty()) {
    std::printf("Error: unable to load the face cascade from %s\n", LORVEX_BUILD_DIR);
    return 1;
  }
  fs::path work = fs::path(LORVEX_BUILD_DIR) / "bench-scratch" / "harvester";
  fs::remove_all(work);
  fs::create_directories(work);
  fs::current_path(work);
  // wget reports progress on standard error; only the timings matter here.
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, STDERR_FILENO);

  std::string base = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  const char* stages[] = {"download", "decode", "prepare", "detect", "crops"};
  std::printf("median ms over %d runs, one thread\n", repetitions);
  std::printf("%-16s %9s %9s %9s %9s %9s %9s %6s %6s\n", "photo", "size", stages[0], stages[1], stages[2], stages[3],
              stages[4], "faces", "crops");
  std::map<std::string, double> total;
  int count = 0;
  for (const Photo& photo : groupPhotos()) {
    std::map<std::string, std::vector<double>> times;
    std::size_t faces = 0;
    int crops = 0;
    cv::Size size;
    for (int run = 0; run < repetitions; ++run) {
      auto start = std::chrono::steady_clock::now();
      if (!fetchPhoto(base + photo.file, "test.jpg")) {
        std::printf("Error: download of %s failed\n", photo.file.c_str());
        return 1;
      }
      times["download"].push_back(millisecondsSince(start));
      start = std::chrono::steady_clock::now();
      cv::Mat img = cv::imread("test.jpg", cv::IMREAD_COLOR);
      times["decode"].push_back(millisecondsSince(start));
      start = std::chrono::steady_clock::now();
      cv::Mat smallImg = prepareSmallImage(img, 1);
      times["prepare"].push_back(millisecondsSince(start));
      start = std::chrono::steady_clock::now();
      std::vector<cv::Rect> found = detectFaces(cascade, smallImg);
      times["detect"].push_back(millisecondsSince(start));
      start = std::chrono::steady_clock::now();
      int before = count;
      cropTaggedFaces(img, found, photo.x, photo.y, photo.tags, count);
      times["crops"].push_back(millisecondsSince(start));
      faces = found.size();
      crops = count - before;
      size = img.size();
    }
    std::string dimensions = std::to_string(size.width) + "x" + std::to_string(size.height);
    std::printf("%-16s %9s", photo.file.c_str(), dimensions.c_str());
    for (const char* stage : stages) {
      double m = median(times[stage]);
      total[stage] += m;
      std::printf(" %9.2f", m);
    }
    std::printf(" %6zu %6d\n", faces, crops);
  }
  std::printf("%-16s %9s", "all 9 photos", "");
  for (const char* stage : stages) std::printf(" %9.2f", total[stage]);
  std::printf("\n");
  return 0;
}
