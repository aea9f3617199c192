// tessaly against real downloads: wget over loopback, from a server that never
// answers, one that sends without end, and python's http.server with the group
// photos, in one run and with --jobs.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/alignment/face_alignment.hpp"
#include "harvester/core/fetch.hpp"
#include "testing/group_photos.hpp"
#include "testing/local_http_server.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"
#include "testing/synthetic_frames.hpp"

namespace fs = std::filesystem;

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

const std::string kSummaryNone = kSummaryHead + " Total Pictures: 0 \n Total Tags: 0 \n Total Detections: 0 \n";

std::string readBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

// A server that takes the connection and never answers, and a port that refuses it.
TEST(TessalyCli, DownloadsEndInBoundedTimeAndEachFailureIsALine) {
  std::string work = makeScratchDir("TessalyCli.DownloadsEndInBoundedTime");
  auto loopbackSocket = [](int& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
  };
  int silentPort = 0, refusedPort = 0;
  int silent = loopbackSocket(silentPort);
  ASSERT_EQ(listen(silent, 4), 0);
  close(loopbackSocket(refusedPort));
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  std::string silentAddress = "http://127.0.0.1:" + std::to_string(silentPort) + "/a.jpg";
  std::string refusedAddress = "http://127.0.0.1:" + std::to_string(refusedPort) + "/a.jpg";
  writeTextFile(work + "/listing.json", "\"tags\": [\n\"source\": \"" + silentAddress + "\"\n\"tags\": [\n\"source\": \"" +
                                            refusedAddress + "\"\n");
  ProgramRun result = runProgram({TESSALY_BIN, "--timeout", "1", "--tries", "1", "listing.json"}, work);
  close(silent);
  const std::string network = " failed: wget exit status 4, a network failure (refused, unreachable or timed out)\n";
  EXPECT_EQ(result.out, silentAddress + "\nError: download of " + silentAddress + network + refusedAddress +
                            "\nError: download of " + refusedAddress + network + kSummaryNone +
                            "Error: no photo gave a crop (0 photos searched, 2 not fetched or searched)\n");
  EXPECT_EQ(result.status, 1);  // with an option, a failed download fails the run
}

// A server that sends without end, within every time-out: the download ends at
// --max-download, fails as any failed download does, and leaves nothing behind.
TEST(TessalyCli, AnEndlessDownloadEndsAtItsBoundAsAFailedOne) {
  std::string work = makeScratchDir("TessalyCli.AnEndlessDownload");
  fs::create_directories(work + "/www");
  LocalHttpServer server(work + "/www");
  ASSERT_GT(server.port, 0);
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  std::string address = "http://127.0.0.1:" + std::to_string(server.port) + "/endless";
  fs::create_directories(work + "/run");
  writeTextFile(work + "/run/listing.json", "\"tags\": [\n\"source\": \"" + address + "\"\n");
  for (const char* jobs : {"1", "2"}) {
    ProgramRun result = runProgram(
        {TESSALY_BIN, "--max-download", "1000000", "--timeout", "5", "--jobs", jobs, "listing.json"}, work + "/run", {},
        60);
    EXPECT_EQ(result.out, address + "\nError: download of " + address +
                              " failed: it grew past --max-download 1000000 bytes\n" + kSummaryNone +
                              "Error: no photo gave a crop (0 photos searched, 1 not fetched or searched)\n")
        << jobs;
    EXPECT_EQ(result.status, 1) << jobs;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(work + "/run")) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"listing.json"}) << jobs;
  }
}

