// The tracked JSON lines on a stream that cannot take them: each write is
// checked, so the first face, appearance or summary that cannot be written is
// the error line of its call and the run stops there, not after the video.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "recognizer/output/appearance_records.hpp"

namespace {

SearchedFrame frameOfOneFace(int index) {
  SearchedFrame frame;
  frame.stamp = {index, 100.0 * index};
  FaceResult face;
  face.frameIndex = index;
  face.timeMs = 100.0 * index;
  face.rect = cv::Rect(10, 20, 40, 40);
  face.name = "ada";
  face.track = 1;
  frame.faces.push_back(face);
  return frame;
}

const std::string kFull = "Error: cannot write standard output: No space left on device";

}  // namespace

TEST(TrackedJsonLines, TheFirstWriteThatFailsIsTheErrorOfItsCall) {
  Appearance appearance;
  appearance.track = 1;
  appearance.name = "ada";
  appearance.faces = 1;
  // Unbuffered: every record is a write of its own.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(std::setvbuf(full, nullptr, _IONBF, 0), 0);
  AppearanceConsumer records = trackedJsonLines(full, std::chrono::steady_clock::now());
  EXPECT_EQ(records.take(frameOfOneFace(0)), kFull);
  EXPECT_EQ(records.ended(appearance), kFull);
  EXPECT_EQ(records.finish(), kFull);
  std::fclose(full);
  // Buffered, as standard output into a file is: the error comes when the
  // buffer is written, long before the end of a long video.
  full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  records = trackedJsonLines(full, std::chrono::steady_clock::now());
  int frames = 0;
  std::string error;
  for (; frames < 100000 && error.empty(); frames++) error = records.take(frameOfOneFace(frames));
  EXPECT_EQ(error, kFull);
  EXPECT_LT(frames, 1000);
  std::fclose(full);
  // Room to write: no error, the summary last.
  std::FILE* file = std::tmpfile();
  records = trackedJsonLines(file, std::chrono::steady_clock::now());
  EXPECT_EQ(records.take(frameOfOneFace(0)), "");
  EXPECT_EQ(records.ended(appearance), "");
  EXPECT_EQ(records.finish(), "");
  std::fclose(file);
}
