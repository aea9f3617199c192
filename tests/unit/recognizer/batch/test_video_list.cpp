// The video list and its shards as read, and the result names of its videos:
// their paths below the folder they share (or below --names-below DIR), escaped.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "recognizer/batch/batch_run.hpp"
#include "recognizer/batch/video_list.hpp"
#include "testing/run_program.hpp"

namespace {

// The index counts from 0 and must stay below the count, so `3/3` is refused while `2/3` is the
// last of three. The whole text has to fit the form: `1/2/3` is not read as `1/2`.
TEST(VideoList, ShardsAreParsedAndRefusedAsTessalysAre) {
  struct Case {
    const char* text;
    bool ok;
    int index, count;
  } cases[] = {{"0/1", true, 0, 1}, {"2/3", true, 2, 3}, {"3/3", false, 0, 0}, {"1/0", false, 0, 0},
               {"-1/3", false, 0, 0}, {"1", false, 0, 0}, {"a/2", false, 0, 0}, {"1/2/3", false, 0, 0},
               {"", false, 0, 0}, {"999998/999999", true, 999998, 999999}, {"0/1000000", false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VideoShard shard;
    std::string error = parseVideoShard(c.text, shard);
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(shard.index, c.index);
      EXPECT_EQ(shard.count, c.count);
    } else {
      // Searched for rather than compared whole, so the message may say more around the rule.
      EXPECT_NE(error.find("--shard expects K/N with 0 <= K < N <= 999999"), std::string::npos);
    }
  }
}

TEST(VideoList, ListLinesShardsAndRepeats) {
  std::string dir = makeScratchDir("video-list");
  // The lines end in CR LF, in LF alone and, for the last, in nothing; one is blank and one name
  // holds a space.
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
        // A shard takes every count-th source from its index on: shard 1 of 2 holds sources 1 and
        // 3, `b c.mp4` and `d.mp4`.
        EXPECT_EQ(shard[i].source, read[index + i * count]);
        together.insert(shard[i].source);
      }
    }
    // A multiset, so a source held by two shards fails as surely as one held by none.
    EXPECT_EQ(together, std::multiset<std::string>(read.begin(), read.end())) << count;
  }
  EXPECT_EQ(findRepeatedSource(sources), "");
  sources.push_back({"b c.mp4", "--video"});
  // The message starts with the origin of the repeat and names the first one in brackets, so the
  // user can find both.
  EXPECT_EQ(findRepeatedSource(sources), "Error: --video: the video b c.mp4 is given twice (first by " + dir +
                                             "/list.txt:3)");
  EXPECT_EQ(readVideoList(dir + "/missing.txt", sources), "Error: unable to open the video list " + dir + "/missing.txt");
}

// The percent sign is itself escaped, which keeps names distinct: `cam1/a.mp4` becomes
// `cam1%2Fa.mp4`, and a source already spelled that way becomes `cam1%252Fa.mp4`. A dot is escaped
// only at the start, and the bytes of UTF-8 letters pass unchanged.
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

// Gives each path the origin it would have on its own line of a list, counted from 1; the refusals
// below quote these origins.
std::vector<BatchSource> listOf(const std::vector<std::string>& paths) {
  std::vector<BatchSource> sources;
  for (std::size_t i = 0; i < paths.size(); i++) sources.push_back({paths[i], "list.txt:" + std::to_string(i + 1)});
  return sources;
}

std::vector<std::string> namesOf(const std::vector<BatchSource>& sources) {
  std::vector<std::string> names;
  for (const BatchSource& source : sources) names.push_back(source.name);
  return names;
}

