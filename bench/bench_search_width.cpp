// What --search-width costs in faces and saves in time: frames of 1920 x 1080 and
// 3840 x 2160 made of ORL faces of several sizes on black (plus, with real
// backgrounds, the group photos brought up to 1920 wide), searched in full and at
// each width. Two recalls: of the faces put there (a detection centred inside the
// face's box), for the full search and for each width; and the share of the
// full search's faces that the scaled search finds too (IoU >= 0.5). Time is per
// frame on one thread.
//
// Usage: bench_search_width [--frames N] [--widths 640,960,1280,1600]
// Requires the ORL faces and the group photos under LORVEX_SHARED_DATA_DIR.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "testing/orl_frames.hpp"
#include "common/single_thread.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/video/scaled_search.hpp"
#include "common/detectors/haar/haar.hpp"

namespace {

// ORL faces in a grid, each at one of `scales` (face widths about 76 px times the
// scale), person and image drawn from a fixed generator.
struct TruthFrame {
  cv::Mat image;
  std::vector<cv::Rect> faces;
};

TruthFrame orlGridFrame(cv::Size size, const std::vector<double>& scales, cv::RNG& rng) {
  TruthFrame made;
  cv::Mat& frame = made.image = cv::Mat::zeros(size, CV_8UC3);
  int y = 10;
  while (y < size.height) {
    int x = 10, rowHeight = 0;
    double scale = scales[rng.uniform(0, static_cast<int>(scales.size()))];
    while (true) {
      cv::Mat face = orlFace(rng.uniform(1, 41), rng.uniform(1, 11)), big, colour;
      cv::resize(face, big, cv::Size(), scale, scale, cv::INTER_AREA);
      if (x + big.cols > size.width || y + big.rows > size.height) break;
      cv::cvtColor(big, colour, cv::COLOR_GRAY2BGR);
      colour.copyTo(frame(cv::Rect(x, y, colour.cols, colour.rows)));
      made.faces.push_back(cv::Rect(x, y, colour.cols, colour.rows));
      x += big.cols + 20;
      rowHeight = std::max(rowHeight, big.rows);
    }
    if (rowHeight == 0) break;
    y += rowHeight + 20;
  }
  return made;
}

// The group photos at `width` (0: as they are), with their annotated face boxes.
std::vector<TruthFrame> groupPhotosAt(int width) {
  std::vector<TruthFrame> photos;
  std::ifstream list(std::string(LORVEX_SHARED_DATA_DIR) + "/group_photos/faces.csv");
  std::string line, last;
  std::getline(list, line);
  double scale = 1;
  while (std::getline(list, line)) {
    std::stringstream fields(line);
    std::string file, person, left, top, w, h;
    std::getline(fields, file, ',');
    std::getline(fields, person, ',');
    std::getline(fields, left, ',');
    std::getline(fields, top, ',');
    std::getline(fields, w, ',');
    std::getline(fields, h, ',');
    if (file != last) {
      last = file;
      cv::Mat photo = cv::imread(std::string(LORVEX_SHARED_DATA_DIR) + "/group_photos/" + file);
      if (photo.empty()) continue;
      scale = width > 0 ? static_cast<double>(width) / photo.cols : 1.0;
      TruthFrame made;
      if (width > 0) cv::resize(photo, made.image, cv::Size(), scale, scale, cv::INTER_CUBIC);
      else made.image = photo;
      photos.push_back(made);
    }
    photos.back().faces.push_back(cv::Rect(cvRound(std::stoi(left) * scale), cvRound(std::stoi(top) * scale),
                                           cvRound(std::stoi(w) * scale), cvRound(std::stoi(h) * scale)));
  }
  return photos;
}

int centredInside(const std::vector<cv::Rect>& truth, const std::vector<cv::Rect>& found) {
  int count = 0;
  for (const cv::Rect& t : truth) {
    for (const cv::Rect& f : found) {
      if (t.contains(cv::Point(f.x + f.width / 2, f.y + f.height / 2))) {
        count++;
        break;
      }
    }
  }
  return count;
}

double iou(const cv::Rect& a, const cv::Rect& b) {
  double common = (a & b).area();
  return common / (a.area() + b.area() - common);
}

int matched(const std::vector<cv::Rect>& reference, const std::vector<cv::Rect>& found) {
  int count = 0;
  for (const cv::Rect& r : reference) {
    for (const cv::Rect& f : found) {
      if (iou(r, f) >= 0.5) {
        count++;
        break;
      }
    }
  }
  return count;
}

struct Tally {
  int reference = 0, found = 0, truth = 0, truthFound = 0;
  double ms = 0;
  int frames = 0;
};

double msOf(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void measure(const std::string& title, const std::vector<TruthFrame>& frames, const std::vector<int>& widths,
             cv::CascadeClassifier& cascade) {
  HaarDetector detector(cascade);
  Tally full;
  std::map<int, Tally> scaled;
  for (const TruthFrame& frame : frames) {
    auto start = std::chrono::steady_clock::now();
    std::vector<cv::Rect> reference = findFaces(frame.image, cascade);
    full.ms += msOf(start);
    full.frames++;
    full.reference += static_cast<int>(reference.size());
    full.truth += static_cast<int>(frame.faces.size());
    full.truthFound += centredInside(frame.faces, reference);
    for (int width : widths) {
      start = std::chrono::steady_clock::now();
      std::vector<cv::Rect> found = findFacesAtWidth(frame.image, detector, width);
      Tally& t = scaled[width];
      t.ms += msOf(start);
      t.frames++;
      t.reference += static_cast<int>(reference.size());
      t.found += matched(reference, found);
      t.truth += static_cast<int>(frame.faces.size());
      t.truthFound += centredInside(frame.faces, found);
    }
  }
  std::printf("%s: %d frames, %d faces; full search: %d found (%.1f %%), %d detections, %.0f ms a frame\n",
              title.c_str(), full.frames, full.truth, full.truthFound, 100.0 * full.truthFound / std::max(1, full.truth),
              full.reference, full.ms / full.frames);
  for (int width : widths) {
    const Tally& t = scaled[width];
    std::printf("  width %4d: %d found (%5.1f %%), %5.1f %% of the full search's, %6.1f ms a frame, %.1fx faster\n",
                width, t.truthFound, 100.0 * t.truthFound / std::max(1, t.truth),
                100.0 * t.found / std::max(1, t.reference), t.ms / t.frames, full.ms / t.ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 6;
  std::vector<int> widths = {640, 960, 1280, 1600};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--widths")) {
      widths.clear();
      std::stringstream list(argv[i + 1]);
      std::string w;
      while (std::getline(list, w, ',')) widths.push_back(std::stoi(w));
    }
  }
  useSingleThread();
  cv::CascadeClassifier cascade = loadBenchCascade("bench_search_width");
  cv::RNG rng(20261221);
  // Face widths about 57, 76, 114, 152 and 228 px.
  const std::vector<double> scales = {0.75, 1.0, 1.5, 2.0, 3.0};
  for (cv::Size size : {cv::Size(1920, 1080), cv::Size(3840, 2160)}) {
    std::vector<TruthFrame> made;
    for (int i = 0; i < frames; i++) made.push_back(orlGridFrame(size, scales, rng));
    measure("ORL faces " + std::to_string(size.width) + "x" + std::to_string(size.height), made, widths, cascade);
  }
  measure("group photos at 1920 wide", groupPhotosAt(1920), widths, cascade);
  measure("group photos as they are", groupPhotosAt(0), {320, 400}, cascade);
  return 0;
}
