// The pictures that follow appearances: the contact sheet by appearance, fed
// the faces of the drawn video's truth (testing/drawn_appearances.hpp) through
// the appearance stage, the label colour of each person, and the frames that
// wait for their names.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "common/detectors/haar/haar.hpp"
#include "recognizer/output/picture_output.hpp"
#include "recognizer/video/frame_search.hpp"
#include "testing/demo_clips.hpp"
#include "testing/drawn_appearances.hpp"
#include "testing/expected_faces.hpp"
#include "testing/named_faces.hpp"
#include "testing/run_program.hpp"

namespace {

const std::vector<std::string> kAppearances = {"dora-1", "ada", "chen", "dora-2"};

int appearanceIndex(const std::string& appearance) {
  for (size_t i = 0; i < kAppearances.size(); i++) {
    if (kAppearances[i] == appearance) return static_cast<int>(i);
  }
  return -1;
}

// A crop's colour tells its appearance and frame.
cv::Scalar cropColour(int appearance, int frame) { return cv::Scalar(10 + 4 * frame, 40 + 50 * appearance, 250); }

// The drawn video's faces as the search would give them, each named as drawn.
std::vector<SearchedFrame> drawnFrames() {
  std::vector<SearchedFrame> frames;
  for (int f = 0; f < kDrawnFrames; f++) {
    SearchedFrame frame;
    frame.stamp = {f, 100.0 * f};
    for (const DrawnPerson& p : drawnAppearancesAt(f)) {
      FaceResult face;
      face.frameIndex = f;
      face.timeMs = 100.0 * f;
      face.rect = cv::Rect(cvRound(p.centre.x) - 50, cvRound(p.centre.y) - 50, 100, 100);
      face.name = p.drawn;
      face.crop = cv::Mat(kCropSize, kCropSize, CV_8UC3, cropColour(appearanceIndex(p.appearance), f));
      frame.faces.push_back(face);
    }
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace

// One row per drawn appearance in the order they started: dora twice, each of
// her rows with its own span; ada's row keeps her name over boris's one face;
// every crop shown is of the row's own appearance, its first and last face
// among them.
TEST(AppearanceSheet, OneRowPerAppearanceMatchesTheDrawing) {
  std::string dir = makeScratchDir("AppearanceSheet");
  auto sheet = std::make_shared<ContactSheet>(kSheetCropsPerPerson, SheetRows::byAppearance);
  // Named by face: the stage names nothing itself.
  FrameConsumer stage = followAppearances({TrackSettings(), false}, routeThatNamesNothing(),
                                          {appearanceSheet(sheet, dir + "/s.png", false)});
  for (const SearchedFrame& frame : drawnFrames()) ASSERT_EQ(stage.take(frame), "");
  ASSERT_EQ(stage.finish(), "");

  struct Expected {
    std::string name;
    long long count;
    std::string span;
    int first, last;
  };
  const std::vector<Expected> expected = {{"dora", 8, "0:00.0 - 0:00.7", 0, 7},
                                          {"ada", kDrawnFrames - 1, "0:00.0 - 0:02.9", 0, kDrawnFrames - 1},
                                          {"chen", kDrawnFrames, "0:00.0 - 0:02.9", 0, kDrawnFrames - 1},
                                          {"dora", 8, "0:01.3 - 0:02.0", 13, 20}};
  std::vector<SheetRow> rows = sheet->rows();
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t r = 0; r < rows.size(); r++) {
    EXPECT_EQ(rows[r].name, expected[r].name) << r;
    EXPECT_EQ(rows[r].count, expected[r].count) << r;
    EXPECT_EQ(rows[r].span, expected[r].span) << r;
    ASSERT_EQ(rows[r].shown.size(), static_cast<size_t>(kSheetCropsPerPerson)) << r;
    EXPECT_EQ(rows[r].shown.front().frameIndex, expected[r].first);
    EXPECT_EQ(rows[r].shown.back().frameIndex, expected[r].last);
    for (const FaceResult& face : rows[r].shown) {
      cv::Vec3b pixel = face.crop.at<cv::Vec3b>(0, 0);
      cv::Scalar want = cropColour(static_cast<int>(r), face.frameIndex);
      EXPECT_EQ(pixel, cv::Vec3b(want[0], want[1], want[2])) << "row " << r << " frame " << face.frameIndex;
    }
  }
  cv::Mat written = cv::imread(dir + "/s.png");
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.size(), sheet->render().size());
}

// A track the stage never ended (the sheet fed directly) still gets its row,
// under its latest face's name; by name, the same faces give one row a name.
TEST(AppearanceSheet, OpenTracksAreShownAndByNameRowsStayPerName) {
  ContactSheet byAppearance(kSheetCropsPerPerson, SheetRows::byAppearance);
  ContactSheet byName;
  for (const SearchedFrame& frame : drawnFrames()) {
    for (FaceResult face : frame.faces) {
      face.track = appearanceIndex(drawnAppearanceAt(face.frameIndex, face.rect)) + 1;
      byAppearance.add(face);
      byName.add(face);
    }
  }
  byAppearance.endAppearance(2, "ada");
  std::vector<std::string> names, spans;
  for (const SheetRow& row : byAppearance.rows()) names.push_back(row.name), spans.push_back(row.span);
  EXPECT_EQ(names, (std::vector<std::string>{"dora", "ada", "chen", "dora"}));
  EXPECT_EQ(spans[3], "0:01.3 - 0:02.0");
  names.clear();
  for (const SheetRow& row : byName.rows()) {
    names.push_back(row.name);
    EXPECT_EQ(row.span, "");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"dora", "ada", "chen", "boris"}));
}

