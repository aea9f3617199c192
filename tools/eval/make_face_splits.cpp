// make_face_splits: crops the ORL and Yale faces as lorvex would and writes the
// training and test lists of the evaluation splits.
//
// Usage: make_face_splits [DATA_DIR OUT_DIR] [--no-marker] [--area]
//   DATA_DIR holds att_faces/ and yalefaces/ (default: the shared data directory
//   of the build); OUT_DIR defaults to <build>/eval. Writes OUT_DIR/crops/{orl,yale}/*.png
//   (40 x 40) and, each as train.txt + test.txt with absolute image paths:
//   orl/            images 1-5 of each person train, 6-10 test
//   orl-strangers/  people s1-s30 as orl; s31-s40 (images 6-10) appear in the test
//                   list only, as strangers
//   yale-loo/COND/  one Yale condition is the test list, the other ten train
//   yale-loio/NAME/ leave one image out: image NAME is the test list, all others
//                   train (the protocol of the published Fisherface figures)
//   yale-6-5/       the first six conditions in alphabetical order train
//                   (centerlight ... normal), the other five test
//   yale-light/     trained in frontal light, tested in side light: the nine
//                   conditions lit from the front train, leftlight and rightlight test
//   yale-strangers/G-COND/  a third of the people held out as strangers: G = 1, 2, 3
//                   the subjects 5G-4 .. 5G, who are in no training list; the other
//                   ten train on every condition but COND, and everyone's COND faces test
// subject04.sad is left out everywhere: it is a copy of subject04.normal.
// The crops carry the blue circle lorvex draws around the first face of a frame,
// so that the orl lists also train the lorvex that watches the known-people video
// (whose crops carry circles); train and test crops are made alike. --no-marker
// leaves the circle out (on ORL 5/5 it changes the vote's accuracy by nothing);
// --area brings every face to 40 x 40 with INTER_AREA, as lorvex --resize area.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "common/last_resort.hpp"
#include "common/single_thread.hpp"
#include "testing/canvas_face_crop.hpp"

namespace fs = std::filesystem;

struct Face {
  std::string label;
  std::string path;  // crop file, absolute
  int image = 0;     // ORL image number
  std::string condition;  // Yale condition
};

const std::vector<std::string> kYaleConditions = {"centerlight", "glasses",  "happy",  "leftlight",
                                                  "noglasses",   "normal",   "rightlight", "sad",
                                                  "sleepy",      "surprised", "wink"};

struct Cropper {
  cv::CascadeClassifier cascade;
  bool drawMarker = true;
  int interpolation = cv::INTER_CUBIC;  // --area: INTER_AREA, as lorvex --resize area cuts
  int missed = 0;

  // Writes the crop of `source` to `target`; false (and a line) when it fails.
  bool crop(const std::string& source, const std::string& target, double scale) {
    cv::Mat photo = cv::imread(source, cv::IMREAD_COLOR);
    if (photo.empty()) {
      std::printf("Warning: cannot read %s; left out\n", source.c_str());
      missed++;
      return false;
    }
    cv::Mat face = canvasFaceCrop(photo, scale, cascade, drawMarker, interpolation);
    if (face.empty() || !cv::imwrite(target, face)) {
      std::printf("Warning: no face found in %s; left out\n", source.c_str());
      missed++;
      return false;
    }
    return true;
  }
};

// ORL is small and dark-backed: placed at 2x, as in the known-people video.
std::vector<Face> cropOrl(Cropper& cropper, const fs::path& dataDir, const fs::path& cropDir) {
  std::vector<Face> faces;
  for (int person = 1; person <= 40; person++) {
    for (int image = 1; image <= 10; image++) {
      std::string label = "s" + std::to_string(person);
      fs::path source = dataDir / "att_faces" / label / (std::to_string(image) + ".pgm");
      fs::path target = cropDir / (label + "_" + std::to_string(image) + ".png");
      if (cropper.crop(source.string(), target.string(), 2.0)) faces.push_back({label, target.string(), image, ""});
    }
  }
  return faces;
}

// Yale faces are already large: placed at 1x (upscaling brings false detections).
std::vector<Face> cropYale(Cropper& cropper, const fs::path& dataDir, const fs::path& cropDir) {
  std::vector<Face> faces;
  for (int subject = 1; subject <= 15; subject++) {
    char label[16];
    std::snprintf(label, sizeof label, "subject%02d", subject);
    for (const std::string& condition : kYaleConditions) {
      if (std::string(label) == "subject04" && condition == "sad") continue;  // copy of .normal
      std::string name = std::string(label) + "." + condition;
      fs::path source = dataDir / "yalefaces" / (name + ".png");
      fs::path target = cropDir / (name + ".png");
      if (cropper.crop(source.string(), target.string(), 1.0)) faces.push_back({label, target.string(), 0, condition});
    }
  }
  return faces;
}

