#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "harvester/fetch.hpp"
#include "tests/group_photos.hpp"
#include "tests/local_http_server.hpp"
#include "tests/run_program.hpp"
#include "tests/shared_data.hpp"

namespace fs = std::filesystem;

TEST(Fetch, AddressUnescapedAndAlwaysAfterTheOptions) {
  struct Case {
    std::string srcURL, address;
  } cases[] = {
      {"http:\\/\\/127.0.0.1\\/a.jpg", "http://127.0.0.1/a.jpg"},
      {"a\\\\b", "a\\b"},
      {"a\\\\\\/b", "a\\/b"},
      {"\\q", "q"},
      {"end\\", "end\\"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(unescapeAddress(c.srcURL), c.address) << c.srcURL;
  EXPECT_EQ(wgetArguments("-O/etc/x", "test.jpg"),
            (std::vector<std::string>{"wget", "-O", "test.jpg", "--", "-O/etc/x"}));
}

namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Timings vary from run to run; everything else on the line does not.
std::string withoutTimings(const std::string& out) {
  return std::regex_replace(out, std::regex("detection time = [0-9.e+-]+ ms"), "detection time = T ms");
}

const std::string kSummaryHead = "Summary statistics: \n\n";

// Sets PATH for the programs this test starts; posix_spawnp in tessaly searches it.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) : previous(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", previous.c_str(), 1); }

 private:
  std::string previous;
};

// A stand-in for wget that records its arguments and acts on the address: "fail"
// exits 8, "signal" kills itself, "text" saves a non-image, else a real photo.
const char* kFakeWget = R"sh(#!/bin/sh
printf '%s\0' "$(basename "$0")" "$@" >> "$FAKE_WGET_LOG"
printf '\n' >> "$FAKE_WGET_LOG"
case "$4" in
  *fail*) exit 8 ;;
  *signal*) kill -9 $$ ;;
  *text*) echo '<html>not a photo</html>' > "$2"; exit 0 ;;
esac
cp "$FAKE_WGET_PHOTO" "$2"
)sh";

class FakeWgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeScratchDir(std::string("TessalyCli.") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    work = dir + "/work";
    bin = dir + "/bin";
    fs::create_directories(work);
    fs::create_directories(bin);
    writeTextFile(bin + "/wget", kFakeWget);
    fs::permissions(bin + "/wget", fs::perms::owner_all);
  }
  ProgramRun run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TESSALY_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, work,
                      {"FAKE_WGET_LOG=" + dir + "/wget.log",
                       "FAKE_WGET_PHOTO=" + kGroupPhotosDir + "/2008_004176.jpg"});
  }
  // One entry per start of wget, each its argument vector.
  std::vector<std::vector<std::string>> wgetCalls() const {
    std::vector<std::vector<std::string>> calls;
    std::ifstream log(dir + "/wget.log", std::ios::binary);
    for (std::string record; std::getline(log, record);) {
      std::vector<std::string> args;
      std::istringstream fields(record);
      for (std::string arg; std::getline(fields, arg, '\0');) args.push_back(arg);
      calls.push_back(args);
    }
    return calls;
  }
  std::set<std::string> workFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work)) names.insert(entry.path().filename().string());
    return names;
  }
  std::string dir, work, bin;
};

}  // namespace

