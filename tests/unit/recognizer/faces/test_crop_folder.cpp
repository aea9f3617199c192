// The folder --save-crops writes: the faces as cut under PERSON/PHOTO.png, made
// whole under a temporary name; replaced (with --force) only when what is there
// is such a folder, never through a link, and everything else left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "recognizer/faces/crop_folder.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

// Faces of the people given, two a person, each a flat grey of its own.
PhotoFolder facesOf(const std::vector<std::string>& people) {
  PhotoFolder folder;
  int shade = 20;
  for (const std::string& person : people) {
    for (const char* photo : {"one.jpg", "two.png"}) {
      folder.faces.push_back({person, "/photos/" + person + "/" + photo, cv::Mat(40, 40, CV_8UC3, cv::Scalar::all(shade)), {}});
      shade += 30;
    }
  }
  return folder;
}

// Every entry below `dir` (links not followed) with its kind and, for a file, its bytes.
std::map<std::string, std::string> treeOf(const std::string& dir) {
  std::map<std::string, std::string> tree;
  if (fs::is_symlink(dir)) return {{"", "link to " + fs::read_symlink(dir).string()}};
  if (!fs::is_directory(dir)) return {{"", fs::exists(dir) ? "file " + readAll(dir) : "none"}};
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().string().substr(dir.size());
    tree[name] = it->is_symlink() ? "link" : it->is_directory() ? "folder" : it->is_regular_file() ? "file " + readAll(it->path().string()) : "other";
  }
  return tree;
}

// The hidden entries beside `dir`: temporaries left behind.
std::vector<std::string> hiddenBeside(const std::string& dir) {
  std::vector<std::string> hidden;
  for (const auto& entry : fs::directory_iterator(fs::path(dir).parent_path())) {
    if (entry.path().filename().string()[0] == '.') hidden.push_back(entry.path().filename().string());
  }
  return hidden;
}

void expectFaces(const std::string& dir, const PhotoFolder& folder) {
  std::size_t files = 0;
  for (const PhotoFace& face : folder.faces) {
    std::string path = dir + "/" + face.label + "/" + fs::path(face.source).filename().string() + ".png";
    cv::Mat saved = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_FALSE(saved.empty()) << path;
    EXPECT_EQ(cv::norm(saved, face.face, cv::NORM_INF), 0) << path;  // PNG keeps every pixel
    files++;
  }
  std::size_t found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) found += entry.is_regular_file();
  EXPECT_EQ(found, files);
}

TEST(CropFolder, TheFacesAsCutUnderANewFolderThenAFolderOfFacesReplacedWhole) {
  std::string dir = makeScratchDir("CropFolder.Save") + "/crops";
  PhotoFolder first = facesOf({"ada", "zed"});
  ASSERT_EQ(saveFaceCrops(dir, first), "");
  expectFaces(dir, first);
  EXPECT_EQ(notACropFolder(dir), "");
  EXPECT_EQ(saveFaceCrops(dir, facesOf({"ada"})),
            "Error: " + dir + " exists already; give --force to replace it, or another name");
  expectFaces(dir, first);

  // Replaced as a whole: zed, whom the new faces do not hold, is gone.
  PhotoFolder second = facesOf({"ada", "boris"});
  second.faces[0].face.setTo(cv::Scalar::all(250));
  ASSERT_EQ(saveFaceCrops(dir + "/", second, true), "");
  expectFaces(dir, second);
  EXPECT_FALSE(fs::exists(dir + "/zed"));
  EXPECT_EQ(hiddenBeside(dir), std::vector<std::string>{});
  // An empty folder holds nothing to lose.
  fs::create_directories(dir + "-empty");
  EXPECT_EQ(saveFaceCrops(dir + "-empty", second, true), "");
  expectFaces(dir + "-empty", second);
}

