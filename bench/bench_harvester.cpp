// Where a harvester run spends its time, photo by photo: download (wget from
// python3's http.server on 127.0.0.1), decode, preparation of the working image,
// detection, and the tag-matched crops with their writes. Prints the median of
// each stage over the repetitions (first argument, 10 by default).
//
//   build/bench_harvester [REPETITIONS]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/single_thread.hpp"
#include "harvester/fetch.hpp"
#include "harvester/tag_crops.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kPhotos = std::string(LORVEX_SHARED_DATA_DIR) + "/group_photos";

// python3 -m http.server on 127.0.0.1, on a port the system picks.
struct LocalHttpServer {
  explicit LocalHttpServer(const std::string& root) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                     "--directory", root};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string banner;
    char c;
    while (pid > 0 && banner.find('\n') == std::string::npos && read(fds[0], &c, 1) == 1) banner += c;
    close(fds[0]);
    std::smatch match;
    if (std::regex_search(banner, match, std::regex("port ([0-9]+)"))) port = std::stoi(match[1]);
  }
  ~LocalHttpServer() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
  int port = 0;
};

struct Photo {
  std::string file;
  std::vector<double> x, y;
  std::vector<std::string> tags;
};

std::vector<Photo> groupPhotos() {
  std::ifstream csv(kPhotos + "/faces.csv");
  std::vector<Photo> photos;
  std::string line;
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    std::vector<std::string> f;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, ',');) f.push_back(field);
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
  LocalHttpServer server(kPhotos);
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