TEST_F(FakeWgetTest, AddressReachesWgetAsOneArgumentAndOnlySuccessCounts) {
  SKIP_WITHOUT_SHARED_DATA();
  writeTextFile(work + "/listing.txt", R"({
   "tags": {
      "name": "Mary Ann SMITH",
      "x": 26.8,
      "y": 23.9
   },
   "source": "http:\/\/127.0.0.1\/a b.jpg?x=1&y=$HOME;id `id` | cat > ..\/pwned",
   "tags": {
   },
   "source": "-O..\/owned.jpg",
   "tags": {
   "source": "http:\/\/127.0.0.1\/fail",
   "tags": {
   "source": "http:\/\/127.0.0.1\/signal",
   "tags": {
      "name": "A",
      "x": 1,
      "y": 2,
      "name": "B",
      "x": 3,
      "y": 4,
   "source": "http:\/\/127.0.0.1\/text\\x",
})");
  ProgramRun result;
  {
    ScopedPath path(bin + ":" + std::getenv("PATH"));
    result = run({"listing.txt"});
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(withoutTimings(result.out),
            "mary_ann_smith, x: 26, y: 23\n"
            "http:\\/\\/127.0.0.1\\/a b.jpg?x=1&y=$HOME;id `id` | cat > ..\\/pwned\n"
            "detection time = T ms\n"
            "-O..\\/owned.jpg\n"
            "detection time = T ms\n"
            "http:\\/\\/127.0.0.1\\/fail\n"
            "http:\\/\\/127.0.0.1\\/signal\n"
            "a, x: 1, y: 2\n"
            "b, x: 3, y: 4\n"
            "http:\\/\\/127.0.0.1\\/text\\\\x\n"
            "Error: test.jpg is not an image; no faces searched\n" +
                kSummaryHead + " Total Pictures: 3 \n Total Tags: 3 \n Total Detections: 1 \n");
  auto call = [](const std::string& address) {
    return std::vector<std::string>{"wget", "-O", "test.jpg", "--", address};
  };
  EXPECT_EQ(wgetCalls(), (std::vector<std::vector<std::string>>{
                             call("http://127.0.0.1/a b.jpg?x=1&y=$HOME;id `id` | cat > ../pwned"),
                             call("-O../owned.jpg"), call("http://127.0.0.1/fail"), call("http://127.0.0.1/signal"),
                             call("http://127.0.0.1/text\\x")}));
  EXPECT_EQ(workFiles(), (std::set<std::string>{"listing.txt", "test.jpg", "mary_ann_smith0.jpg"}));
  EXPECT_FALSE(fs::exists(dir + "/owned.jpg"));
  EXPECT_FALSE(fs::exists(dir + "/pwned"));
}

TEST_F(FakeWgetTest, BadInputOneLineAndAStatus) {
  writeTextFile(work + "/listing.txt", "\"tags\": {\n\"source\": \"http://127.0.0.1/a.jpg\"\n");
  fs::create_directories(work + "/a-directory");
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string path, cascade, out;
    int status;
  } cases[] = {
      {"no argument", {}, bin, "", "Usage: tessaly PHOTO_LISTING\n", 2},
      {"a listing that does not exist", {"missing.txt"}, bin, "", "Error: unable to open missing.txt \n", 1},
      {"a directory as the listing", {"a-directory"}, bin, "", "Error: unable to open a-directory \n", 1},
      {"a cascade that cannot be loaded, before any download", {"listing.txt"}, bin, "<opencv_storage>broken",
       "Error: unable to load the face cascade haarcascade_frontalface_alt.xml \n", 1},
      {"no wget to start", {"listing.txt"}, dir + "/no-such-bin", "",
       "http://127.0.0.1/a.jpg\nError: unable to start wget: No such file or directory\n" + kSummaryHead +
           " Total Pictures: 0 \n Total Tags: 0 \n Total Detections: 0 \n",
       0},
  };
  for (const Case& c : cases) {
    fs::remove(dir + "/wget.log");
    fs::remove(work + "/haarcascade_frontalface_alt.xml");
    if (!c.cascade.empty()) writeTextFile(work + "/haarcascade_frontalface_alt.xml", c.cascade);
    ProgramRun result;
    {
      ScopedPath path(c.path);
      result = run(c.args);
    }
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_TRUE(wgetCalls().empty()) << c.what;
  }
}

namespace {

struct Face {
  std::string person;
  std::string x, y;  // as written in faces.csv, so the listing carries the same text
  bool found;        // its tag point lies inside a detection
};

std::vector<std::pair<std::string, std::vector<Face>>> groupPhotos() {
  std::vector<std::pair<std::string, std::vector<Face>>> photos;
  for (const std::vector<std::string>& f : groupPhotoFaceRows()) {
    if (f.size() != 11) continue;
    if (photos.empty() || photos.back().first != f[0]) photos.push_back({f[0], {}});
    photos.back().second.push_back({f[1], f[6], f[7], f[10] == "1"});
  }
  return photos;
}

// A photo record as a photo service's saved listing lays it out.
std::string photoRecord(const std::string& address, const std::vector<std::pair<std::string, Face>>& tags) {
  std::string record = "      {\n         \"id\": \"1001\",\n         \"from\": {\n            \"name\": \"Album Owner\",\n"
                       "            \"id\": \"7\"\n         },\n         \"tags\": {\n            \"data\": [\n";
  for (const auto& [name, face] : tags) {
    record += "               {\n                  \"id\": \"42\",\n                  \"name\": \"" + name +
              "\",\n                  \"x\": " + face.x + ",\n                  \"y\": " + face.y +
              ",\n                  \"created_time\": \"2011-05-01T12:00:00+0000\"\n               },\n";
  }
  return record + "            ]\n         },\n         \"picture\": \"" + address + "\",\n         \"source\": \"" +
         address + "\",\n         \"height\": 375,\n         \"width\": 500\n      },\n";
}

std::string escapedSolidi(std::string address) {
  for (std::size_t at = 0; (at = address.find('/', at)) != std::string::npos; at += 2) address.insert(at, "\\");
  return address;
}

}  // namespace

TEST(TessalyCli, HarvestsLocallyServedGroupPhotos) {
  SKIP_WITHOUT_SHARED_DATA();
  std::string dir = makeScratchDir("TessalyCli.HarvestsLocallyServedGroupPhotos");
  std::string www = dir + "/www", work = dir + "/work";
  fs::create_directories(www);
  fs::create_directories(work);
  auto photos = groupPhotos();
  ASSERT_EQ(photos.size(), 9u);
  for (const auto& photo : photos) fs::copy_file(kGroupPhotosDir + "/" + photo.first, www + "/" + photo.first);
  LocalHttpServer server(www);
  ASSERT_GT(server.port, 0) << "python3 -m http.server did not start";
  unsetenv("http_proxy");  // loopback only, never through a proxy
  unsetenv("HTTP_PROXY");
  std::string base = "http://127.0.0.1:" + std::to_string(server.port) + "/";

  // The listing, and what tessaly should print for it; a missing photo after the third.
  std::string listing = "{\n   \"data\": [\n", expected;
  std::map<std::string, std::pair<std::size_t, bool>> tagPhotoFound;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    std::vector<std::pair<std::string, Face>> tags;
    std::string stem = photos[i].first.substr(0, photos[i].first.size() - 4);
    for (const Face& face : photos[i].second) {
      std::string person = "Person" + face.person.substr(6) + " " + stem;
      std::string name = "person" + face.person.substr(6) + "_" + stem;
      tags.push_back({person, face});
      tagPhotoFound[name] = {i, face.found};
      expected += name + ", x: " + face.x.substr(0, face.x.find('.')) + ", y: " + face.y.substr(0, face.y.find('.')) + "\n";
    }
    std::string address = escapedSolidi(base + photos[i].first);
    listing += photoRecord(address, tags);
    expected += address + "\ndetection time = T ms\n";
    if (i == 2) {
      std::string missing = escapedSolidi(base + "missing.jpg");
      listing += photoRecord(missing, {{"Ghost", {"", "50", "50", false}}});
      expected += "ghost, x: 50, y: 50\n" + missing + "\n";
    }
  }
  listing += "   ]\n}\n";
  writeTextFile(work + "/listing.json", listing);

  ProgramRun result = runProgram({TESSALY_BIN, "listing.json"}, work);
  ASSERT_EQ(result.status, 0) << result.out;
  std::string out = withoutTimings(result.out);
  std::size_t summaryAt = out.find(kSummaryHead);
  ASSERT_NE(summaryAt, std::string::npos) << out;
  EXPECT_EQ(splitLines(out.substr(0, summaryAt)), splitLines(expected));

  // Crops: "<tag><number>.jpg", numbers 0 to n-1 each once, rising from photo to
  // photo; every found tag has a crop, no other tag has one.
  std::map<int, std::string> byNumber;
  std::set<std::string> tagsWithCrops;
  for (const auto& entry : fs::directory_iterator(work)) {
    std::string file = entry.path().filename().string();
    if (file == "listing.json" || file == "test.jpg") continue;
    std::string tag;  // the names differ in their people and photos, not in length
    for (const auto& [name, photoFound] : tagPhotoFound) {
      if (file.rfind(name, 0) == 0 && std::regex_match(file.substr(name.size()), std::regex("[0-9]+\\.jpg"))) tag = name;
    }
    ASSERT_TRUE(tagPhotoFound.count(tag)) << file;
    int number = std::stoi(file.substr(tag.size()));
    EXPECT_TRUE(byNumber.emplace(number, tag).second) << file;
    tagsWithCrops.insert(tag);
    EXPECT_EQ(cv::imread(entry.path().string()).size(), cv::Size(40, 40)) << file;
  }
  int detections = static_cast<int>(byNumber.size());
  ASSERT_GT(detections, 0);
  EXPECT_EQ(byNumber.rbegin()->first, detections - 1);
  std::size_t lastPhoto = 0;
  for (const auto& [number, tag] : byNumber) {
    EXPECT_GE(tagPhotoFound[tag].first, lastPhoto) << tag << number;
    lastPhoto = tagPhotoFound[tag].first;
  }
  for (const auto& [name, photoFound] : tagPhotoFound) EXPECT_EQ(tagsWithCrops.count(name) == 1, photoFound.second) << name;
  EXPECT_EQ(out.substr(summaryAt), kSummaryHead + " Total Pictures: 9 \n Total Tags: 43 \n Total Detections: " +
                                       std::to_string(detections) + " \n");
}
