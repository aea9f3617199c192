// --resize: faces brought to 40 x 40 by pixel area instead of bicubically, in
// both cuts; the choice goes into a saved model and from there to every face
// the video gives; cubic, and no option, are the designed cut.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "recognizer/faces/face_cut.hpp"
#include "testing/demo_clips.hpp"
#include "testing/run_program.hpp"

namespace {

cv::Mat noisyPicture() {
  cv::Mat img(300, 400, CV_8UC3);
  cv::RNG(3).fill(img, cv::RNG::UNIFORM, 0, 256);
  return img;
}

bool same(const cv::Mat& a, const cv::Mat& b) { return a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0; }

ProgramRun lorvex(std::vector<std::string> args) {
  args.insert(args.begin(), LORVEX_BIN);
  args.push_back("--progress=false");
  return runProgram(args, LORVEX_BUILD_DIR, {}, 600);
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each face record's nearest distance, in order: it changes with the crop's pixels.
std::vector<std::string> nearestDistances(const std::string& jsonl) {
  std::vector<std::string> distances;
  for (size_t at = jsonl.find("\"nearestDistance\":"); at != std::string::npos;
       at = jsonl.find("\"nearestDistance\":", at + 1)) {
    distances.push_back(jsonl.substr(at, jsonl.find('}', at) - at));
  }
  return distances;
}

}  // namespace

TEST(FaceResize, EachCutBringsTheFaceDownWithItsInterpolation) {
  const std::vector<cv::Rect> faces = {{20, 30, 150, 150}, {200, 60, 97, 97}};
  for (FaceCut cut : {FaceCut::clean, FaceCut::marked}) {
    for (FaceResize resize : {FaceResize::cubic, FaceResize::area}) {
      cv::Mat picture = noisyPicture(), marked = noisyPicture();
      std::vector<cv::Mat> crops = cutFaces(picture, faces, cut, resize);
      // What the crop is cut from: the picture as it was, or with the circles drawn first.
      cv::Mat source = marked.clone();
      markAndCrop(marked, faces);
      if (cut == FaceCut::marked) source = marked;
      const int interpolation = resize == FaceResize::area ? cv::INTER_AREA : cv::INTER_CUBIC;
      ASSERT_EQ(crops.size(), faces.size());
      for (size_t i = 0; i < faces.size(); i++) {
        cv::Mat expected;
        cv::resize(source(faces[i]), expected, cv::Size(40, 40), 0, 0, interpolation);
        EXPECT_TRUE(same(crops[i], expected)) << faceCutName(cut) << " " << faceResizeName(resize) << " face " << i;
      }
      EXPECT_TRUE(same(picture, marked));  // the circles are on the picture either way
    }
  }
  // The default is the designed cubic cut.
  cv::Mat a = noisyPicture(), b = noisyPicture();
  EXPECT_TRUE(same(cutFaces(a, faces, FaceCut::clean)[0], cutFaces(b, faces, FaceCut::clean, FaceResize::cubic)[0]));
  FaceResize parsed = FaceResize::cubic;
  EXPECT_TRUE(parseFaceResize("area", parsed));
  EXPECT_EQ(parsed, FaceResize::area);
  EXPECT_FALSE(parseFaceResize("Area", parsed));
  EXPECT_EQ(parsed, FaceResize::area);
}

TEST(FaceResize, AModelKeepsItsResizeAndEveryVideoFaceIsCutSo) {
  const std::string dir = makeScratchDir("FaceResize.Model");
  ProgramRun cubic = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--format", "jsonl"});
  ProgramRun area = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--format", "jsonl", "--resize",
                            "area", "--save-model", dir + "/area.yml"});
  ASSERT_EQ(cubic.status, 0) << cubic.err;
  ASSERT_EQ(area.status, 0) << area.err;
  EXPECT_NE(fileText(dir + "/area.yml").find("resize: area"), std::string::npos);
  // The same faces, found on the same frames, but cut otherwise.
  ASSERT_EQ(nearestDistances(cubic.out).size(), nearestDistances(area.out).size());
  EXPECT_NE(nearestDistances(cubic.out), nearestDistances(area.out));
  ProgramRun loaded = lorvex({"--model", dir + "/area.yml", "--video", kDemoVideo, "--format", "jsonl"});
  EXPECT_EQ(nearestDistances(loaded.out), nearestDistances(area.out));
  ProgramRun designed = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, "--resize", "cubic"});
  EXPECT_EQ(designed.out, fileText(std::string(LORVEX_SOURCE_DIR) + "/tests/expected/lorvex-demo.out"));
}

TEST(FaceResize, UsageErrors) {
  struct Case { std::vector<std::string> args; std::string error; };
  const Case cases[] = {
      {{"--resize", "linear"}, "Error: --resize expects cubic or area, found \"linear\""},
      {{"--model", "m.yml", "--resize", "area"},
       "Error: --model and --resize cannot be used together (a model keeps the resize it was trained with)"},
  };
  for (const Case& c : cases) {
    ProgramRun run = lorvex(c.args);
    EXPECT_EQ(run.status, 2) << c.error;
    EXPECT_EQ(run.err.substr(0, c.error.size()), c.error) << run.err;
  }
}
