// Appearances named by their faces (--tracks without --name-by track): the most
// frequent of the faces' own names, a tie going to the name first in byte
// order; the score the mean of the faces' scores; a track too short to be an
// appearance dropped. Named by track, they hold a frame only so long: a track
// open longer than the longest wait is named provisionally from what it has,
// its waiting frames go on with that name, and its final name still comes when
// it ends.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/named_faces.hpp"
#include "recognizer/video/appearances.hpp"

namespace {

// A route whose track pool names a track after the most frequent of its faces' own names.
struct OwnName : FaceEvidence {
  explicit OwnName(std::string n) : name(std::move(n)) {}
  std::string name;
};

class MajorityRoute : public NamingRoute {
 public:
  MajorityRoute() : NamingRoute(designedNamingRoute()) {}
  const std::vector<std::string>& people() const override { return people_; }
  std::string chooseStrangerRule(const RejectRequest&, RecognizerSettings&, std::FILE*) const override { return ""; }
  std::string useSettings(const RecognizerSettings&) override { return ""; }
  std::unique_ptr<FaceNamer> namer(const NamerSettings&) const override { return nullptr; }
  std::unique_ptr<TrackPool> trackPool() const override {
    class Majority : public TrackPool {
     public:
      void add(const FaceEvidence& face) override { counts_[static_cast<const OwnName&>(face).name]++; }
      PooledName decide() const override {
        PooledName pooled;
        long long most = 0;
        for (const auto& [name, count] : counts_) {
          if (count > most) pooled.name = name, most = count;
        }
        return pooled;
      }

     private:
      std::map<std::string, long long> counts_;
    };
    return std::make_unique<Majority>();
  }
  void write(cv::FileStorage&) const override {}

 private:
  std::vector<std::string> people_;
};

// One face in the same place each frame, 100 ms apart: `first` frames named
// "ada" by their own answers, then `then` frames named "boris".
std::vector<SearchedFrame> oneLongTrack(int first, int then) {
  std::vector<SearchedFrame> frames;
  for (int f = 0; f < first + then; f++) {
    SearchedFrame frame;
    frame.stamp = {f, 100.0 * f};
    FaceResult face;
    face.frameIndex = f;
    face.timeMs = 100.0 * f;
    face.rect = cv::Rect(50, 50, 100, 100);
    face.name = f < first ? "ada" : "boris";
    face.crop = cv::Mat(40, 40, CV_8UC3, cv::Scalar::all(128));
    face.evidence = std::make_shared<OwnName>(face.name);
    frame.faces.push_back(face);
    frames.push_back(frame);
  }
  return frames;
}

struct Handed {
  std::vector<FaceResult> faces;          // as handed on, in order
  std::vector<int> heldAt;                // frames still waiting when each frame was taken
  std::vector<Appearance> appearances;
};

Handed run(const std::vector<SearchedFrame>& frames, double longestWaitMs) {
  static MajorityRoute route;
  Handed handed;
  AppearanceSettings settings{TrackSettings(), true};
  settings.longestWaitMs = longestWaitMs;
  AppearanceConsumer keep{[&handed](const SearchedFrame& f) {
                            for (const FaceResult& face : f.faces) handed.faces.push_back(face);
                            return std::string();
                          },
                          [&handed](const Appearance& a) {
                            handed.appearances.push_back(a);
                            return std::string();
                          },
                          {}};
  FrameConsumer stage = followAppearances(settings, route, {keep});
  for (const SearchedFrame& frame : frames) {
    EXPECT_EQ(stage.take(frame), "");
    handed.heldAt.push_back(static_cast<int>(frame.stamp.index + 1 - handed.faces.size()));
  }
  EXPECT_EQ(stage.finish(), "");
  return handed;
}

}  // namespace