// Each person's paper is theirs alone among many people, the same on every
// call; "none" and a name the model lacks are grey; the label's ink contrasts.
TEST(PersonPaper, EveryPersonHasAColourOfTheirOwn) {
  std::vector<std::string> labels;
  for (int i = 0; i < 40; i++) labels.push_back("p" + std::to_string(i));
  std::set<std::vector<int>> seen;
  for (const std::string& label : labels) {
    cv::Scalar paper = personPaper(label, labels);
    EXPECT_EQ(paper, personPaper(label, labels));
    EXPECT_TRUE(seen.insert({int(paper[0]), int(paper[1]), int(paper[2])}).second) << label;
    TextStyle style = faceLabelStyle(cv::Size(640, 480), paper);
    EXPECT_GT(cv::norm(style.ink - style.paper), 150) << label;
  }
  cv::Scalar grey = personPaper("none", labels);
  EXPECT_EQ(grey[0], grey[1]);
  EXPECT_EQ(grey[1], grey[2]);
  EXPECT_EQ(personPaper("stranger", labels), grey);
  EXPECT_EQ(seen.count({int(grey[0]), int(grey[1]), int(grey[2])}), 0u);
}

// Named by track, the frames that wait for their names reach the annotated
// output as they were searched, whether kept as they are or PNG-compressed
// (a picture budget of nothing), with the same final names.
TEST(AppearancePictures, WaitingFramesComeBackUnchangedKeptOrCompressed) {
  std::string dir = makeScratchDir("AppearancePictures");
  std::string video = writeDrawnAppearances(dir);
  ASSERT_FALSE(video.empty());
  TrainedRecognizer recognizer = recognizerOfList(kDemoTrainingList, Lighting::none);
  FaceCutting cutting;
  ASSERT_EQ(readyToName(recognizer, &cutting), "");
  cv::CascadeClassifier cascade;
  ASSERT_TRUE(loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml")));
  HaarDetector detector(cascade);
  NamerSettings naming;
  naming.evidence = true;
  std::unique_ptr<FaceNamer> namer = recognizer.route->namer(naming);
  std::vector<SearchedFrame> searched;
  cv::VideoCapture capture(video);
  for (cv::Mat frame; capture.read(frame);) {
    int index = static_cast<int>(searched.size());
    searched.push_back(searchFrame(detector, *namer, cutting, frame.clone(), FrameStamp{index, 100.0 * index}));
  }
  ASSERT_EQ(searched.size(), static_cast<size_t>(kDrawnFrames));
  auto handedOn = [&](long long rawBytes) {
    AppearanceSettings settings{TrackSettings(), true, true, rawBytes};
    std::vector<SearchedFrame> got;
    AppearanceConsumer keep{[&got](const SearchedFrame& f) {
                              got.push_back(f);
                              got.back().frame = f.frame.clone();
                              return std::string();
                            },
                            {}, {}};
    FrameConsumer stage = followAppearances(settings, *recognizer.route, {keep});
    for (const SearchedFrame& frame : searched) EXPECT_EQ(stage.take(frame), "");
    EXPECT_EQ(stage.finish(), "");
    return got;
  };
  std::vector<SearchedFrame> kept = handedOn(1LL << 40), compressed = handedOn(0);
  ASSERT_EQ(kept.size(), searched.size());
  ASSERT_EQ(compressed.size(), searched.size());
  for (size_t i = 0; i < searched.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kept[i].stamp.index, static_cast<int>(i));
    EXPECT_EQ(cv::norm(kept[i].frame, searched[i].frame, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(compressed[i].frame, searched[i].frame, cv::NORM_INF), 0);
    ASSERT_EQ(compressed[i].faces.size(), kept[i].faces.size());
    for (size_t f = 0; f < kept[i].faces.size(); f++) {
      EXPECT_EQ(compressed[i].faces[f].name, kept[i].faces[f].name);
      EXPECT_EQ(compressed[i].faces[f].track, kept[i].faces[f].track);
    }
  }
}
