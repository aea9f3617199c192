// Following faces across frames: the tracker's links by overlap (crossing
// people, a face missed within the gap, one who leaves for longer and comes
// back).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/video/tracks.hpp"

namespace {

cv::Rect faceAt(int x, int y, int width = 100) { return cv::Rect(x - width / 2, y - width / 2, width, width); }

// The tracks of every frame's rectangles, and every track that ended, in order.
struct Followed {
  std::vector<std::vector<int>> tracks;
  std::vector<int> ended;
};

Followed follow(const std::vector<std::vector<cv::Rect>>& frames, TrackSettings settings = {}) {
  FaceTracker tracker(settings);
  Followed followed;
  for (size_t f = 0; f < frames.size(); f++) {
    followed.tracks.push_back(tracker.follow(static_cast<int>(f), frames[f], followed.ended));
  }
  for (int id : tracker.endAll()) followed.ended.push_back(id);
  return followed;
}

}  // namespace

TEST(RectIou, OverlapOverUnion) {
  EXPECT_DOUBLE_EQ(rectIou(cv::Rect(0, 0, 10, 10), cv::Rect(0, 0, 10, 10)), 1.0);
  EXPECT_DOUBLE_EQ(rectIou(cv::Rect(0, 0, 10, 10), cv::Rect(5, 0, 10, 10)), 50.0 / 150.0);
  EXPECT_DOUBLE_EQ(rectIou(cv::Rect(0, 0, 10, 10), cv::Rect(10, 0, 10, 10)), 0.0);
  EXPECT_DOUBLE_EQ(rectIou(cv::Rect(), cv::Rect()), 0.0);
}

// Two faces walk towards each other and through each other's place: while they
// overlap, each still overlaps its own last rectangle more, so neither swaps.
TEST(FaceTracker, CrossingPeopleKeepTheirTracks) {
  std::vector<std::vector<cv::Rect>> frames;
  for (int f = 0; f <= 20; f++) frames.push_back({faceAt(100 + 20 * f, 200), faceAt(500 - 20 * f, 230)});
  Followed followed = follow(frames);
  for (size_t f = 0; f < frames.size(); f++) EXPECT_EQ(followed.tracks[f], (std::vector<int>{1, 2})) << "frame " << f;
  // The detector's order changes: the tracks follow the places, not the order.
  std::vector<std::vector<cv::Rect>> swapped = frames;
  for (size_t f = 10; f < swapped.size(); f++) std::swap(swapped[f][0], swapped[f][1]);
  followed = follow(swapped);
  EXPECT_EQ(followed.tracks[9], (std::vector<int>{1, 2}));
  EXPECT_EQ(followed.tracks[10], (std::vector<int>{2, 1}));
  EXPECT_EQ(followed.tracks[20], (std::vector<int>{2, 1}));
}

// A face missing for up to `gap` frames keeps its track; missing longer, it
// comes back as a new one, and the old track has ended before it.
TEST(FaceTracker, GapDecidesWhetherAReturningFaceContinues) {
  struct Case {
    int gap, missing;
    bool sameTrack;
  } cases[] = {{1, 1, true}, {1, 2, false}, {0, 1, false}, {3, 3, true}, {3, 4, false}};
  for (const Case& c : cases) {
    std::vector<std::vector<cv::Rect>> frames(3, {faceAt(200, 200)});
    for (int m = 0; m < c.missing; m++) frames.push_back({});
    frames.push_back({faceAt(205, 200)});
    Followed followed = follow(frames, {kDefaultTrackIou, c.gap});
    EXPECT_EQ(followed.tracks.back(), std::vector<int>{c.sameTrack ? 1 : 2}) << c.gap << " " << c.missing;
    EXPECT_EQ(followed.ended, c.sameTrack ? std::vector<int>{1} : (std::vector<int>{1, 2})) << c.gap;
  }
}

// One-to-one, best overlap first: two faces near one track's last place give
// the track to the nearer one and a new track to the other; a face that moved
// too far (overlap under the threshold) starts a new track; one at the
// threshold continues it.
TEST(FaceTracker, OneFacePerTrackBestOverlapFirst) {
  Followed followed = follow({{faceAt(200, 200)}, {faceAt(240, 200), faceAt(210, 200)}});
  EXPECT_EQ(followed.tracks[1], (std::vector<int>{2, 1}));
  followed = follow({{faceAt(200, 200)}, {faceAt(280, 200)}}, {0.3, 1});  // IoU 20/180
  EXPECT_EQ(followed.tracks[1], std::vector<int>{2});
  followed = follow({{faceAt(200, 200)}, {faceAt(280, 200)}}, {0.1, 1});
  EXPECT_EQ(followed.tracks[1], std::vector<int>{1});
  // An overlap of exactly the threshold is enough (IoU 4000 / 16000).
  ASSERT_EQ(rectIou(faceAt(200, 200), faceAt(260, 200)), 0.25);
  followed = follow({{faceAt(200, 200)}, {faceAt(260, 200)}}, {0.25, 1});
  EXPECT_EQ(followed.tracks[1], std::vector<int>{1});
}

