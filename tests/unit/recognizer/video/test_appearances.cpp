// Appearances named by their faces (--tracks without --name-by track): the most
// frequent of the faces' own names, a tie going to the name first in byte
// order; the score the mean of the faces' scores; a track too short to be an
// appearance dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/video/appearances.hpp"
#include "testing/named_faces.hpp"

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
