// From harvest to evaluation: tessaly downloads group photos from a local
// server, tessaly-list lists its crops, lorvex-eval trains on the list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "testing/group_photos.hpp"
#include "testing/local_http_server.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kListBin = std::string(LORVEX_BUILD_DIR) + "/tessaly-list";
const std::string kEvalBin = std::string(LORVEX_BUILD_DIR) + "/lorvex-eval";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kTooFew = "too few to train (the recognizer's 10-fold search needs at least 10)\n";

}  // namespace

#ifdef TESSALY_BIN
namespace {

// The three group photos in which the cascade finds every face and nothing else;
// the k-th face (by the box's left edge) of each photo is tagged kNames[k], so
// that each name has a face in every photo (the people differ: this tests the
// pipeline, not recognition).
const char* const kCleanPhotos[] = {"2008_004176.jpg", "2008_007676.jpg", "2008_002470.jpg"};
const char* const kNames[] = {"Ann", "Bob", "Cy", "Dee", "Eve", "Fay", "Guy"};

std::string photoListing(const std::string& base) {
  std::string listing = "{\n   \"photos\": [\n";
  std::vector<std::vector<std::string>> rows = groupPhotoFaceRows();
  for (const char* photo : kCleanPhotos) {
    listing += "      {\n         \"tags\": [\n";
    int k = 0;
    for (const std::vector<std::string>& f : rows) {
      if (f.size() < 8 || f[0] != photo) continue;
      listing += "               {\n                  \"name\": \"" + std::string(kNames[k++]) +
                 "\",\n                  \"x\": " + f[6] + ",\n                  \"y\": " + f[7] +
                 "\n               },\n";
    }
    listing += "         ],\n         \"source\": \"" + base + photo + "\"\n      },\n";
  }
  return listing + "   ]\n}\n";
}

}  // namespace

TEST(EvalBridge, HarvestedGroupPhotosBecomeATrainingListLorvexEvalTrainsOn) {
  SKIP_WITHOUT_SHARED_DATA();
  std::string dir = makeScratchDir("EvalBridge.Harvest");
  std::string www = dir + "/www", work = dir + "/work", list = dir + "/harvest.txt";
  fs::create_directories(www);
  fs::create_directories(work);
  for (const char* photo : kCleanPhotos) fs::copy_file(kGroupPhotosDir + "/" + photo, www + "/" + photo);
  fs::copy_file(std::string(LORVEX_BUILD_DIR) + "/haarcascade_frontalface_alt.xml",
                work + "/haarcascade_frontalface_alt.xml");
  LocalHttpServer server(www);
  ASSERT_GT(server.port, 0) << "python3 did not start a local http server";
  unsetenv("http_proxy");  // loopback only, never through a proxy
  unsetenv("HTTP_PROXY");
  writeTextFile(work + "/listing.json", photoListing("http://127.0.0.1:" + std::to_string(server.port) + "/"));

  ProgramRun harvest = runProgram({TESSALY_BIN, "listing.json"}, work);
  ASSERT_EQ(harvest.status, 0) << harvest.out;
  ASSERT_NE(harvest.out.find("Total Pictures: 3 \n Total Tags: 20 \n Total Detections: 20 \n"), std::string::npos)
      << harvest.out;

  // test.jpg, the last download, is no crop and is skipped with a warning.
  ProgramRun listing = runProgram({kListBin, work, list}, dir);
  ASSERT_EQ(listing.status, 0) << listing.out;
  std::string people;
  for (const char* person : {"ann", "bob", "cy", "dee", "eve", "fay", "guy"}) {
    people += std::string(person) + (person == std::string("guy") ? ": 2" : ": 3") + " faces, " + kTooFew;
  }
  EXPECT_EQ(listing.out, "Warning: " + work + "/test.jpg: not a crop name (tag name, then run number); skipped\n" +
                             list + ": 20 crops of 7 people, 1 files skipped\n" + people);
  // One line per crop, in run-number order, each labelled with its tag name.
  std::istringstream lines(readFile(list));
  std::string line;
  int number = 0;
  for (; std::getline(lines, line); number++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("([a-z]+) (.*)/([a-z]+)([0-9]+)\\.jpg"))) << line;
    EXPECT_EQ(m[1], m[3]) << line;
    EXPECT_EQ(m[2], work) << line;
    EXPECT_EQ(m[4], std::to_string(number)) << line;
  }
  EXPECT_EQ(number, 20);

  // Trained on the harvest and tested on it, the nearest neighbour names every face.
  ProgramRun eval = runProgram({kEvalBin, "--json", list, list}, dir);
  ASSERT_EQ(eval.status, 0) << eval.out;
  nlohmann::json report = nlohmann::json::parse(eval.out);
  EXPECT_EQ(report["training"]["images"], 20) << eval.out;
  EXPECT_EQ(report["training"]["people"], 7) << eval.out;
  EXPECT_EQ(report["training"]["width"], 40) << eval.out;
  EXPECT_EQ(report["training"]["height"], 40) << eval.out;
  EXPECT_EQ(report["classifiers"][1]["name"], "nn") << eval.out;
  EXPECT_EQ(report["classifiers"][1]["threshold"], 100) << eval.out;
  EXPECT_EQ(report["classifiers"][1]["accuracy"], 1) << eval.out;
}
#endif