namespace {

struct Face {
  std::string person;  // in lower case, one word: "person01", "ada"
  std::string x, y;    // as the listing writes them
  bool found;          // its tag point lies inside a detection
};

using GroupPhotos = std::vector<std::pair<std::string, std::vector<Face>>>;  // file, its faces

// The shared group photos, copied into `www`, with their annotated faces.
GroupPhotos realGroupPhotos(const std::string& www) {
  GroupPhotos photos;
  for (const std::vector<std::string>& f : groupPhotoFaceRows()) {
    if (f.size() != 11) continue;
    if (photos.empty() || photos.back().first != f[0]) photos.push_back({f[0], {}});
    photos.back().second.push_back({f[1], f[6], f[7], f[10] == "1"});
  }
  for (const auto& photo : photos) fs::copy_file(kGroupPhotosDir + "/" + photo.first, www + "/" + photo.first);
  return photos;
}

std::string percentText(double percent) {
  std::ostringstream text;
  text << percent;
  return text.str();
}

// Group photos of the demo people, drawn into `www` as JPEG; the cascade finds
// every face, each holding its tag point (the face centre). The first photo is
// the largest, so that with several jobs later photos are searched before it;
// the last has a tag on the bare wall.
GroupPhotos syntheticGroupPhotos(const std::string& www) {
  struct Drawn {
    std::string file;
    cv::Size size;
    double faceWidth;
    std::vector<PlacedPerson> people;
  } drawn[] = {
      {"group1.jpg", {1280, 960}, 150, {{"ada", 20, 40}, {"boris", 50, 45}, {"chen", 80, 40}}},
      {"group2.jpg", {640, 480}, 90, {{"dora", 15, 45}, {"emil", 38, 40}, {"ada", 62, 45}, {"chen", 85, 40}}},
      {"group3.jpg", {800, 600}, 110, {{"boris", 25, 45}, {"emil", 50, 55}, {"dora", 75, 45}}},
      {"group4.jpg", {960, 540}, 100,
       {{"chen", 12, 40}, {"dora", 32, 55}, {"emil", 52, 40}, {"boris", 72, 55}, {"ada", 90, 40}}},
      {"group5.jpg", {500, 375}, 70, {{"emil", 20, 35}, {"ada", 50, 40}, {"dora", 80, 35}}},
  };
  GroupPhotos photos;
  for (const Drawn& d : drawn) {
    cv::imwrite(www + "/" + d.file, drawnPhoto(d.size, d.people, d.faceWidth).image);
    photos.push_back({d.file, {}});
    for (const PlacedPerson& p : d.people) photos.back().second.push_back({p.name, percentText(p.x), percentText(p.y), true});
  }
  photos.back().second.push_back({"wall", "5", "5", false});
  return photos;
}

// A photo record of a listing: the keys the scanner reads, and an "id" in each tag
// and a "width" in each photo to show that other keys are passed over.
std::string photoRecord(const std::string& address, const std::vector<std::pair<std::string, Face>>& tags) {
  std::string record = "      {\n         \"tags\": [\n";
  for (const auto& [name, face] : tags) {
    record += "            {\n               \"id\": 42,\n               \"name\": \"" + name +
              "\",\n               \"x\": " + face.x + ",\n               \"y\": " + face.y + "\n            },\n";
  }
  return record + "         ],\n         \"source\": \"" + address + "\",\n         \"width\": 500\n      },\n";
}

std::string escapedSolidi(std::string address) {
  for (std::size_t at = 0; (at = address.find('/', at)) != std::string::npos; at += 2) address.insert(at, "\\");
  return address;
}

// A listing of group photos (served at `base`) with one tag per face, named after
// the person and the photo; a photo that is not there follows the third.
struct GroupListing {
  std::string listing;
  std::string expected;  // tessaly's lines before the summary, timings as T
  std::map<std::string, std::pair<std::size_t, bool>> tagPhotoFound;
};

GroupListing groupListing(const GroupPhotos& photos, const std::string& base) {
  GroupListing group;
  group.listing = "{\n   \"photos\": [\n";
  for (std::size_t i = 0; i < photos.size(); ++i) {
    std::vector<std::pair<std::string, Face>> tags;
    std::string stem = photos[i].first.substr(0, photos[i].first.size() - 4);
    for (const Face& face : photos[i].second) {
      std::string person = face.person + " " + stem;
      person[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(person[0])));
      std::string name = face.person + "_" + stem;
      tags.push_back({person, face});
      group.tagPhotoFound[name] = {i, face.found};
      group.expected +=
          name + ", x: " + face.x.substr(0, face.x.find('.')) + ", y: " + face.y.substr(0, face.y.find('.')) + "\n";
    }
    std::string address = escapedSolidi(base + photos[i].first);
    group.listing += photoRecord(address, tags);
    group.expected += address + "\ndetection time = T ms\n";
    if (i == 2) {
      std::string missing = escapedSolidi(base + "missing.jpg");
      group.listing += photoRecord(missing, {{"Ghost", {"", "50", "50", false}}});
      group.expected += "ghost, x: 50, y: 50\n" + missing + "\nError: download of " + base +
                        "missing.jpg failed: wget exit status 8, an error answer from the server (such as 404 Not "
                        "Found)\n";
    }
  }
  group.listing += "   ]\n}\n";
  return group;
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> folderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = readBytes(entry.path().string());
  }
  return files;
}

}  // namespace

