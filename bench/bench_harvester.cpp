// Where a harvester run spends its time, and what --jobs gains on a slow server.
//
//   build/bench_harvester stages [REPETITIONS]
//     photo by photo: download (wget from python3's http.server on 127.0.0.1),
//     decode, preparation of the working image, detection, and the tag-matched
//     crops with their writes; the median of each stage over the repetitions (10).
//   build/bench_harvester jobs [PHOTOS] [DELAY_MS] [JOBS]
//     tessaly on a listing of PHOTOS (40) group photos from a server that delays
//     each answer by DELAY_MS (200), with --jobs 1 and with --jobs JOBS (8), side by
//     side: wall time of each run, the ratio, and whether their outputs agree.
//   build/bench_harvester huge [SIDE]
//     peak memory and time (/usr/bin/time) of tessaly on one SIDE x SIDE (20000)
//     photo: refused by the default pixel bound, and searched with the bound
//     raised to its size, on a working image brought down to the search bound.
//   build/bench_harvester bombs
//     peak memory and time of tessaly --jobs 8 on eight 875 KB TIFFs that declare
//     30000 x 30000 pixels (refused from their headers), and of tessaly on a
//     server that sends zeros without end (ended at the default --max-download).
//   build/bench_harvester
//     stages and jobs, with those defaults.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/single_thread.hpp"
#include "harvester/core/fetch.hpp"
#include "harvester/core/tag_crops.hpp"
#include "testing/group_photos.hpp"
#include "testing/local_http_server.hpp"
#include "testing/run_program.hpp"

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

