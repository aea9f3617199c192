// Who appears when, end to end on a drawn video whose appearances are known
// (testing/drawn_appearances.hpp): the tracks of the face records against the
// drawn people, a track's name overturning one wrong face, the appearance
// records, the summary and the timeline rows; the same records on any number
// of workers; the text lines named by track; and the errors of the options.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "recognizer/output/annotated_video.hpp"
#include "testing/demo_clips.hpp"
#include "testing/drawn_appearances.hpp"
#include "testing/picture_checks.hpp"
#include "testing/run_program.hpp"

namespace {

ProgramRun lorvex(std::vector<std::string> args) {
  args.insert(args.begin(), LORVEX_BIN);
  return runProgram(args, LORVEX_BUILD_DIR, {}, 600);
}

std::vector<nlohmann::json> records(const std::string& out) {
  std::vector<nlohmann::json> parsed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) parsed.push_back(nlohmann::json::parse(line));
  return parsed;
}

std::vector<nlohmann::json> ofType(const std::vector<nlohmann::json>& all, const std::string& type) {
  std::vector<nlohmann::json> some;
  for (const nlohmann::json& r : all) {
    if (r["type"] == type) some.push_back(r);
  }
  return some;
}

// Everything but the summary's wall time.
std::string withoutSeconds(const std::string& out) {
  std::string kept;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::ordered_json r = nlohmann::ordered_json::parse(line);
    r.erase("seconds");
    kept += r.dump() + "\n";
  }
  return kept;
}

// Each test writes the video into a folder of its own: the tests of one file
// run side by side as processes of their own.
class DrawnAppearances : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeScratchDir(std::string("DrawnAppearances.") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    video_ = writeDrawnAppearances(dir_);
    ASSERT_FALSE(video_.empty());
  }

  static ProgramRun tracked(std::vector<std::string> more) {
    std::vector<std::string> args = {"--training", kDemoTrainingList, "--video", video_, "--progress=false"};
    args.insert(args.end(), more.begin(), more.end());
    return lorvex(args);
  }

  static inline std::string dir_, video_;
};

}  // namespace