// Streams are left out when the shared folder is sought, and what remains of each path below it is
// then escaped as by resultName. The folder ends at a slash: `clips/x` and `clips/xy` share
// `clips`, not `clips/x`.
TEST(VideoList, NamesArePathsBelowTheFolderAllTheVideosShare) {
  struct Case {
    const char* what;
    std::vector<std::string> sources, names;
  } cases[] = {
      {"an archive of cameras", {"/archive/cam1/a.mp4", "/archive/cam2/a.mp4", "/archive/cam2/b.mp4"},
       {"cam1%2Fa.mp4", "cam2%2Fa.mp4", "cam2%2Fb.mp4"}},
      {"a single video: its file name", {"/tmp/x/clip2.mp4"}, {"clip2.mp4"}},
      {"one folder", {"v/a.mp4", "v/b.mp4"}, {"a.mp4", "b.mp4"}},
      {"whole folders only, not a common start of two names", {"clips/x/a.mp4", "clips/xy/b.mp4"},
       {"x%2Fa.mp4", "xy%2Fb.mp4"}},
      {"only the root in common", {"/a/x.mp4", "/b/y.mp4"}, {"a%2Fx.mp4", "b%2Fy.mp4"}},
      {"absolute and relative share nothing", {"/v/a.mp4", "rel/b.mp4"}, {"%2Fv%2Fa.mp4", "rel%2Fb.mp4"}},
      {"relative without a folder", {"a.mp4", "cam/b.mp4"}, {"a.mp4", "cam%2Fb.mp4"}},
      {"a stream keeps its whole address and takes no part", {"rtsp://cam/1", "/v/a.mp4", "/v/b.mp4"},
       {"rtsp:%2F%2Fcam%2F1", "a.mp4", "b.mp4"}},
      {"escaped below the folder", {"/v/.hidden.mp4", "/v/100%.mp4", "/v/frames/%04d.png"},
       {"%2Ehidden.mp4", "100%25.mp4", "frames%2F%2504d.png"}},
      {"a folder above", {"../a.mp4", "../b/c.mp4"}, {"a.mp4", "b%2Fc.mp4"}},
      {"a source that is a folder keeps a name", {"a/", "a/b.mp4"}, {"a%2F", "a%2Fb.mp4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BatchSource> sources = listOf(c.sources);
    // nameSources writes the names into the sources in place and returns an empty string when all
    // are distinct.
    ASSERT_EQ(nameSources(sources, commonFolder(sources)), "");
    EXPECT_EQ(namesOf(sources), c.names);
  }
}

// A folder given by the user must hold every file, while streams are exempt and keep their whole
// address. A trailing slash on the folder changes nothing, and `/archived` is not below
// `/archive`.
TEST(VideoList, NamesBelowAFolderGivenAndTheirRefusals) {
  struct Case {
    const char* dir;
    std::vector<std::string> sources, names;
    std::string error;
  } cases[] = {
      {"/archive", {"/archive/cam1/a.mp4", "rtsp://cam/1"}, {"cam1%2Fa.mp4", "rtsp:%2F%2Fcam%2F1"}, ""},
      {"/archive/", {"/archive/cam1/a.mp4"}, {"cam1%2Fa.mp4"}, ""},
      {"/", {"/archive/a.mp4"}, {"archive%2Fa.mp4"}, ""},
      {".", {"cam1/a.mp4", "b.mp4"}, {"cam1%2Fa.mp4", "b.mp4"}, ""},
      {".", {"b.mp4", "/v/a.mp4"}, {}, "Error: list.txt:2: the video /v/a.mp4 is not below --names-below ."},
      {"/archive", {"/archived/a.mp4"}, {}, "Error: list.txt:1: the video /archived/a.mp4 is not below --names-below /archive"},
      {"/archive", {"/archive/"}, {}, "Error: list.txt:1: the video /archive/ is not below"},
      // Distinct sources, one name: a file whose path below the folder reads as the stream's address.
      {"v", {"rtsp://cam/1", "v/rtsp://cam/1"}, {},
       "Error: list.txt:2: the videos rtsp://cam/1 (list.txt:1) and v/rtsp://cam/1 would both have the result name "
       "rtsp:%2F%2Fcam%2F1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir + std::string(" ") + c.sources[0]);
    std::vector<BatchSource> sources = listOf(c.sources);
    // The folder goes in twice: in the form the paths are cut by, and as the user typed it for the
    // message.
    std::string error = nameSources(sources, namesBelowFolder(c.dir), c.dir);
    // Only the start is compared, so a case may give the beginning of a message and leave out the
    // rest.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    if (c.error.empty()) {
      EXPECT_EQ(namesOf(sources), c.names);
    }
  }
  // The same clash found below the folder the videos share.
  std::vector<BatchSource> sources = listOf({"rtsp://cam/1", "v/rtsp://cam/1", "v/x.mp4"});
  EXPECT_NE(nameSources(sources, commonFolder(sources)).find("would both have the result name"), std::string::npos);
}

TEST(VideoList, StreamAddressesAreASchemeAndTwoSlashes) {
  for (const char* stream : {"rtsp://cam/1", "http://h/v.mp4", "svn+ssh://h/x", "a.b-c://x"}) {
    EXPECT_TRUE(isStreamAddress(stream)) << stream;
  }
  for (const char* path : {"/v/a.mp4", "cam1/a.mp4", "1rtsp://x", "v/rtsp://cam", "c:/v.mp4", "://x", "a b://x"}) {
    EXPECT_FALSE(isStreamAddress(path)) << path;
  }
}

}  // namespace
