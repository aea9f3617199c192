// The video list and its shards as read, and the result names of its videos.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "recognizer/batch/batch_run.hpp"
#include "recognizer/batch/video_list.hpp"
#include "testing/run_program.hpp"

namespace {

TEST(VideoList, ShardsAreParsedAndRefusedAsTessalysAre) {
  struct Case {
    const char* text;
    bool ok;
    int index, count;
  } cases[] = {{"0/1", true, 0, 1}, {"2/3", true, 2, 3}, {"3/3", false, 0, 0}, {"1/0", false, 0, 0},
               {"-1/3", false, 0, 0}, {"1", false, 0, 0}, {"a/2", false, 0, 0}, {"1/2/3", false, 0, 0},
               {"", false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VideoShard shard;
    std::string error = parseVideoShard(c.text, shard);
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(shard.index, c.index);
      EXPECT_EQ(shard.count, c.count);
    } else {
      EXPECT_NE(error.find("--shard expects K/N"), std::string::npos);
    }
  }
}

TEST(VideoList, ListLinesShardsAndRepeats) {
  std::string dir = makeScratchDir("video-list");
  writeTextFile(dir + "/list.txt", "a.mp4\r\n\nb c.mp4\nrtsp://cam/1\r\nd.mp4\ne.mp4");
  std::vector<BatchSource> sources;
  ASSERT_EQ(readVideoList(dir + "/list.txt", sources), "");
  std::vector<std::string> read;
  for (const BatchSource& source : sources) read.push_back(source.source);
  EXPECT_EQ(read, (std::vector<std::string>{"a.mp4", "b c.mp4", "rtsp://cam/1", "d.mp4", "e.mp4"}));
  EXPECT_EQ(sources[1].origin, dir + "/list.txt:3");
  // The shards of any count hold every source once, in the list's order.
  for (int count = 1; count <= 6; count++) {
    std::multiset<std::string> together;
    for (int index = 0; index < count; index++) {
      std::vector<BatchSource> shard = sourcesOfShard(sources, {index, count});
      for (std::size_t i = 0; i < shard.size(); i++) {
        EXPECT_EQ(shard[i].source, read[index + i * count]);
        together.insert(shard[i].source);
      }
    }
    EXPECT_EQ(together, std::multiset<std::string>(read.begin(), read.end())) << count;
  }
  EXPECT_EQ(findRepeatedSource(sources), "");
  sources.push_back({"b c.mp4", "--video"});
  EXPECT_EQ(findRepeatedSource(sources), "Error: --video: the video b c.mp4 is given twice (first by " + dir +
                                             "/list.txt:3)");
  EXPECT_EQ(readVideoList(dir + "/missing.txt", sources), "Error: unable to open the video list " + dir + "/missing.txt");
}

TEST(VideoList, ResultNamesAreOneFileNameAndDistinct) {
  struct Case {
    const char* source;
    const char* name;
  } cases[] = {{"a.mp4", "a.mp4"},         {"cam1/a.mp4", "cam1%2Fa.mp4"},  {"cam1%2Fa.mp4", "cam1%252Fa.mp4"},
               {"/v/a.mp4", "%2Fv%2Fa.mp4"}, {".hidden.mp4", "%2Ehidden.mp4"}, {"../a.mp4", "%2E.%2Fa.mp4"},
               {"a\nb", "a%0Ab"},           {"a\x7f", "a%7F"},               {"Zoë.mp4", "Zoë.mp4"}};
  std::set<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string name = resultName(c.source);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(name.find('/'), std::string::npos);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), std::size(cases));
}

}  // namespace
