// make_scene_video: a video like real footage, for the face detectors and the
// naming routes under other light: ORL and Yale A people, several at once, in
// front of a dark or a busy, bright room-like background, at face sizes of 40
// to 200 pixels, under near, moderate or harsh light from one side, with camera
// gain noise and blur, compressed as Motion JPEG at a quality of 60 to 80 (busy)
// or 85 to 95 (dark). Each person is shown either as a whole head (the photo
// under a soft oval around hair and chin) or as a tight crop (eyebrows to
// chin, no hair and no head outline). Seeded: the same video every time.
//
// The people come in two splits that share nobody, so that what is tuned on
// one is measured on the other:
//   tune: known ORL s1-s15 and Yale A 04-07; strangers ORL s31-s35, Yale A 01, 12
//   test: known ORL s16-s30 and Yale A 08-11; strangers ORL s36-s40, Yale A 02, 03, 13
// Known people are trained on five photos in near light (ORL images 1-5; Yale A
// normal, noglasses, happy, centerlight, sleepy) and shown in their other
// photos (ORL 6-10; Yale A glasses, leftlight, rightlight, sad, surprised,
// wink); strangers in all of theirs.
//
// Usage: make_scene_video DATA_DIR OUT_DIR tune|test dark|busy head|tight [SEED]
//   Writes OUT_DIR/photos/NAME/*.png (the training photos, for lorvex --training),
//   OUT_DIR/scene.avi (960 x 540, 10 frames a second), OUT_DIR/truth.txt (per
//   drawn face "FRAME APPEARANCE NAME X Y W H": the face's box, as the Haar
//   cascade draws it on the photo alone; strangers' names start with
//   "stranger-") and OUT_DIR/conditions.txt (per appearance "APPEARANCE NAME
//   LIGHT FACE_WIDTH": LIGHT near, moderate or harsh).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "common/detectors/haar/haar.hpp"
#include "common/last_resort.hpp"

namespace fs = std::filesystem;

constexpr int kWidth = 960, kHeight = 540;

struct Shown {
  cv::Mat photo;  // 8-bit BGR
  cv::Rect face;  // the Haar cascade's box on the photo
};

struct Person {
  std::string name;
  bool yale = false;
  std::vector<cv::Mat> training;
  std::vector<Shown> shown;
};