TEST(TessalyCli, HarvestsLocallyServedGroupPhotos) {
  SKIP_WITHOUT_SHARED_DATA();
  std::string dir = makeScratchDir("TessalyCli.HarvestsLocallyServedGroupPhotos");
  std::string www = dir + "/www", work = dir + "/work";
  fs::create_directories(www);
  fs::create_directories(work);
  LocalHttpServer server(www);
  ASSERT_GT(server.port, 0) << "python3 did not start a local http server";
  unsetenv("http_proxy");  // loopback only, never through a proxy
  unsetenv("HTTP_PROXY");
  GroupListing group = groupListing(realGroupPhotos(www), "http://127.0.0.1:" + std::to_string(server.port) + "/");
  const auto& tagPhotoFound = group.tagPhotoFound;
  writeTextFile(work + "/listing.json", group.listing);

  ProgramRun result = runProgram({TESSALY_BIN, "listing.json"}, work);
  ASSERT_EQ(result.status, 0) << result.out;
  std::string out = withoutTimings(result.out);
  std::size_t summaryAt = out.find(kSummaryHead);
  ASSERT_NE(summaryAt, std::string::npos) << out;
  EXPECT_EQ(splitLines(out.substr(0, summaryAt)), splitLines(group.expected));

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
    EXPECT_GE(tagPhotoFound.at(tag).first, lastPhoto) << tag << number;
    lastPhoto = tagPhotoFound.at(tag).first;
  }
  for (const auto& [name, photoFound] : tagPhotoFound) EXPECT_EQ(tagsWithCrops.count(name) == 1, photoFound.second) << name;
  EXPECT_EQ(out.substr(summaryAt), kSummaryHead + " Total Pictures: 9 \n Total Tags: 43 \n Total Detections: " +
                                       std::to_string(detections) + " \n");
}

// Group photos of the demo people, with an HTML page for a photo, a tag that is
// skipped and a crop that cannot be written, on one job and on several: the same
// lines, crop files, numbers, last download and status. Answers are delayed so
// that the jobs overlap.
TEST(TessalyCli, JobsGiveTheSerialRunsOutputFilesAndStatus) {
  std::string dir = makeScratchDir("TessalyCli.JobsGiveTheSerialRunsOutputFilesAndStatus");
  std::string www = dir + "/www";
  fs::create_directories(www);
  LocalHttpServer server(www, 30);
  ASSERT_GT(server.port, 0) << "python3 did not start a local http server";
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  std::string base = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  GroupListing group = groupListing(syntheticGroupPhotos(www), base);
  writeTextFile(www + "/page.jpg", "<!DOCTYPE html>\n<html><body>Moved</body></html>\n");
  // Both tags on the first photo's first face.
  std::string extra = photoRecord(base + "page.jpg", {{"Paged", {"", "50", "50", false}}}) +
                      photoRecord(base + "group1.jpg", {{"", {"", "20", "40", true}},
                                                        {std::string(300, 'n'), {"", "20", "40", true}}});
  std::string listing = group.listing;
  const std::string recordEnd = "\n      },\n";  // tags end in "            },"
  listing.insert(listing.find(recordEnd) + recordEnd.size(), extra);  // after the first photo
  // The listing ends with a photo cut before its address: its tag and the skip
  // come after the last photo's lines.
  listing = listing.substr(0, listing.rfind("   ]\n}")) +
            "      {\n         \"tags\": [\n            {\n               \"name\": \"Late\",\n"
            "               \"x\": 30,\n               \"y\": 60\n            },\n";
  writeTextFile(dir + "/listing.json", listing);

  std::map<std::string, ProgramRun> runs;
  std::map<std::string, std::map<std::string, std::string>> files;
  for (std::string jobs : {"1", "4"}) {
    std::string work = dir + "/jobs" + jobs;
    fs::create_directories(work);
    runs[jobs] = runProgram({TESSALY_BIN, "--jobs", jobs, dir + "/listing.json"}, work);
    runs[jobs].out = withoutTimings(runs[jobs].out);
    files[jobs] = folderFiles(work);
  }
  const ProgramRun& serial = runs["1"];
  EXPECT_EQ(serial.status, 1);
  EXPECT_NE(serial.out.find("the download is an HTML page"), std::string::npos) << serial.out;
  EXPECT_NE(serial.out.find("tag skipped: the name is empty"), std::string::npos) << serial.out;
  EXPECT_NE(serial.out.find("File name too long"), std::string::npos) << serial.out;
  EXPECT_NE(serial.out.find("late, x: 30, y: 60\nError: " + dir + "/listing.json:"), std::string::npos) << serial.out;
  EXPECT_NE(serial.out.find("photo skipped: the listing ends before its \"source\"\nSummary statistics"),
            std::string::npos)
      << serial.out;
  // test.jpg and a crop for every tag on a face of the group photos.
  std::size_t found = 0;
  for (const auto& [name, photoFound] : group.tagPhotoFound) found += photoFound.second;
  EXPECT_EQ(files["1"].size(), 1 + found);
  EXPECT_EQ(runs["4"].out, serial.out);
  EXPECT_EQ(runs["4"].status, serial.status);
  EXPECT_TRUE(files["4"] == files["1"]);
}

