// make_appearance_video: a video of appearances of real faces, for lorvex
// --tracks. Eleven people each appear twice, for 8 to 14 frames in a row: six
// ORL and two Yale people who are known (trained on five faces each) and three
// strangers (one ORL, two Yale). Within an appearance the photo drifts across
// the frame, cycles through the person's held-out faces, and its light changes
// every frame. The first eleven appearances come one at a time, the last eleven
// in two lanes at once (two people in the frame in that part). Seeded: the same
// video every time.
//
// With "yale" after the seed, every person is a Yale person: eight known
// (subjects 4-11) and three strangers (1-3), their shown faces including the
// left- and right-lit photos, the light changing every frame on top.
//
// With "strangers 1" or "strangers 2" after the seed, the video is one of two
// of the same twelve people, for lorvex --strangers: four known (ORL s1, s2,
// Yale 04, 05, trained on five faces each) and eight strangers (ORL s30-s33,
// Yale 01-03 and 06), each appearing three times, two people at once for the
// whole video (one lane along the top, one along the bottom, drifting in
// opposite ways, so they cross). Video 1 shows the strangers' first photos
// (ORL 1-5; Yale normal, noglasses, happy, glasses, sad and leftlight), video
// 2 their others (ORL 6-10; Yale centerlight, rightlight, sleepy, surprised,
// wink); the known people show their held-out photos in both. On top of the
// gain of every frame, one appearance in three is darkened towards one side.
//
// Usage: make_appearance_video [DATA_DIR OUT_DIR [SEED [yale | strangers 1|2]]]
//   Writes OUT_DIR/train.txt (lorvex's training list; crops in OUT_DIR/train/),
//   OUT_DIR/appearances.avi (Motion JPEG, 640 x 480, 10 frames a second) and
//   OUT_DIR/truth.txt: per drawn face "FRAME APPEARANCE NAME X Y W H", the photo's
//   place in the frame; strangers' names start with "stranger-". SEED (default 17)
//   draws the order, lengths, drifts and light.
#include <algorithm>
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

#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/last_resort.hpp"
#include "testing/canvas_face_crop.hpp"

namespace fs = std::filesystem;

struct Person {
  std::string name;
  double scale;                   // photo scale in the video (and for the training crops)
  std::vector<cv::Mat> training;  // 8-bit BGR photos
  std::vector<cv::Mat> shown;     // the held-out photos the video shows
};

cv::Mat readPhoto(const fs::path& file) {
  cv::Mat photo = cv::imread(file.string(), cv::IMREAD_COLOR);
  if (photo.empty()) std::printf("Warning: cannot read %s\n", file.string().c_str());
  return photo;
}

Person orlPerson(const fs::path& dataDir, int subject, bool known) {
  Person p{known ? "s" + std::to_string(subject) : "stranger-s" + std::to_string(subject), 2.0, {}, {}};
  for (int image = 1; image <= 10; image++) {
    cv::Mat photo = readPhoto(dataDir / "att_faces" / ("s" + std::to_string(subject)) / (std::to_string(image) + ".pgm"));
    if (photo.empty()) continue;
    (known && image <= 5 ? p.training : p.shown).push_back(photo);
  }
  return p;
}

Person yalePerson(const fs::path& dataDir, int subject, bool known) {
  char id[16];
  std::snprintf(id, sizeof id, "subject%02d", subject);
  Person p{known ? std::string("yale") + (id + 7) : std::string("stranger-yale") + (id + 7), 0.9, {}, {}};
  const std::vector<std::string> trainedOn = {"normal", "noglasses", "happy", "centerlight", "sleepy"};
  for (const char* look : {"normal", "noglasses", "happy", "centerlight", "sleepy", "glasses", "leftlight",
                           "rightlight", "sad", "surprised", "wink"}) {
    cv::Mat photo = readPhoto(dataDir / "yalefaces" / (std::string(id) + "." + look + ".png"));
    if (photo.empty()) continue;
    bool training = known && std::find(trainedOn.begin(), trainedOn.end(), look) != trainedOn.end();
    (training ? p.training : p.shown).push_back(photo);
  }
  return p;
}

struct Scheduled {
  int person;
  int lane;  // -1 the middle, 0 top, 1 bottom
  int first, length;
};

// Appearances lane by lane: 3 to 5 empty frames between two of one lane.
std::vector<Scheduled> schedule(int people, std::mt19937& random) {
  std::vector<int> firstRound(people), secondRound(people);
  for (int i = 0; i < people; i++) firstRound[i] = secondRound[i] = i;
  std::shuffle(firstRound.begin(), firstRound.end(), random);
  std::shuffle(secondRound.begin(), secondRound.end(), random);
  std::vector<Scheduled> all;
  int frame = 0;
  for (int person : firstRound) {
    int length = 8 + static_cast<int>(random() % 7);
    all.push_back({person, -1, frame, length});
    frame += length + 3 + static_cast<int>(random() % 3);
  }
  int laneFrame[2] = {frame, frame + 5};
  for (size_t k = 0; k < secondRound.size(); k++) {
    int lane = static_cast<int>(k % 2);
    int length = 8 + static_cast<int>(random() % 7);
    all.push_back({secondRound[k], lane, laneFrame[lane], length});
    laneFrame[lane] += length + 3 + static_cast<int>(random() % 3);
  }
  return all;
}

