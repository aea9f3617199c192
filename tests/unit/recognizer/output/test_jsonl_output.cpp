// The JSON records as the writer makes them, from faces given directly: each
// face's record carries that face's own values, labels that are not UTF-8 stay
// apart, and the summary counts every face once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "recognizer/output/jsonl_output.hpp"

namespace {

FaceResult face(int frame, cv::Rect rect, const std::string& name, int votes, double distance) {
  FaceResult f;
  f.frameIndex = frame;
  f.timeMs = frame * 40.0;
  f.rect = rect;
  f.name = name;
  f.votes = votes;
  f.nearestDistance = distance;
  return f;
}

// The lines the jsonl consumer writes for these frames, summary last.
std::vector<nlohmann::json> recordsOf(const std::vector<std::vector<FaceResult>>& frames) {
  std::FILE* out = std::tmpfile();
  FrameConsumer consumer = jsonLines(out, std::chrono::steady_clock::now());
  for (std::size_t i = 0; i < frames.size(); i++) {
    SearchedFrame searched;
    searched.stamp.index = static_cast<int>(i);
    searched.faces = frames[i];
    EXPECT_EQ(consumer.take(searched), "");
  }
  EXPECT_EQ(consumer.finish(), "");
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  std::vector<nlohmann::json> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    records.push_back(nlohmann::json::parse(line));
  }
  return records;
}

}  // namespace

// Labels are bytes: three labels that are not UTF-8 and one that is the valid
// form of a Latin-1 look-alike ("\xc3\xbf", y with diaeresis) are four labels.
TEST(JsonlRecords, LabelsThatAreNotUtf8StayDistinctAndEveryFaceIsCountedOnce) {
  const std::vector<std::string> labels = {"\xff", "\xfe", "\x80", "\xc3\xbf", "ada\xff" "bo"};
  const std::map<std::string, std::string> hexOf = {
      {"\xff", "ff"}, {"\xfe", "fe"}, {"\x80", "80"}, {"ada\xff" "bo", "616461ff626f"}};
  std::vector<std::vector<FaceResult>> frames(3);
  for (auto& frame : frames) {
    for (const std::string& label : labels) frame.push_back(face(0, {0, 0, 40, 40}, label, 4, 1.0));
  }
  std::vector<nlohmann::json> records = recordsOf(frames);
  ASSERT_EQ(records.size(), 3 * labels.size() + 1);
  for (std::size_t i = 0; i + 1 < records.size(); i++) {
    const std::string& label = labels[i % labels.size()];
    auto hex = hexOf.find(label);
    if (hex == hexOf.end()) {
      EXPECT_EQ(records[i]["name"], label);
      EXPECT_FALSE(records[i].contains("nameBytes"));
    } else {
      EXPECT_EQ(records[i]["nameBytes"], hex->second);
      EXPECT_NE(records[i]["name"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos);  // U+FFFD
    }
  }
  // Parsed, a repeated key keeps one count: the counts add up to every face
  // only when each label has a key of its own.
  const nlohmann::json& summary = records.back();
  EXPECT_EQ(summary["faces"], 15);
  EXPECT_EQ(summary["names"], nlohmann::json({{"\xc3\xbf", 3}}));
  EXPECT_EQ(summary["nameBytes"], nlohmann::json({{"ff", 3}, {"fe", 3}, {"80", 3}, {"616461ff626f", 3}}));
}

TEST(JsonlRecords, ValidNamesKeepTheirFormWithoutNameBytes) {
  std::vector<nlohmann::json> records = recordsOf({{face(0, {1, 2, 40, 40}, "Zo\xc3\xab", 2, 0.5),
                                                    face(0, {50, 2, 40, 40}, std::string("a\0b", 3), 1, 0.5)}});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["name"], "Zo\xc3\xab");
  EXPECT_EQ(records[1]["name"], std::string("a\0b", 3));
  EXPECT_FALSE(records[0].contains("nameBytes") || records[1].contains("nameBytes") ||
               records[2].contains("nameBytes"));
}

// Three faces of one frame, each with values of its own (and one of the
// unset ones of each kind): every record holds its own face's.
TEST(JsonlRecords, EachRecordOfAFrameCarriesItsOwnFacesValues) {
  FaceResult ada = face(7, {10, 20, 40, 44}, "ada", 4, 0.25);
  ada.score = 0.31;
  ada.threshold = 0.57;
  ada.runnerUp = "boris";
  ada.voted = "ada";
  FaceResult stranger = face(7, {200, 30, 52, 50}, "none", 3, 1.75);
  stranger.score = 0.92;
  stranger.threshold = 0.57;
  stranger.runnerUp = "dora";
  stranger.voted = "chen";
  FaceResult nobody = face(7, {400, 90, 61, 60}, "none", 2, 3.5);  // no rule, no runner-up, vote unknown
  std::vector<nlohmann::json> records = recordsOf({{}, {}, {}, {}, {}, {}, {}, {ada, stranger, nobody}});
  ASSERT_EQ(records.size(), 4u);
  struct Expected {
    cv::Rect rect;
    double distance;
    int votes;
    nlohmann::json score, threshold, runnerUp, voted;
  } expected[] = {
      {{10, 20, 40, 44}, 0.25, 4, 0.31, 0.57, "boris", nullptr},  // a named face carries no voted
      {{200, 30, 52, 50}, 1.75, 3, 0.92, 0.57, "dora", "chen"},
      {{400, 90, 61, 60}, 3.5, 2, nullptr, nullptr, nullptr, nullptr},
  };
  for (std::size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const nlohmann::json& r = records[i];
    const Expected& e = expected[i];
    EXPECT_EQ(r["frame"], 7);
    EXPECT_EQ(r["rect"], nlohmann::json({{"x", e.rect.x}, {"y", e.rect.y}, {"width", e.rect.width},
                                         {"height", e.rect.height}}));
    EXPECT_EQ(r["nearestDistance"], e.distance);
    EXPECT_EQ(r["votes"], e.votes);
    EXPECT_EQ(r["score"], e.score);
    EXPECT_EQ(r["threshold"], e.threshold);
    EXPECT_EQ(r["runnerUp"], e.runnerUp);
    EXPECT_EQ(r.contains("voted"), r["name"] == "none");
    if (r["name"] == "none") {
      EXPECT_EQ(r["voted"], e.voted);
    }
  }
  EXPECT_EQ(records[3]["frames"], 8);
  EXPECT_EQ(records[3]["names"], nlohmann::json({{"ada", 1}, {"none", 2}}));
}