TEST(CropFolder, AnythingButAFolderOfFacesIsRefusedAndLeftAsItWas) {
  std::string scratch = makeScratchDir("CropFolder.Refused");
  writeTextFile(scratch + "/outside.png", "the user's");
  fs::create_directories(scratch + "/faces/ada");
  writeTextFile(scratch + "/faces/ada/one.jpg.png", "a face");
  struct Case {
    std::string what;
    std::function<void(const std::string&)> make;
    std::string why;
  } cases[] = {
      {"a link to a folder of faces", [&](const std::string& d) { fs::create_directory_symlink(scratch + "/faces", d); },
       "it is a symbolic link"},
      {"a file", [](const std::string& d) { writeTextFile(d, "notes"); }, "it is not a folder"},
      {"a file beside the people", [](const std::string& d) { fs::create_directories(d + "/ada"); writeTextFile(d + "/notes.txt", "mine"); },
       "it holds notes.txt, which is not a person's folder"},
      {"a file in a person's folder", [](const std::string& d) { fs::create_directories(d + "/ada"); writeTextFile(d + "/ada/notes.txt", "mine"); },
       "it holds ada/notes.txt, which is not a face lorvex wrote"},
      {"a link named like a face", [&](const std::string& d) { fs::create_directories(d + "/ada"); fs::create_symlink(scratch + "/outside.png", d + "/ada/x.png"); },
       "it holds ada/x.png, which is not a face lorvex wrote"},
      {"a person's folder that is a link", [&](const std::string& d) { fs::create_directories(d); fs::create_directory_symlink(scratch + "/faces/ada", d + "/ada"); },
       "it holds a link, ada"},
      {"a folder in a person's folder", [](const std::string& d) { fs::create_directories(d + "/ada/more.png"); },
       "it holds ada/more.png, which is not a face lorvex wrote"},
      {"a pipe named like a face", [](const std::string& d) { fs::create_directories(d + "/ada"); mkfifo((d + "/ada/x.png").c_str(), 0644); },
       "it holds ada/x.png, which is not a face lorvex wrote"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = scratch + "/case" + std::to_string(n++) + "/crops";
    fs::create_directories(fs::path(dir).parent_path());
    c.make(dir);
    std::map<std::string, std::string> before = treeOf(dir);
    EXPECT_EQ(notACropFolder(dir), c.why);
    EXPECT_EQ(saveFaceCrops(dir, facesOf({"ada"}), true),
              "Error: " + dir + " is not a folder of training faces lorvex wrote (" + c.why +
                  "); --force replaces only such a folder (PERSON/PHOTO.png)");
    EXPECT_EQ(saveFaceCrops(dir, facesOf({"ada"})),
              "Error: " + dir + " exists already; the training faces are written only into a new folder");
    EXPECT_EQ(treeOf(dir), before);
    EXPECT_EQ(hiddenBeside(dir), std::vector<std::string>{});
  }
  EXPECT_EQ(readAll(scratch + "/outside.png"), "the user's");
  EXPECT_EQ(readAll(scratch + "/faces/ada/one.jpg.png"), "a face");
}

TEST(CropFolder, ALabelThatCannotNameAFolderWritesNothing) {
  std::string scratch = makeScratchDir("CropFolder.Labels");
  for (const char* label : {"..", ".", "", "a/b", "../../escaped"}) {
    SCOPED_TRACE(label);
    PhotoFolder folder = facesOf({"ada", label});
    std::string error = saveFaceCrops(scratch + "/crops", folder);
    EXPECT_EQ(error.rfind("Error: the person ", 0), 0u) << error;
    EXPECT_NE(error.find("cannot name a folder of " + scratch + "/crops"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(scratch));
  }
}

// A face that cannot be written (two photos of one name in a person's inner
// folders, read with --recursive, both become ada/one.jpg.png) fails the save
// and leaves neither the folder nor its half-written temporary; whether new or
// replacing one, the folder that is kept has the mode mkdir gives under the
// umask, not the temporary's 0700.
TEST(CropFolder, AFailedWriteLeavesNothingAndAKeptFolderHasMkdirsMode) {
  std::string scratch = makeScratchDir("CropFolder.Failed");
  PhotoFolder clashing = facesOf({"ada"});
  clashing.faces[0].source = "/photos/ada/2019/one.jpg";
  clashing.faces[1].source = "/photos/ada/2020/one.jpg";
  const std::string dir = scratch + "/crops";
  std::string error = saveFaceCrops(dir, clashing);
  EXPECT_EQ(error.rfind("Error: cannot write " + dir + "/ada/one.jpg.png: ", 0), 0u) << error;
  EXPECT_TRUE(fs::is_empty(scratch));

  const mode_t before = umask(022);
  ASSERT_EQ(saveFaceCrops(dir, facesOf({"ada"})), "");
  struct stat info {};
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  umask(027);
  ASSERT_EQ(saveFaceCrops(dir, facesOf({"boris"}), true), "");
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0750u);
  umask(before);
  // A replacement that fails keeps the old faces whole and leaves nothing beside.
  EXPECT_EQ(saveFaceCrops(dir, clashing, true).rfind("Error: cannot write " + dir + "/ada/one.jpg.png: ", 0), 0u);
  expectFaces(dir, facesOf({"boris"}));
  EXPECT_EQ(hiddenBeside(dir), std::vector<std::string>{});
}

}  // namespace