// The largest Haar face of a photo searched on a black canvas around it (ORL's
// photos are cut too close for the cascade), in the photo's pixels.
cv::Rect faceOf(const cv::Mat& photo, cv::CascadeClassifier& cascade) {
  const int border = std::max(photo.cols, photo.rows) / 2;
  cv::Mat canvas;
  cv::copyMakeBorder(photo, canvas, border, border, border, border, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  const double scale = photo.cols < 200 ? 2.0 : 1.0;
  cv::Mat big;
  cv::resize(canvas, big, cv::Size(), scale, scale, cv::INTER_LINEAR);
  cv::Rect best;
  for (const cv::Rect& r : haarSearch(cascade, haarSearchImage(big, big.size()))) {
    if (r.area() > best.area()) best = r;
  }
  if (best.area() == 0) return best;
  return cv::Rect(static_cast<int>(best.x / scale) - border, static_cast<int>(best.y / scale) - border,
                  static_cast<int>(best.width / scale), static_cast<int>(best.height / scale));
}

void addPhoto(Person& p, const fs::path& file, bool training, cv::CascadeClassifier& cascade) {
  cv::Mat photo = cv::imread(file.string(), cv::IMREAD_COLOR);
  if (photo.empty()) {
    std::printf("Warning: cannot read %s\n", file.string().c_str());
    return;
  }
  if (training) {
    p.training.push_back(photo);
    return;
  }
  cv::Rect face = faceOf(photo, cascade);
  if (face.area() > 0) p.shown.push_back({photo, face});
}

Person orlPerson(const fs::path& dataDir, int subject, bool known, cv::CascadeClassifier& cascade) {
  Person p{(known ? "s" : "stranger-s") + std::to_string(subject), false, {}, {}};
  for (int image = 1; image <= 10; image++) {
    addPhoto(p, dataDir / "att_faces" / ("s" + std::to_string(subject)) / (std::to_string(image) + ".pgm"),
             known && image <= 5, cascade);
  }
  return p;
}

Person yalePerson(const fs::path& dataDir, int subject, bool known, cv::CascadeClassifier& cascade) {
  char id[16];
  std::snprintf(id, sizeof id, "%02d", subject);
  Person p{(known ? "yale" : "stranger-yale") + std::string(id), true, {}, {}};
  const std::vector<std::string> trainedOn = {"normal", "noglasses", "happy", "centerlight", "sleepy"};
  for (const char* look : {"normal", "noglasses", "happy", "centerlight", "sleepy", "glasses", "leftlight",
                           "rightlight", "sad", "surprised", "wink"}) {
    bool training = known && std::find(trainedOn.begin(), trainedOn.end(), look) != trainedOn.end();
    addPhoto(p, dataDir / "yalefaces" / ("subject" + std::string(id) + "." + look + ".png"), training, cascade);
  }
  return p;
}

// A bright room: a wall with a faint texture, a window, shelves with boxes and
// books, framed posters with stripes and print, a plant, a lamp; high contrast
// edges everywhere, as behind people in an office or a living room.
cv::Mat busyBackground(std::mt19937& random) {
  auto uniform = [&](int lo, int hi) { return lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo + 1)); };
  auto colour = [&](int lo, int hi) { return cv::Scalar(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); };
  cv::Mat room(kHeight, kWidth, CV_8UC3, colour(170, 215));
  cv::Mat texture(kHeight, kWidth, CV_8UC3);
  cv::randn(texture, cv::Scalar::all(0), cv::Scalar::all(9));
  cv::GaussianBlur(texture, texture, cv::Size(0, 0), 1.2);
  room += texture;  // saturating, wallpaper-like grain (positive half)
  // Window: very bright, with its bars.
  cv::Rect window(uniform(0, kWidth - 260), uniform(0, 80), uniform(180, 260), uniform(160, 240));
  cv::rectangle(room, window, cv::Scalar(250, 250, 245), cv::FILLED);
  cv::line(room, {window.x + window.width / 2, window.y}, {window.x + window.width / 2, window.br().y},
           cv::Scalar(90, 90, 90), 6);
  cv::line(room, {window.x, window.y + window.height / 2}, {window.br().x, window.y + window.height / 2},
           cv::Scalar(90, 90, 90), 6);
  // Shelves with boxes and books.
  for (int shelf = 0; shelf < 3; shelf++) {
    int x0 = uniform(0, kWidth - 300), y = uniform(150, kHeight - 20), length = uniform(200, 300);
    cv::rectangle(room, cv::Rect(x0, y, length, 10), cv::Scalar(60, 90, 130), cv::FILLED);
    for (int x = x0; x < x0 + length - 12;) {
      int w = uniform(8, 30), h = uniform(30, 90);
      cv::rectangle(room, cv::Rect(x, y - h, w, h), colour(20, 240), cv::FILLED);
      x += w + uniform(0, 4);
    }
  }
  // Posters: stripes, checks and lines of print.
  for (int poster = 0; poster < 4; poster++) {
    cv::Rect r(uniform(0, kWidth - 160), uniform(0, kHeight - 160), uniform(90, 160), uniform(100, 160));
    cv::rectangle(room, r, colour(200, 255), cv::FILLED);
    cv::rectangle(room, r, cv::Scalar(30, 30, 30), 4);
    int kind = uniform(0, 2), step = uniform(5, 14);
    for (int k = 0; k * step < (kind == 0 ? r.width : r.height); k++) {
      if (kind == 0 && k % 2 == 0) {
        cv::rectangle(room, cv::Rect(r.x + k * step, r.y, step, r.height) & r, colour(0, 200), cv::FILLED);
      } else if (kind == 1) {
        for (int c = 0; c * step < r.width; c++) {
          if ((c + k) % 2 == 0) cv::rectangle(room, cv::Rect(r.x + c * step, r.y + k * step, step, step) & r, colour(0, 120), cv::FILLED);
        }
      } else if (kind == 2 && k % 2 == 0) {
        cv::line(room, {r.x + 8, r.y + k * step + 6}, {r.x + uniform(r.width / 2, r.width - 8), r.y + k * step + 6},
                 cv::Scalar(20, 20, 20), 2);
      }
    }
  }
  // A plant: leaves as dark and light green ellipses.
  cv::Point pot(uniform(40, kWidth - 40), kHeight - 40);
  for (int leaf = 0; leaf < 40; leaf++) {
    cv::ellipse(room, pot + cv::Point(uniform(-70, 70), uniform(-160, 0)), cv::Size(uniform(8, 22), uniform(3, 8)),
                uniform(0, 180), 0, 360, cv::Scalar(uniform(20, 80), uniform(90, 200), uniform(20, 80)), cv::FILLED);
  }
  // A lamp: a bright disc with a halo.
  cv::Point lamp(uniform(40, kWidth - 40), uniform(20, 120));
  cv::circle(room, lamp, 60, cv::Scalar(235, 245, 250), cv::FILLED);
  cv::GaussianBlur(room, room, cv::Size(0, 0), 0.6);
  cv::circle(room, lamp, 25, cv::Scalar(255, 255, 255), cv::FILLED);
  return room;
}