TEST(Appearances, AWaitLongerThanTheLongestNamesTheOpenTrackProvisionally) {
  // 30 s of one track: 12 s of ada, then boris, whose faces win in the end.
  std::vector<SearchedFrame> frames = oneLongTrack(120, 180);
  Handed bounded = run(frames, 5000);
  ASSERT_EQ(bounded.faces.size(), frames.size());
  int held = 0;
  for (int h : bounded.heldAt) held = std::max(held, h);
  EXPECT_LE(held, 52);  // 5 s of frames and the one that went over
  // Each released batch carries the name the track had then; the last ones,
  // released when the track ended, its final name, not marked.
  for (std::size_t f = 0; f < bounded.faces.size(); f++) {
    const FaceResult& face = bounded.faces[f];
    SCOPED_TRACE(f);
    EXPECT_EQ(face.frameIndex, static_cast<int>(f));
    EXPECT_EQ(face.faceName, f < 120 ? "ada" : "boris");
    if (!face.provisional) {
      EXPECT_EQ(face.name, "boris");
      EXPECT_GE(f, frames.size() - 52);
    }
  }
  EXPECT_EQ(bounded.faces[60].name, "ada");
  EXPECT_TRUE(bounded.faces[60].provisional);
  EXPECT_TRUE(bounded.faces[200].provisional);
  EXPECT_EQ(bounded.faces.back().name, "boris");
  ASSERT_EQ(bounded.appearances.size(), 1u);
  EXPECT_EQ(bounded.appearances[0].name, "boris");
  EXPECT_EQ(bounded.appearances[0].faces, 300);

  // Without a bound within the video every frame waits for the end, named finally.
  Handed whole = run(frames, 60000);
  int wholeHeld = 0;
  for (int h : whole.heldAt) wholeHeld = std::max(wholeHeld, h);
  EXPECT_EQ(wholeHeld, 300);
  for (const FaceResult& face : whole.faces) {
    EXPECT_EQ(face.name, "boris");
    EXPECT_FALSE(face.provisional);
  }
}

namespace {

// One face a frame, all in one place (one track), named in turn as `names`
// says, each with `score`; the appearances that end, in order.
std::vector<Appearance> appearancesOf(const std::vector<std::string>& names, double score, int minFaces = 1) {
  std::vector<Appearance> ended;
  std::vector<int> dropped;
  AppearanceConsumer output{[](const SearchedFrame&) { return std::string(); },
                            [&ended](const Appearance& a) {
                              ended.push_back(a);
                              return std::string();
                            },
                            {},
                            [&dropped](int track) { dropped.push_back(track); }};
  TrackSettings tracks;
  tracks.minFaces = minFaces;
  FrameConsumer stage = followAppearances({tracks, false}, routeThatNamesNothing(), {output});
  for (size_t f = 0; f < names.size(); f++) {
    SearchedFrame frame;
    frame.stamp = {static_cast<int>(f), 100.0 * static_cast<double>(f)};
    FaceResult face;
    face.frameIndex = static_cast<int>(f);
    face.timeMs = 100.0 * static_cast<double>(f);
    face.rect = cv::Rect(100, 100, 80, 80);
    face.name = names[f];
    face.score = score + static_cast<double>(f);
    frame.faces.push_back(face);
    EXPECT_EQ(stage.take(frame), "");
  }
  EXPECT_EQ(stage.finish(), "");
  EXPECT_EQ(dropped.size(), names.size() < static_cast<size_t>(minFaces) && !names.empty() ? 1u : 0u);
  return ended;
}

}  // namespace

TEST(Appearances, NamedAfterTheMostFrequentFaceNameTiesByByteOrder) {
  struct Case {
    std::vector<std::string> faces;
    std::string name;
  } cases[] = {
      {{"boris", "ada", "boris"}, "boris"},
      {{"boris", "ada", "boris", "ada"}, "ada"},  // a tie: "ada" sorts first, though "boris" came first
      {{"zoe", "none", "none", "zoe"}, "none"},   // "none" is a name like any other here
      {{"ada", "Ada"}, "Ada"},                    // bytes: capitals first
      {{"none", "ada"}, "ada"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Appearance> ended = appearancesOf(c.faces, 0.5);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].name, c.name);
    EXPECT_EQ(ended[0].faces, static_cast<long long>(c.faces.size()));
    const double n = static_cast<double>(c.faces.size());
    ASSERT_TRUE(ended[0].score);
    EXPECT_DOUBLE_EQ(*ended[0].score, 0.5 + (n - 1) / 2);  // the mean of 0.5, 1.5, ...
  }
  EXPECT_TRUE(appearancesOf({"ada", "ada"}, 0.5, 3).empty());
}