template <typename InTrain, typename InTest>
void writeSplit(const fs::path& dir, const std::vector<Face>& faces, InTrain inTrain, InTest inTest,
                bool report = true) {
  fs::create_directories(dir);
  std::ofstream train(dir / "train.txt"), test(dir / "test.txt");
  int trainCount = 0, testCount = 0;
  for (const Face& face : faces) {
    if (inTrain(face)) train << face.label << " " << face.path << "\n", trainCount++;
    if (inTest(face)) test << face.label << " " << face.path << "\n", testCount++;
  }
  if (report) std::printf("%s: %d training, %d test images\n", dir.string().c_str(), trainCount, testCount);
}

int personNumber(const Face& face) { return std::stoi(face.label.substr(1)); }

void writeOrlSplits(const fs::path& outDir, const std::vector<Face>& orl) {
  writeSplit(outDir / "orl", orl, [](const Face& f) { return f.image <= 5; },
             [](const Face& f) { return f.image > 5; });
  writeSplit(outDir / "orl-strangers", orl,
             [](const Face& f) { return f.image <= 5 && personNumber(f) <= 30; },
             [](const Face& f) { return f.image > 5; });
}

void writeYaleSplits(const fs::path& outDir, const std::vector<Face>& yale) {
  for (const std::string& held : kYaleConditions) {
    writeSplit(outDir / "yale-loo" / held, yale, [&](const Face& f) { return f.condition != held; },
               [&](const Face& f) { return f.condition == held; });
  }
  for (const Face& held : yale) {
    std::string name = fs::path(held.path).stem().string();
    writeSplit(outDir / "yale-loio" / name, yale, [&](const Face& f) { return f.path != held.path; },
               [&](const Face& f) { return f.path == held.path; }, false);
  }
  auto firstSix = [](const Face& f) { return f.condition <= std::string("normal"); };
  writeSplit(outDir / "yale-6-5", yale, firstSix, [&](const Face& f) { return !firstSix(f); });
  auto sideLit = [](const Face& f) { return f.condition == "leftlight" || f.condition == "rightlight"; };
  writeSplit(outDir / "yale-light", yale, [&](const Face& f) { return !sideLit(f); }, sideLit);
  for (int third = 1; third <= 3; third++) {
    auto stranger = [third](const Face& f) {
      const int subject = std::stoi(f.label.substr(std::string("subject").size()));
      return (subject - 1) / 5 + 1 == third;
    };
    for (const std::string& held : kYaleConditions) {
      writeSplit(outDir / "yale-strangers" / (std::to_string(third) + "-" + held), yale,
                 [&](const Face& f) { return !stranger(f) && f.condition != held; },
                 [&](const Face& f) { return f.condition == held; }, false);
    }
  }
  std::printf("%s: 33 splits, each third of the people held out with each condition\n",
              (outDir / "yale-strangers").string().c_str());
}

int run(int argc, char** argv) {
  useSingleThread();
  std::vector<std::string> args(argv + 1, argv + argc);
  Cropper cropper;
  while (!args.empty() && (args.back() == "--no-marker" || args.back() == "--area")) {
    if (args.back() == "--area") cropper.interpolation = cv::INTER_AREA;
    else cropper.drawMarker = false;
    args.pop_back();
  }
  if (args.empty()) args = {LORVEX_SHARED_DATA_DIR, std::string(LORVEX_BUILD_DIR) + "/eval"};
  if (args.size() != 2) {
    std::printf("Usage: make_face_splits [DATA_DIR OUT_DIR] [--no-marker] [--area]\n");
    return 2;
  }
  if (!cropper.cascade.load(cascadePath("haarcascade_frontalface_alt.xml"))) {
    std::printf("Error: cannot load haarcascade_frontalface_alt.xml\n");
    return 1;
  }
  fs::path dataDir = args[0], outDir = fs::absolute(args[1]);
  for (const char* set : {"att_faces", "yalefaces"}) {
    if (!fs::is_directory(dataDir / set)) {
      std::printf("Error: %s has no %s folder\n", dataDir.string().c_str(), set);
      return 1;
    }
  }
  fs::path orlCrops = outDir / "crops" / "orl", yaleCrops = outDir / "crops" / "yale";
  fs::create_directories(orlCrops);
  fs::create_directories(yaleCrops);
  std::vector<Face> orl = cropOrl(cropper, dataDir, orlCrops);
  std::vector<Face> yale = cropYale(cropper, dataDir, yaleCrops);
  if (orl.empty() || yale.empty()) {
    std::printf("Error: no faces cropped from %s (ORL %zu, Yale %zu)\n", dataDir.string().c_str(),
                orl.size(), yale.size());
    return 1;
  }
  std::printf("cropped %zu ORL and %zu Yale faces, %d left out\n", orl.size(), yale.size(), cropper.missed);
  writeOrlSplits(outDir, orl);
  writeYaleSplits(outDir, yale);
  std::printf("%s: %zu leave-one-image-out splits\n", (outDir / "yale-loio").string().c_str(), yale.size());
  return 0;
}

int main(int argc, char** argv) {
  return runWithLastResort("make_face_splits", [&] { return run(argc, argv); });
}