int stages(int repetitions) {
  LocalHttpServer server(kGroupPhotosDir);
  if (server.port == 0) {
    std::printf("Error: python3 did not start a local http server\n");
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

  std::string base = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  const char* stageNames[] = {"download", "decode", "prepare", "detect", "crops"};
  std::printf("median ms over %d runs, one thread\n", repetitions);
  std::printf("%-16s %9s %9s %9s %9s %9s %9s %6s %6s\n", "photo", "size", stageNames[0], stageNames[1], stageNames[2],
              stageNames[3], stageNames[4], "faces", "crops");
  std::map<std::string, double> total;
  int count = 0;
  for (const Photo& photo : groupPhotos()) {
    std::map<std::string, std::vector<double>> times;
    std::size_t faces = 0;
    int crops = 0;
    cv::Size size;
    for (int run = 0; run < repetitions; ++run) {
      auto start = std::chrono::steady_clock::now();
      Fetch fetch = fetchPhoto(base + photo.file, "test.jpg", WgetLimits{});
      if (fetch.outcome != FetchOutcome::fetched || !commitTemporary(fetch.path, "test.jpg")) {
        std::printf("Error: download of %s failed: %s\n", photo.file.c_str(), fetch.failure.c_str());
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
    for (const char* stage : stageNames) {
      double m = median(times[stage]);
      total[stage] += m;
      std::printf(" %9.2f", m);
    }
    std::printf(" %6zu %6d\n", faces, crops);
  }
  std::printf("%-16s %9s", "all 9 photos", "");
  for (const char* stage : stageNames) std::printf(" %9.2f", total[stage]);
  std::printf("\n");
  return 0;
}

// A listing of `photos` records cycling through the group photos, each with its
// annotated faces as tags.
std::string cyclingListing(const std::string& base, int photos) {
  std::vector<Photo> group = groupPhotos();
  std::string listing = "{\n   \"photos\": [\n";
  for (int i = 0; i < photos; ++i) {
    const Photo& photo = group[static_cast<std::size_t>(i) % group.size()];
    listing += "      {\n         \"tags\": [\n";
    for (std::size_t t = 0; t < photo.tags.size(); ++t) {
      listing += "            {\n               \"name\": \"" + photo.tags[t] + "\",\n               \"x\": " +
                 std::to_string(photo.x[t]) + ",\n               \"y\": " + std::to_string(photo.y[t]) +
                 "\n            },\n";
    }
    listing += "         ],\n         \"source\": \"" + base + photo.file + "\"\n      },\n";
  }
  return listing + "   ]\n}\n";
}

int jobs(int photos, int delayMs, int workers) {
  LocalHttpServer server(kGroupPhotosDir, delayMs);
  if (server.port == 0) {
    std::printf("Error: python3 did not start a local http server\n");
    return 1;
  }
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  fs::path scratch = fs::path(LORVEX_BUILD_DIR) / "bench-scratch" / "harvester-jobs";
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  std::string listing = (scratch / "listing.json").string();
  std::ofstream(listing) << cyclingListing("http://127.0.0.1:" + std::to_string(server.port) + "/", photos);

  std::map<int, double> seconds;
  std::map<int, std::string> outputs;
  for (int n : {1, workers}) {
    fs::path work = scratch / ("jobs" + std::to_string(n));
    fs::create_directories(work);
    auto start = std::chrono::steady_clock::now();
    ProgramRun run = runProgram({std::string(LORVEX_BUILD_DIR) + "/tessaly", "--jobs", std::to_string(n), listing},
                                work.string());
    seconds[n] = millisecondsSince(start) / 1000;
    if (run.status != 0) {
      std::printf("Error: tessaly --jobs %d ended with status %d\n", n, run.status);
      return 1;
    }
    outputs[n] = std::regex_replace(run.out, std::regex("detection time = [0-9.e+-]+ ms"), "");
  }
  std::printf("tessaly on %d photos, each answer delayed by %d ms, %u cores\n", photos, delayMs,
              std::thread::hardware_concurrency());
  std::printf("--jobs 1: %.2f s   --jobs %d: %.2f s   speed-up %.2fx   same output: %s\n", seconds[1], workers,
              seconds[workers], seconds[1] / seconds[workers], outputs[1] == outputs[workers] ? "yes" : "NO");
  return 0;
}

// Runs tessaly under /usr/bin/time; its peak resident set in MB and its seconds.
std::pair<double, double> peakAndSeconds(const std::vector<std::string>& tessalyArgs, const fs::path& work) {
  fs::create_directories(work);
  std::string measured = (work / "time.txt").string();
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M %e", "-o", measured,
                                   std::string(LORVEX_BUILD_DIR) + "/tessaly"};
  argv.insert(argv.end(), tessalyArgs.begin(), tessalyArgs.end());
  runProgram(argv, work.string());
  // The last line; a run that fails is said on a line before it.
  std::ifstream times(measured);
  std::string line, last;
  while (std::getline(times, line)) last = line;
  double kilobytes = 0, seconds = 0;
  std::istringstream(last) >> kilobytes >> seconds;
  return {kilobytes / 1024, seconds};
}

int huge(int side) {
  fs::path scratch = fs::path(LORVEX_BUILD_DIR) / "bench-scratch" / "harvester-huge";
  fs::remove_all(scratch);
  fs::create_directories(scratch / "www");
  {
    // A smooth gradient: small as a JPEG, quick to search, as large as any photo.
    cv::Mat photo(side, side, CV_8UC3);
    for (int row = 0; row < side; ++row) photo.row(row).setTo(cv::Scalar(row % 256, (row / 7) % 256, 128));
    cv::imwrite((scratch / "www" / "huge.jpg").string(), photo);
  }
  LocalHttpServer server((scratch / "www").string());
  if (server.port == 0) {
    std::printf("Error: python3 did not start a local http server\n");
    return 1;
  }
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  std::string listing = (scratch / "listing.json").string();
  std::ofstream(listing) << "\"tags\": [\n\"name\": \"A\",\n\"x\": 50,\n\"y\": 50\n],\n\"source\": \"http://127.0.0.1:"
                         << server.port << "/huge.jpg\"\n";
  long long pixels = static_cast<long long>(side) * side;
  auto refused = peakAndSeconds({listing}, scratch / "refused");
  auto searched = peakAndSeconds({"--max-pixels", std::to_string(pixels), listing}, scratch / "searched");
  std::printf("tessaly on one %d x %d photo (%.0f MP)\n", side, side, pixels / 1e6);
  std::printf("refused by the default bound:  peak %.0f MB, %.1f s\n", refused.first, refused.second);
  std::printf("--max-pixels %lld, searched:  peak %.0f MB, %.1f s\n", pixels, searched.first, searched.second);
  return 0;
}

// A grey TIFF of side x side pixels in one deflated strip of zeros: a few hundred
// KB that would decode to side^2 bytes.
std::string tiffBomb(std::uint32_t side) {
  std::string strip;
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<unsigned char> row(side, 0), out(1 << 16);
  for (std::uint32_t r = 0; r <= side; ++r) {
    z.next_in = row.data();
    z.avail_in = r < side ? side : 0;
    int flush = r < side ? Z_NO_FLUSH : Z_FINISH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      strip.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  auto put = [](std::string& b, std::uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) b += static_cast<char>((value >> (8 * k)) & 0xFF);
  };
  const std::uint32_t entries[][3] = {{256, 4, side}, {257, 4, side}, {258, 3, 8},   {259, 3, 8},
                                      {262, 3, 1},    {273, 4, 0},    {277, 3, 1},   {278, 4, side},
                                      {279, 4, static_cast<std::uint32_t>(strip.size())}};
  std::string tiff("II*\0", 4);
  put(tiff, 8, 4);
  put(tiff, 9, 2);
  std::uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
  for (const auto& e : entries) {
    put(tiff, e[0], 2);
    put(tiff, e[1], 2);
    put(tiff, 1, 4);
    put(tiff, e[0] == 273 ? dataAt : e[2], e[1] == 3 ? 2 : 4);
    if (e[1] == 3) put(tiff, 0, 2);
  }
  put(tiff, 0, 4);
  return tiff + strip;
}

int bombs() {
  fs::path scratch = fs::path(LORVEX_BUILD_DIR) / "bench-scratch" / "harvester-bombs";
  fs::remove_all(scratch);
  fs::create_directories(scratch / "www");
  std::string bomb = tiffBomb(30000);
  std::ofstream(scratch / "www" / "bomb.tiff", std::ios::binary) << bomb;
  LocalHttpServer server((scratch / "www").string());
  if (server.port == 0) {
    std::printf("Error: python3 did not start a local http server\n");
    return 1;
  }
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  std::string base = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  std::string bombs = (scratch / "bombs.json").string(), endless = (scratch / "endless.json").string();
  {
    std::ofstream listing(bombs);
    for (int i = 0; i < 8; ++i) listing << "\"tags\": [\n\"source\": \"" << base << "bomb.tiff?" << i << "\"\n";
    std::ofstream(endless) << "\"tags\": [\n\"source\": \"" << base << "endless\"\n";
  }
  auto refused = peakAndSeconds({"--jobs", "8", bombs}, scratch / "refused");
  auto ended = peakAndSeconds({endless}, scratch / "ended");
  std::printf("tessaly --jobs 8 on eight %zu-byte TIFFs of 30000 x 30000: peak %.0f MB, %.2f s\n", bomb.size(),
              refused.first, refused.second);
  std::printf("tessaly on a server sending zeros without end (--max-download %lld): peak %.0f MB, %.2f s\n",
              static_cast<long long>(kDefaultMaxDownload), ended.first, ended.second);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  useSingleThread();
  // wget reports progress on standard error; only the timings matter here.
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, STDERR_FILENO);
  auto number = [&](int i, int fallback) { return argc > i ? std::max(1, std::atoi(argv[i])) : fallback; };
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "stages") return stages(number(2, 10));
  if (mode == "jobs") return jobs(number(2, 40), number(3, 200), number(4, 8));
  if (mode == "huge") return huge(number(2, 20000));
  if (mode == "bombs") return bombs();
  if (!mode.empty()) {
    std::printf("Usage: bench_harvester [stages [REPETITIONS] | jobs [PHOTOS] [DELAY_MS] [JOBS] | huge [SIDE] | bombs]\n");
    return 2;
  }
  int status = stages(10);
  std::printf("\n");
  return status != 0 ? status : jobs(40, 200, 8);
}