struct Light {
  std::string kind;  // near, moderate, harsh
  bool fromLeft;
  double gain, gamma;
};

// The photo's light changed: a gain, a gamma, and for side light a fall-off
// across the face from 1 on the lit side to `dark` on the other.
cv::Mat relight(const cv::Mat& photo, const Light& light, double flicker) {
  double dark = light.kind == "harsh" ? 0.25 : light.kind == "moderate" ? 0.6 : 1.0;
  cv::Mat out(photo.size(), CV_8UC3);
  for (int x = 0; x < photo.cols; x++) {
    double t = static_cast<double>(x) / std::max(1, photo.cols - 1);
    double side = light.fromLeft ? 1.0 - t : t;
    double factor = (dark + (1.0 - dark) * side) * light.gain * flicker;
    for (int y = 0; y < photo.rows; y++) {
      const cv::Vec3b& p = photo.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; c++) {
        double v = 255.0 * std::pow(p[c] / 255.0, light.gamma) * factor;
        out.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uchar>(v);
      }
    }
  }
  return out;
}

// The part of a photo that is drawn, and how opaque each pixel is: a soft oval
// around the whole head, or one around eyebrows to chin.
struct Cutout {
  cv::Rect region;  // on the photo
  cv::Mat alpha;    // CV_32F, region.size()
};

Cutout cutoutOf(const Shown& shown, bool wholeHead) {
  const cv::Rect& f = shown.face;
  cv::Rect region;
  if (wholeHead) {
    region = cv::Rect(f.x - f.width * 35 / 100, f.y - f.height * 55 / 100, f.width * 170 / 100, f.height * 190 / 100);
  } else {
    region = cv::Rect(f.x + f.width * 12 / 100, f.y + f.height * 22 / 100, f.width * 76 / 100, f.height * 82 / 100);
  }
  region &= cv::Rect(0, 0, shown.photo.cols, shown.photo.rows);
  Cutout cut{region, cv::Mat(region.size(), CV_32F, cv::Scalar(0))};
  cv::ellipse(cut.alpha, cv::Point(region.width / 2, region.height / 2), cv::Size(region.width / 2 - 2, region.height / 2 - 2),
              0, 0, 360, cv::Scalar(1), cv::FILLED);
  const double soft = std::max(1.5, region.width / 30.0);
  cv::GaussianBlur(cut.alpha, cut.alpha, cv::Size(0, 0), soft);
  return cut;
}