// The twelve people of the two strangers videos; `video` 1 or 2 picks which
// photos the strangers show.
std::vector<Person> strangerVideoPeople(const fs::path& dataDir, int video) {
  std::vector<Person> people;
  for (int s : {1, 2}) people.push_back(orlPerson(dataDir, s, true));
  for (int s : {4, 5}) people.push_back(yalePerson(dataDir, s, true));
  for (int s : {30, 31, 32, 33}) {
    Person p = orlPerson(dataDir, s, false);
    std::vector<cv::Mat> half(p.shown.begin() + (video == 1 ? 0 : 5), p.shown.begin() + (video == 1 ? 5 : 10));
    p.shown = half;
    people.push_back(p);
  }
  const std::vector<std::string> first = {"normal", "noglasses", "happy", "glasses", "sad", "leftlight"};
  const std::vector<std::string> second = {"centerlight", "rightlight", "sleepy", "surprised", "wink"};
  for (int s : {1, 2, 3, 6}) {
    char id[16];
    std::snprintf(id, sizeof id, "subject%02d", s);
    Person p{std::string("stranger-yale") + (id + 7), 0.9, {}, {}};
    for (const std::string& look : video == 1 ? first : second) {
      cv::Mat photo = readPhoto(dataDir / "yalefaces" / (std::string(id) + "." + look + ".png"));
      if (!photo.empty()) p.shown.push_back(photo);
    }
    people.push_back(p);
  }
  return people;
}

// `rounds` appearances of every person, in two lanes at once: each round in
// its own shuffled order, the lanes taking the next person in turn (passing
// over one the other lane shows then), 3 to 5 empty frames between two
// appearances of one lane.
std::vector<Scheduled> twoLanes(int people, int rounds, std::mt19937& random) {
  std::vector<int> order;
  for (int r = 0; r < rounds; r++) {
    std::vector<int> round(people);
    for (int i = 0; i < people; i++) round[i] = i;
    std::shuffle(round.begin(), round.end(), random);
    order.insert(order.end(), round.begin(), round.end());
  }
  std::vector<Scheduled> all;
  int laneFrame[2] = {0, 4};
  for (size_t k = 0; !order.empty(); k++) {
    const int lane = static_cast<int>(k % 2);
    const int length = 8 + static_cast<int>(random() % 7);
    const int first = laneFrame[lane];
    auto shownBeside = [&](int person) {
      return std::any_of(all.begin(), all.end(), [&](const Scheduled& a) {
        return a.person == person && a.first < first + length + 2 && first < a.first + a.length + 2;
      });
    };
    size_t pick = 0;
    while (pick + 1 < order.size() && shownBeside(order[pick])) pick++;
    all.push_back({order[pick], lane, first, length});
    order.erase(order.begin() + static_cast<long>(pick));
    laneFrame[lane] += length + 3 + static_cast<int>(random() % 3);
  }
  return all;
}