// Every drawn appearance is one track and every track one drawn appearance:
// the crossing people keep theirs, ada's missed frame stays within hers, and
// dora's return after five frames is a second appearance.
TEST_F(DrawnAppearances, FaceRecordsCarryOneTrackPerDrawnAppearance) {
  ProgramRun run = tracked({"--format", "jsonl", "--name-by", "track"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<int, std::set<std::string>> drawnOfTrack;
  std::map<std::string, std::set<int>> tracksOfDrawn;
  std::map<std::string, int> facesOfDrawn;
  for (const nlohmann::json& face : ofType(records(run.out), "face")) {
    const nlohmann::json& r = face["rect"];
    std::string drawn = drawnAppearanceAt(face["frame"], cv::Rect(r["x"], r["y"], r["width"], r["height"]));
    ASSERT_FALSE(drawn.empty()) << face.dump();
    drawnOfTrack[face["track"]].insert(drawn);
    tracksOfDrawn[drawn].insert(face["track"].get<int>());
    facesOfDrawn[drawn]++;
    // Named by track: every face of ada's appearance is ada, boris's frame included.
    if (drawn == "ada") {
      EXPECT_EQ(face["name"], "ada") << face.dump();
    }
    if (face["frame"] == kBorisInstead && drawn == "ada") {
      EXPECT_EQ(face["faceName"], "boris");
    }
  }
  EXPECT_EQ(drawnOfTrack.size(), 4u);
  for (const auto& [track, drawn] : drawnOfTrack) EXPECT_EQ(drawn.size(), 1u) << "track " << track;
  for (const auto& [drawn, tracks] : tracksOfDrawn) EXPECT_EQ(tracks.size(), 1u) << drawn;
  EXPECT_EQ(facesOfDrawn["ada"], kDrawnFrames - 1);
  EXPECT_EQ(facesOfDrawn["chen"], kDrawnFrames);
  EXPECT_EQ(facesOfDrawn["dora-1"], 8);
  EXPECT_EQ(facesOfDrawn["dora-2"], 8);
}

// The appearance records and the timeline rows against the drawn truth; the
// summary's appearances and time on screen.
TEST_F(DrawnAppearances, AppearanceRecordsSummaryAndTimelineMatchTheDrawing) {
  std::string timeline = dir_ + "/timeline.csv";
  ProgramRun run = tracked({"--format", "jsonl", "--name-by", "track", "--timeline", timeline});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<nlohmann::json> all = records(run.out);
  std::vector<nlohmann::json> appearances = ofType(all, "appearance");
  ASSERT_EQ(appearances.size(), 4u);
  struct Expected {
    std::string name;
    int first, last, faces;
  };
  std::map<std::string, Expected> byStart;  // name + first frame
  for (const nlohmann::json& a : appearances) {
    std::string key = a["name"].get<std::string>() + "@" + std::to_string(a["firstFrame"].get<int>());
    byStart[key] = {a["name"], a["firstFrame"], a["lastFrame"], a["faces"]};
    EXPECT_DOUBLE_EQ(a["start"].get<double>(), 100.0 * a["firstFrame"].get<int>());
    EXPECT_DOUBLE_EQ(a["end"].get<double>(), 100.0 * a["lastFrame"].get<int>());
    if (a["name"] == "ada") {
      EXPECT_EQ(a["votes"], (nlohmann::json{{"ada", 28}, {"boris", 1}}));
    }
  }
  EXPECT_EQ(byStart["ada@0"].last, kDrawnFrames - 1);
  EXPECT_EQ(byStart["ada@0"].faces, kDrawnFrames - 1);
  EXPECT_EQ(byStart["chen@0"].faces, kDrawnFrames);
  EXPECT_EQ(byStart["dora@0"].last, 7);
  EXPECT_EQ(byStart["dora@13"].last, 20);
  // Each appearance's record follows the face records of its last frame.
  int lastFaceFrame = -1;
  for (const nlohmann::json& r : all) {
    if (r["type"] == "face") lastFaceFrame = r["frame"];
    if (r["type"] == "appearance") {
      EXPECT_GE(lastFaceFrame, r["lastFrame"].get<int>());
    }
  }
  const nlohmann::json& summary = all.back();
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["appearances"], (nlohmann::json{{"ada", 1}, {"chen", 1}, {"dora", 2}}));
  EXPECT_EQ(summary["onScreenMs"], (nlohmann::json{{"ada", 2900.0}, {"chen", 2900.0}, {"dora", 1400.0}}));
  EXPECT_FALSE(summary["names"].contains("boris"));  // the track's name replaced the face's
  // Sorted by start; one row per appearance.
  std::string rows = readAll(timeline);
  EXPECT_EQ(rows.substr(0, rows.find('\n')), "name,start_ms,end_ms,duration_ms,faces,score");
  std::multiset<std::string> rowSet;
  double lastStart = -1;
  std::istringstream lines(rows.substr(rows.find('\n') + 1));
  for (std::string line; std::getline(lines, line);) {
    rowSet.insert(line);
    double start = std::stod(line.substr(line.find(',') + 1));
    EXPECT_GE(start, lastStart) << rows;
    lastStart = start;
  }
  EXPECT_EQ(rowSet, (std::multiset<std::string>{"ada,0,2900,2900,29,", "chen,0,2900,2900,30,", "dora,0,700,700,8,",
                                                 "dora,1300,2000,700,8,"}));
}

// Named by face, the wrong frame keeps its own name and there is no faceName;
// the appearance takes the most frequent name of its faces.
TEST_F(DrawnAppearances, NamedByFaceTheWrongFrameStaysWrong) {
  ProgramRun run = tracked({"--format", "jsonl", "--tracks"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<nlohmann::json> all = records(run.out);
  int borisFaces = 0;
  for (const nlohmann::json& face : ofType(all, "face")) {
    EXPECT_FALSE(face.contains("faceName"));
    borisFaces += face["name"] == "boris";
  }
  EXPECT_EQ(borisFaces, 1);
  EXPECT_EQ(all.back()["appearances"], (nlohmann::json{{"ada", 1}, {"chen", 1}, {"dora", 2}}));
}

// With a stranger rule the track's score is the lower quartile of its faces'
// own scores for the track's person (each face named as the track is): known
// people seen face by face keep their names by track, and the score a track
// carries is one of its faces' scores.
TEST_F(DrawnAppearances, AStrangerRuleJudgesATrackByItsFacesOwnScores) {
  for (const char* reject : {"auto", "0.9"}) {
    SCOPED_TRACE(reject);
    ProgramRun run = tracked({"--format", "jsonl", "--name-by", "track", "--reject", reject});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> all = records(run.out);
    std::map<int, std::map<std::string, int>> ownNames;
    std::map<int, std::vector<double>> ownScores;
    for (const nlohmann::json& face : ofType(all, "face")) {
      ownNames[face["track"]][face["faceName"]]++;
      if (face["faceName"] != "none") ownScores[face["track"]].push_back(face["score"].get<double>());
    }
    std::vector<nlohmann::json> appearances = ofType(all, "appearance");
    ASSERT_EQ(appearances.size(), 4u);
    for (const nlohmann::json& a : appearances) {
      const int track = a["track"];
      SCOPED_TRACE("track " + std::to_string(track));
      std::string most = "none";
      int count = 0;
      for (const auto& [name, n] : ownNames[track]) {
        if (n > count) most = name, count = n;
      }
      ASSERT_NE(most, "none") << "the drawn people are known and their faces named";
      EXPECT_EQ(a["name"], most);
      ASSERT_TRUE(a["score"].is_number());
      std::vector<double> scores = ownScores[track];
      std::sort(scores.begin(), scores.end());
      ASSERT_FALSE(scores.empty());
      EXPECT_LE(a["score"].get<double>(), scores[scores.size() / 2]) << "at most the faces' median score";
      EXPECT_GE(a["score"].get<double>(), scores.front());
    }
  }
}

// The tracker runs on the ordered results: any worker count, the same records.
TEST_F(DrawnAppearances, AnyWorkerCountGivesTheSameTracks) {
  ProgramRun one = tracked({"--format", "jsonl", "--name-by", "track"});
  ProgramRun four = tracked({"--format", "jsonl", "--name-by", "track", "--threads", "4"});
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(four.status, 0);
  EXPECT_EQ(withoutSeconds(four.out), withoutSeconds(one.out));
}

// The designed text lines, named by track: the same lines as the plain run but
// for the one wrong face, which now carries its appearance's name.
TEST_F(DrawnAppearances, TextLinesNamedByTrackDifferOnlyAtTheWrongFace) {
  ProgramRun plain = tracked({});
  ProgramRun byTrack = tracked({"--name-by", "track"});
  ASSERT_EQ(byTrack.status, 0);
  std::string expected = plain.out;
  size_t boris = expected.find("Detected: boris\n");
  ASSERT_NE(boris, std::string::npos);
  expected.replace(boris, 15, "Detected: ada");
  EXPECT_EQ(byTrack.out, expected);
}

// With tracks the CSV rows gain the face's track: the same tracks as the
// records, one per drawn appearance, and the track's name on every row.
TEST_F(DrawnAppearances, CsvRowsCarryTheTrackOfTheirAppearance) {
  ProgramRun csv = tracked({"--format", "csv", "--name-by", "track"});
  ProgramRun jsonl = tracked({"--format", "jsonl", "--name-by", "track"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_EQ(jsonl.status, 0) << jsonl.err;
  std::istringstream lines(csv.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "frame,timeMs,x,y,width,height,name,score,track");
  std::vector<nlohmann::json> faces = ofType(records(jsonl.out), "face");
  std::map<int, std::set<std::string>> drawnOfTrack;
  size_t row = 0;
  for (; std::getline(lines, line); row++) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    ASSERT_EQ(fields.size(), 9u) << line;
    ASSERT_LT(row, faces.size());
    const nlohmann::json& face = faces[row];
    EXPECT_EQ(std::stoi(fields[0]), face["frame"].get<int>()) << line;
    EXPECT_EQ(fields[6], face["name"].get<std::string>()) << line;
    EXPECT_EQ(fields[7], face["score"].is_null() ? "" : face["score"].dump()) << line;
    EXPECT_EQ(std::stoi(fields[8]), face["track"].get<int>()) << line;
    cv::Rect rect(std::stoi(fields[2]), std::stoi(fields[3]), std::stoi(fields[4]), std::stoi(fields[5]));
    std::string drawn = drawnAppearanceAt(std::stoi(fields[0]), rect);
    drawnOfTrack[std::stoi(fields[8])].insert(drawn);
    if (drawn == "ada") {
      EXPECT_EQ(fields[6], "ada") << line;
    }
  }
  EXPECT_EQ(row, faces.size());
  EXPECT_EQ(drawnOfTrack.size(), 4u);
  for (const auto& [track, drawn] : drawnOfTrack) EXPECT_EQ(drawn.size(), 1u) << "track " << track;
}

// A name a spreadsheet would run as a formula starts with an apostrophe in the
// CSV rows and the timeline, and stays exact in the JSON records.
TEST_F(DrawnAppearances, NamesASpreadsheetWouldRunAreGuardedInCsvAndExactInJsonl) {
  const std::map<std::string, std::string> renamed = {
      {"ada", "=1+2"}, {"boris", "@SUM(A1)"}, {"chen", "-chen"}, {"dora", "+dora"}, {"emil", "'=emil"}};
  std::ifstream demo(kDemoTrainingList);
  std::string list;
  for (std::string label, path; demo >> label >> path;) list += renamed.at(label) + " " + path + "\n";
  writeTextFile(dir_ + "/formulas.txt", list);
  const std::vector<std::string> common = {"--training", dir_ + "/formulas.txt", "--video", video_, "--name-by",
                                           "track", "--progress=false"};
  std::vector<std::string> csvArgs = common, jsonlArgs = common;
  csvArgs.insert(csvArgs.end(), {"--format", "csv", "--timeline", dir_ + "/timeline.csv"});
  jsonlArgs.insert(jsonlArgs.end(), {"--format", "jsonl"});
  ProgramRun csv = lorvex(csvArgs), jsonl = lorvex(jsonlArgs);
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_EQ(jsonl.status, 0) << jsonl.err;
  std::set<std::string> written, exact, timeline;
  std::istringstream rows(csv.out), timelineRows(readAll(dir_ + "/timeline.csv"));
  std::string row;
  for (std::getline(rows, row); std::getline(rows, row);) {
    std::vector<std::string> fields;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    ASSERT_EQ(fields.size(), 9u) << row;
    written.insert(fields[6]);
  }
  for (std::getline(timelineRows, row); std::getline(timelineRows, row);) timeline.insert(row.substr(0, row.find(',')));
  for (const nlohmann::json& face : ofType(records(jsonl.out), "face")) exact.insert(face["name"].get<std::string>());
  ASSERT_TRUE(exact.count("=1+2") && exact.count("-chen")) << jsonl.out;
  std::set<std::string> guarded;
  for (const std::string& name : exact) guarded.insert(name == "none" ? name : "'" + name);
  EXPECT_EQ(written, guarded);
  EXPECT_EQ(timeline, guarded);
}

// With tracks, every label of the annotated frames lies on its person's paper,
// where the labels of the run's faces are placed: ada's, boris's frame within
// her appearance included, is hers throughout; the frame's time is in the corner.
TEST_F(DrawnAppearances, AnnotatedLabelsTakeTheirPersonsColourForTheWholeVideo) {
  std::string frames = dir_ + "/frames/";
  ProgramRun run = tracked({"--format", "jsonl", "--name-by", "track", "--annotate", frames});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> demoPeople = {"ada", "boris", "chen", "dora", "emil"};
  std::map<int, std::vector<FaceResult>> facesOfFrame;
  for (const nlohmann::json& r : ofType(records(run.out), "face")) {
    FaceResult face;
    face.frameIndex = r["frame"];
    face.timeMs = r["timeMs"];
    face.rect = cv::Rect(r["rect"]["x"], r["rect"]["y"], r["rect"]["width"], r["rect"]["height"]);
    face.name = r["name"];
    facesOfFrame[face.frameIndex].push_back(face);
  }
  ASSERT_EQ(facesOfFrame.size(), static_cast<size_t>(kDrawnFrames));
  int adaLabels = 0;
  for (const auto& [index, faces] : facesOfFrame) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", index);
    cv::Mat frame = cv::imread(frames + name);
    ASSERT_FALSE(frame.empty()) << name;
    cv::Mat time = frameTimeLabel(faces[0].timeMs, frame.size());
    EXPECT_TRUE(holds(frame, cv::Rect(0, 0, time.cols, time.rows), time)) << name;
    std::vector<PlacedLabel> labels = placeFaceLabels(faces, frame.size(), personPapers(faces, demoPeople),
                                                      {cv::Rect(0, 0, time.cols, time.rows)});
    for (size_t i = 0; i < faces.size(); i++) {
      cv::Rect box = labels[i].box() & cv::Rect(0, 0, frame.cols, frame.rows);
      EXPECT_EQ(cv::norm(frame(box), labels[i].patch(box - labels[i].at), cv::NORM_INF), 0)
          << name << " " << faces[i].name;
      adaLabels += faces[i].name == "ada";
    }
  }
  EXPECT_EQ(adaLabels, kDrawnFrames - 1);
}

// On the descriptor route a track is named from its faces' pooled distances:
// ada's appearance keeps her name over boris's face, which alone is not hers, and with
// --reject auto every appearance carries the one pooled score it was judged by.
TEST_F(DrawnAppearances, DescriptorRouteNamesEachTrackFromItsPooledDistances) {
  ProgramRun run = tracked({"--format", "jsonl", "--name-by", "track", "--features", "lbp-hog", "--reject", "auto"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<nlohmann::json> all = records(run.out);
  for (const nlohmann::json& face : ofType(all, "face")) {
    const nlohmann::json& r = face["rect"];
    std::string drawn = drawnAppearanceAt(face["frame"], cv::Rect(r["x"], r["y"], r["width"], r["height"]));
    if (drawn == "ada") {
      EXPECT_EQ(face["name"], "ada") << face.dump();
    }
    if (drawn == "ada" && face["frame"] == kBorisInstead) {
      EXPECT_NE(face["faceName"], "ada") << face.dump();
    }
  }
  std::vector<nlohmann::json> appearances = ofType(all, "appearance");
  ASSERT_EQ(appearances.size(), 4u);
  for (const nlohmann::json& a : appearances) {
    EXPECT_NE(a["name"], "none") << a.dump();
    ASSERT_TRUE(a["score"].is_number()) << a.dump();
    EXPECT_LT(a["score"].get<double>(), 1.0);
  }
}

// With --min-track-faces 9, dora's two appearances (8 faces each) are none:
// her faces keep their own answers and tracks, and only ada's and chen's
// appearances reach the records, the summary, the timeline and the report;
// everything else is as without the option.
TEST_F(DrawnAppearances, TracksOfTooFewFacesAreNoAppearances) {
  auto run = [](const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> args = {"--format", "jsonl", "--name-by", "track", "--timeline", dir_ + "/" + name + ".csv",
                                     "--report", dir_ + "/" + name + ".html"};
    args.insert(args.end(), more.begin(), more.end());
    ProgramRun ran = tracked(args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    return records(withoutSeconds(ran.out));
  };
  std::vector<nlohmann::json> all = run("all", {}), kept = run("kept", {"--min-track-faces", "9"});
  std::set<int> doraTracks;
  std::vector<nlohmann::json> appearances;
  for (const nlohmann::json& a : ofType(all, "appearance")) {
    if (a["faces"] == 8) doraTracks.insert(a["track"].get<int>());
    else appearances.push_back(a);
  }
  ASSERT_EQ(doraTracks.size(), 2u);
  EXPECT_EQ(ofType(kept, "appearance"), appearances);
  std::vector<nlohmann::json> faces = ofType(all, "face"), keptFaces = ofType(kept, "face");
  ASSERT_EQ(keptFaces.size(), faces.size());
  for (size_t i = 0; i < faces.size(); i++) {
    nlohmann::json expected = faces[i];
    if (doraTracks.count(expected["track"])) {
      expected["name"] = expected["faceName"];
      expected.erase("faceName");
    }
    EXPECT_EQ(keptFaces[i], expected);
  }
  nlohmann::json summary = ofType(kept, "summary").at(0);
  long long counted = 0;
  for (const auto& item : summary["appearances"].items()) counted += item.value().get<long long>();
  EXPECT_EQ(counted, 2);
  std::string timeline = readAll(dir_ + "/all.csv"), keptTimeline = readAll(dir_ + "/kept.csv");
  EXPECT_EQ(std::count(keptTimeline.begin(), keptTimeline.end(), '\n'), 3) << keptTimeline;  // header and 2 rows
  std::istringstream rows(keptTimeline);
  for (std::string row; std::getline(rows, row);) EXPECT_NE(timeline.find(row + "\n"), std::string::npos) << row;
  std::string report = readAll(dir_ + "/kept.html");
  std::size_t bars = 0;
  for (std::size_t at = 0; (at = report.find("data-track=", at)) != std::string::npos; at++) bars++;
  EXPECT_EQ(bars, 2u);
}

TEST(LorvexTrackOptions, BadValuesAreUsageErrorsAndTakenNamesStopTheRun) {
  const char* bad[][2] = {{"--track-iou", "0"}, {"--track-iou", "1.5"}, {"--track-iou", "x"},
                          {"--track-gap", "-1"}, {"--track-gap", "2.5"}, {"--name-by", "frame"},
                          {"--sheet-by", "row"},   {"--min-track-faces", "0"}, {"--min-track-faces", "x"},
                          {"--sheet-by", "appearance"}};  // the last without --sheet
  for (const auto& option : bad) {
    ProgramRun run = lorvex({option[0], option[1]});
    EXPECT_EQ(run.status, 2) << option[0] << " " << option[1];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(option[0]), std::string::npos) << run.err;
  }
  std::string dir = makeScratchDir("LorvexTrackOptions");
  writeTextFile(dir + "/taken", "keep");
  for (const char* option : {"--timeline", "--report"}) {
    ProgramRun run = lorvex({"--training", kDemoTrainingList, "--video", kDemoVideo, option, dir + "/taken"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: " + dir + "/taken exists already; give --force to replace it, or another name\n");
  }
  EXPECT_EQ(readAll(dir + "/taken"), "keep");
}