struct Scheduled {
  int person;
  int lane;  // 0-3: top left, top right, bottom left, bottom right
  int first, length;
  int faceWidth;
  Light light;
  bool rightwards;
  double speed;
};

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 5 || args.size() > 6 || (args[2] != "tune" && args[2] != "test") ||
      (args[3] != "dark" && args[3] != "busy") || (args[4] != "head" && args[4] != "tight")) {
    std::printf("Usage: make_scene_video DATA_DIR OUT_DIR tune|test dark|busy head|tight [SEED]\n");
    return 2;
  }
  const fs::path dataDir = args[0], outDir = fs::absolute(args[1]);
  const bool tune = args[2] == "tune", busy = args[3] == "busy", wholeHead = args[4] == "head";
  const unsigned seed = args.size() == 6 ? static_cast<unsigned>(std::stoul(args[5])) : 1;
  cv::CascadeClassifier cascade;
  const std::string cascadeFile = cascadePath(kHaarCascadeName);
  if (!loadCascade(cascade, cascadeFile)) {
    std::printf("Error: cannot load %s\n", cascadeFile.c_str());
    return 1;
  }
  std::vector<Person> people;
  for (int s = tune ? 1 : 16; s <= (tune ? 15 : 30); s++) people.push_back(orlPerson(dataDir, s, true, cascade));
  for (int s = tune ? 4 : 8; s <= (tune ? 7 : 11); s++) people.push_back(yalePerson(dataDir, s, true, cascade));
  for (int s = tune ? 31 : 36; s <= (tune ? 35 : 40); s++) people.push_back(orlPerson(dataDir, s, false, cascade));
  for (int s : tune ? std::vector<int>{1, 12} : std::vector<int>{2, 3, 13}) {
    people.push_back(yalePerson(dataDir, s, false, cascade));
  }
  for (const Person& p : people) {
    if (p.shown.empty()) {
      std::printf("Error: no photos of %s in %s\n", p.name.c_str(), dataDir.string().c_str());
      return 1;
    }
  }
  for (const Person& p : people) {
    if (p.training.empty()) continue;
    fs::create_directories(outDir / "photos" / p.name);
    for (size_t k = 0; k < p.training.size(); k++) {
      cv::imwrite((outDir / "photos" / p.name / (std::to_string(k + 1) + ".png")).string(), p.training[k]);
    }
  }
  // Every person appears twice (in two lights), the order shuffled; four lanes,
  // each taking the next appearance 2 to 5 frames after its last one ends.
  std::mt19937 random(seed * 7919u + (tune ? 1u : 2u) + (busy ? 10u : 0u) + (wholeHead ? 100u : 0u));
  std::vector<int> order;
  for (int round = 0; round < 2; round++) {
    for (size_t i = 0; i < people.size(); i++) order.push_back(static_cast<int>(i));
  }
  std::shuffle(order.begin(), order.end(), random);
  const char* lights[] = {"near", "moderate", "harsh"};
  std::vector<Scheduled> appearances;
  int laneFree[4] = {0, 3, 6, 9};
  std::uniform_real_distribution<double> logWidth(std::log(40.0), std::log(200.0));
  for (size_t k = 0; k < order.size(); k++) {
    int lane = static_cast<int>(std::min_element(laneFree, laneFree + 4) - laneFree);
    Scheduled a;
    a.person = order[k];
    a.lane = lane;
    a.first = laneFree[lane];
    a.length = 10 + static_cast<int>(random() % 7);
    a.faceWidth = static_cast<int>(std::lround(std::exp(logWidth(random))));
    a.light = {lights[k % 3], random() % 2 == 0, 0.8 + (random() % 50) / 100.0, 0.8 + (random() % 50) / 100.0};
    a.rightwards = random() % 2 == 0;
    a.speed = 4 + random() % 9;
    appearances.push_back(a);
    laneFree[lane] = a.first + a.length + 2 + static_cast<int>(random() % 4);
  }
  int frames = 0;
  for (const Scheduled& a : appearances) frames = std::max(frames, a.first + a.length);
  const std::string videoFile = (outDir / "scene.avi").string();
  cv::VideoWriter writer(videoFile, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(kWidth, kHeight));
  if (!writer.isOpened()) {
    std::printf("Error: cannot write %s\n", videoFile.c_str());
    return 1;
  }
  cv::Mat background = busy ? busyBackground(random) : cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar::all(6));
  std::ofstream truth(outDir / "truth.txt"), conditions(outDir / "conditions.txt");
  for (size_t i = 0; i < appearances.size(); i++) {
    const Scheduled& a = appearances[i];
    conditions << i << " " << people[static_cast<size_t>(a.person)].name << " " << a.light.kind << " " << a.faceWidth
               << "\n";
  }
  std::uniform_real_distribution<double> flicker(0.92, 1.08);
  int faces = 0;
  for (int f = 0; f < frames; f++) {
    cv::Mat frame = background.clone();
    std::vector<size_t> drawOrder;
    for (int row : {1, 0}) {
      for (size_t i = 0; i < appearances.size(); i++) {
        if (appearances[i].lane / 2 == row) drawOrder.push_back(i);
      }
    }
    for (size_t i : drawOrder) {
      const Scheduled& a = appearances[i];
      if (f < a.first || f >= a.first + a.length) continue;
      const Person& p = people[static_cast<size_t>(a.person)];
      const Shown& shown = p.shown[(static_cast<size_t>(f - a.first) / 3 + i) % p.shown.size()];
      Cutout cut = cutoutOf(shown, wholeHead);
      const double scale = static_cast<double>(a.faceWidth) / shown.face.width;
      cv::Mat lit = relight(shown.photo(cut.region), a.light, flicker(random));
      cv::Mat drawn, alpha;
      cv::Size size(std::max(1, static_cast<int>(std::lround(cut.region.width * scale))),
                    std::max(1, static_cast<int>(std::lround(cut.region.height * scale))));
      cv::resize(lit, drawn, size, 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
      cv::resize(cut.alpha, alpha, size, 0, 0, cv::INTER_LINEAR);
      // The lane's half of the frame, the drift across it; the face's box
      // centred on the lane's height (a large head reaches past it: the top
      // lanes are drawn last, so their faces stay whole).
      const cv::Rect& face = shown.face;
      const int faceX = static_cast<int>(std::lround((face.x - cut.region.x) * scale));
      const int faceY = static_cast<int>(std::lround((face.y - cut.region.y) * scale));
      const int faceW = static_cast<int>(std::lround(face.width * scale)), faceH = static_cast<int>(std::lround(face.height * scale));
      const int laneX = (a.lane % 2) * kWidth / 2, laneY = (a.lane / 2) * kHeight / 2;
      const int room = std::max(0, kWidth / 2 - faceW - 20);
      const double travel = a.speed * (f - a.first);
      int x = laneX + 10 - faceX +
              static_cast<int>(a.rightwards ? std::min<double>(room, travel) : std::max(0.0, room - travel));
      int y = laneY + kHeight / 4 - faceH / 2 - faceY;
      cv::Rect where = cv::Rect(x, y, size.width, size.height) & cv::Rect(0, 0, kWidth, kHeight);
      const cv::Point from(where.x - x, where.y - y);
      for (int yy = 0; yy < where.height; yy++) {
        for (int xx = 0; xx < where.width; xx++) {
          float w = alpha.at<float>(from.y + yy, from.x + xx);
          cv::Vec3b& out = frame.at<cv::Vec3b>(where.y + yy, where.x + xx);
          const cv::Vec3b& in = drawn.at<cv::Vec3b>(from.y + yy, from.x + xx);
          for (int c = 0; c < 3; c++) out[c] = cv::saturate_cast<uchar>(w * in[c] + (1 - w) * out[c]);
        }
      }
      truth << f << " " << i << " " << p.name << " " << x + faceX << " " << y + faceY << " " << faceW << " " << faceH
            << "\n";
      faces++;
    }
    // The camera: blur, gain noise, then the compression.
    double blur = (random() % 100) / 100.0 * 1.2;
    if (blur > 0.3) cv::GaussianBlur(frame, frame, cv::Size(0, 0), blur);
    cv::Mat noise(frame.size(), CV_16SC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(busy ? 4 + random() % 5 : 2 + random() % 4));
    cv::Mat noisy;
    frame.convertTo(noisy, CV_16SC3);
    noisy += noise;
    noisy.convertTo(frame, CV_8UC3);
    writer.set(cv::VIDEOWRITER_PROP_QUALITY, busy ? 60 + random() % 21 : 85 + random() % 11);
    writer.write(frame);
  }
  std::printf("%s: %d frames, %d faces, %zu appearances of %zu people\n", videoFile.c_str(), frames, faces,
              appearances.size(), people.size());
  return 0;
}

int main(int argc, char** argv) {
  return runWithLastResort("make_scene_video", [&] { return run(argc, argv); });
}