// The photo darkened towards one side: the gain falls from 1 to 0.35 across it.
cv::Mat sideShaded(const cv::Mat& bgr, bool left) {
  cv::Mat out = bgr.clone();
  for (int x = 0; x < out.cols; x++) {
    const double t = static_cast<double>(left ? x : out.cols - 1 - x) / std::max(1, out.cols - 1);
    out.col(x).convertTo(out.col(x), -1, 0.35 + 0.65 * t, 0);
  }
  return out;
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) args = {LORVEX_SHARED_DATA_DIR, std::string(LORVEX_BUILD_DIR) + "/eval/appearances"};
  unsigned seed = 17;
  if (args.size() >= 3) seed = static_cast<unsigned>(std::stoul(args[2]));
  const bool yaleOnly = args.size() == 4 && args[3] == "yale";
  const int strangersVideo = args.size() == 5 && args[3] == "strangers" && (args[4] == "1" || args[4] == "2")
                                 ? std::stoi(args[4])
                                 : 0;
  if (args.size() < 2 || args.size() > 5 || (args.size() == 4 && !yaleOnly) || (args.size() == 5 && !strangersVideo)) {
    std::printf("Usage: make_appearance_video [DATA_DIR OUT_DIR [SEED [yale | strangers 1|2]]]\n");
    return 2;
  }
  fs::path dataDir = args[0], outDir = fs::absolute(args[1]);
  std::vector<Person> people;
  if (strangersVideo) {
    people = strangerVideoPeople(dataDir, strangersVideo);
  } else if (yaleOnly) {
    for (int s = 4; s <= 11; s++) people.push_back(yalePerson(dataDir, s, true));
    for (int s : {1, 2, 3}) people.push_back(yalePerson(dataDir, s, false));
  } else {
    for (int s : {1, 2, 3, 4, 5, 6}) people.push_back(orlPerson(dataDir, s, true));
    for (int s : {4, 5}) people.push_back(yalePerson(dataDir, s, true));
    people.push_back(orlPerson(dataDir, 30, false));
    for (int s : {1, 2}) people.push_back(yalePerson(dataDir, s, false));
  }
  for (const Person& p : people) {
    if (p.shown.empty()) {
      std::printf("Error: no photos of %s in %s\n", p.name.c_str(), dataDir.string().c_str());
      return 1;
    }
  }
  cv::CascadeClassifier cascade;
  std::string cascadeFile = cascadePath("haarcascade_frontalface_alt.xml");
  if (!loadCascade(cascade, cascadeFile)) {
    std::printf("Error: cannot load %s\n", cascadeFile.c_str());
    return 1;
  }
  fs::create_directories(outDir / "train");
  std::ofstream list(outDir / "train.txt");
  for (const Person& p : people) {
    for (size_t k = 0; k < p.training.size(); k++) {
      cv::Mat crop = canvasFaceCrop(p.training[k], p.scale, cascade, true);
      if (crop.empty()) continue;
      fs::path file = outDir / "train" / (p.name + "_" + std::to_string(k + 1) + ".png");
      cv::imwrite(file.string(), crop);
      list << p.name << " " << file.string() << "\n";
    }
  }
  std::mt19937 random(seed);
  std::vector<Scheduled> appearances =
      strangersVideo ? twoLanes(static_cast<int>(people.size()), 3, random) : schedule(static_cast<int>(people.size()), random);
  std::vector<int> shadedSide(appearances.size(), 0);  // 0 none, 1 darker to the left, 2 to the right
  for (size_t i = 0; strangersVideo && i < appearances.size(); i++) {
    if (random() % 3 == 0) shadedSide[i] = 1 + static_cast<int>(random() % 2);
  }
  int frames = 0;
  for (const Scheduled& a : appearances) frames = std::max(frames, a.first + a.length);
  std::string videoFile = (outDir / "appearances.avi").string();
  cv::VideoWriter writer(videoFile, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(640, 480));
  if (!writer.isOpened()) {
    std::printf("Error: cannot write %s\n", videoFile.c_str());
    return 1;
  }
  // Each appearance's drift: from one side towards the other, 12 to 24 px a frame.
  std::vector<double> startX(appearances.size()), speed(appearances.size());
  for (size_t i = 0; i < appearances.size(); i++) {
    bool rightwards = random() % 2 == 0;
    double s = 12 + random() % 13;
    startX[i] = rightwards ? 10 + random() % 60 : 450 - random() % 60;
    speed[i] = rightwards ? s : -s;
  }
  std::ofstream truth(outDir / "truth.txt");
  std::uniform_real_distribution<double> light(0.55, 1.35);
  for (int f = 0; f < frames; f++) {
    cv::Mat frame = cv::Mat::zeros(480, 640, CV_8UC3);
    for (size_t i = 0; i < appearances.size(); i++) {
      const Scheduled& a = appearances[i];
      if (f < a.first || f >= a.first + a.length) continue;
      const Person& p = people[static_cast<size_t>(a.person)];
      cv::Mat scaled;
      cv::resize(p.shown[static_cast<size_t>(f - a.first) % p.shown.size()], scaled, cv::Size(), p.scale, p.scale,
                 cv::INTER_LINEAR);
      scaled.convertTo(scaled, -1, light(random), 0);
      if (shadedSide[i]) scaled = sideShaded(scaled, shadedSide[i] == 1);
      int x = std::clamp(static_cast<int>(startX[i] + speed[i] * (f - a.first)), 0, 640 - scaled.cols);
      int y = a.lane < 0 ? (480 - scaled.rows) / 2 : a.lane == 0 ? 0 : 480 - scaled.rows;
      cv::Rect where(x, y, scaled.cols, scaled.rows);
      scaled.copyTo(frame(where));
      truth << f << " " << i << " " << p.name << " " << x << " " << y << " " << where.width << " " << where.height
            << "\n";
    }
    writer.write(frame);
  }
  std::printf("%s: %d frames, %zu appearances of %zu people\n", videoFile.c_str(), frames, appearances.size(),
              people.size());
  return 0;
}

int main(int argc, char** argv) {
  return runWithLastResort("make_appearance_video", [&] { return run(argc, argv); });
}
