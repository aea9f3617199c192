// Reading a folder of a user's photos: labels from folder names byte for byte,
// the photos a person's folder holds, what is skipped and said, the counts per
// person; and the faces each person needs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/detectors/haar/cascade_lookup.hpp"
#include "recognizer/routes/designed/faces_needed.hpp"
#include "recognizer/faces/photo_folder.hpp"
#include "testing/encoded_images.hpp"
#include "testing/photo_folders.hpp"
#include "testing/run_program.hpp"
#include "testing/single_thread_environment.hpp"
#include "common/detectors/haar/haar.hpp"

namespace fs = std::filesystem;

namespace {

cv::CascadeClassifier loadedCascade() {
  cv::CascadeClassifier cascade;
  loadCascade(cascade, cascadePath("haarcascade_frontalface_alt.xml"));
  return cascade;
}

// What readPhotoFolder said on its notes stream.
struct ReadFolder {
  std::string error, notes;
  PhotoFolder folder;
};

ReadFolder readFolder(const std::string& dir, FaceCut cut = FaceCut::clean, FaceResize resize = FaceResize::cubic,
                      const PhotoChoices& choices = PhotoChoices()) {
  cv::CascadeClassifier cascade = loadedCascade();
  HaarDetector detector(cascade);
  ReadFolder read;
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* notes = open_memstream(&buffer, &size);
  read.error = readPhotoFolder(dir, detector, cut, read.folder, notes, resize, nullptr, FaceAlign::none, choices);
  std::fclose(notes);
  read.notes.assign(buffer, size);
  free(buffer);
  return read;
}

PhotoChoices choicesOf(bool largestFace, bool recursive, bool sayPassedOver) {
  PhotoChoices choices;
  choices.largestFace = largestFace;
  choices.recursive = recursive;
  choices.sayPassedOver = sayPassedOver;
  return choices;
}

// A photo of one demo person (none: an empty wall), or of two, the first
// larger, that the cascade finds as drawn.
void writePhoto(const std::string& path, const std::vector<std::string>& people) {
  using namespace photo_folders_detail;
  fs::create_directories(fs::path(path).parent_path());
  cv::CascadeClassifier cascade = loadedCascade();
  HaarDetector detector(cascade);
  cv::RNG rng(7);
  bool written = people.empty()     ? cv::imwrite(path, wall(cv::Size(300, 200)))
                 : people.size() == 1 ? writeOnePersonPhoto(path, people[0], cv::Size(640, 480), rng, cascade)
                                      : writeTwoPeoplePhoto(path, people[0], people[1], cascade);
  ASSERT_TRUE(written) << path;
}

}  // namespace

// Folder names that a list could not hold (a space, digits at the end, UTF-8)
// are labels as they are; people and photos come in byte order.
TEST(PhotoFolder, LabelsAreFolderNamesAndOddFilesAreSaid) {
  std::string dir = makeScratchDir("PhotoFolder.Labels");
  writePhoto(dir + "/person01/b.png", {"ada"});
  writePhoto(dir + "/person01/a.jpg", {"ada"});
  writePhoto(dir + "/Zo\xc3\xab K/1.bmp", {"boris"});
  writePhoto(dir + "/Zo\xc3\xab K/two.png", {"boris", "chen"});
  writePhoto(dir + "/person01/.hidden.png", {"ada"});     // passed over
  writePhoto(dir + "/person01/deeper/x.png", {"ada"});    // below a person: passed over
  writeTextFile(dir + "/person01/notes.txt", "not a photo");
  writePhoto(dir + "/person01/wall.png", {});
  writeTextFile(dir + "/loose.png", "a file beside the people is none of them");
  fs::create_directories(dir + "/nobody");
  ReadFolder read = readFolder(dir);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.folder.people.size(), 3u);
  const std::string zoe = "Zo\xc3\xab K";
  EXPECT_EQ(read.folder.people[0].label, zoe);  // 'Z' sorts before 'n' and 'p'
  EXPECT_EQ(read.folder.people[1].label, "nobody");
  EXPECT_EQ(read.folder.people[2].label, "person01");
  EXPECT_EQ(personPhotosLine(read.folder.people[0]), zoe + ": 2 images read, 2 faces used, 0 skipped");
  EXPECT_EQ(personPhotosLine(read.folder.people[1]), "nobody: 0 images read, 0 faces used, 0 skipped");
  EXPECT_EQ(personPhotosLine(read.folder.people[2]), "person01: 4 images read, 2 faces used, 2 skipped");
  std::vector<std::string> sources;
  for (const PhotoFace& face : read.folder.faces) {
    sources.push_back(face.source.substr(dir.size() + 1));
    EXPECT_EQ(face.face.size(), cv::Size(kCropSize, kCropSize));
    EXPECT_EQ(face.face.type(), CV_8UC3);
  }
  EXPECT_EQ(sources, (std::vector<std::string>{zoe + "/1.bmp", zoe + "/two.png", "person01/a.jpg", "person01/b.png"}));
  EXPECT_EQ(read.notes, dir + "/" + zoe + "/two.png: 2 faces found, the largest is used\n" + dir +
                            "/person01/notes.txt: not an image OpenCV reads, skipped\n" + dir +
                            "/person01/wall.png: no face found, skipped\n");
  ImageSet set("training");
  addPhotoFaces(read.folder, set);
  EXPECT_EQ(set.nClasses, 2);  // nobody has no face
  EXPECT_EQ(set.nSamples, 4);
  EXPECT_EQ(set.imageClasses[0].className, zoe);
}

// As lorvex reads a folder with options: a photo of several faces is skipped
// (saying which face --largest-face would take), and what is passed over is
// said; with --recursive a person's inner folders hold their photos too, but
// a link that leads back up is not followed.
TEST(PhotoFolder, GroupPhotosAreSkippedAndInnerFoldersSaidOrRead) {
  std::string dir = makeScratchDir("PhotoFolder.Choices");
  writePhoto(dir + "/ada/a.png", {"ada"});
  writePhoto(dir + "/ada/deeper/b.png", {"ada"});
  writePhoto(dir + "/ada/deeper/deepest/c.png", {"ada"});
  writePhoto(dir + "/boris/two.png", {"boris", "chen"});
  writeTextFile(dir + "/loose.png", "a file beside the people is none of them");
  fs::create_directory_symlink("..", dir + "/ada/deeper/up");
  struct Case {
    const char* name;
    PhotoChoices choices;
    std::vector<std::string> sources;
    std::vector<std::string> notes;  // each a part of a line, in order
  } cases[] = {
      {"skip and say",
       choicesOf(false, false, true),
       {"ada/a.png"},
       {"/loose.png: a file beside the person folders, passed over",
        "/ada/deeper: a folder in ada's folder, passed over (--recursive takes its photos as ada's)",
        "/boris/two.png: 2 faces found (--largest-face takes the largest, "}},
      {"recursive, largest",
       choicesOf(true, true, true),
       {"ada/a.png", "ada/deeper/b.png", "ada/deeper/deepest/c.png", "boris/two.png"},
       {"/loose.png: a file beside the person folders, passed over",
        "/boris/two.png: 2 faces found, the largest is used"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadFolder read = readFolder(dir, FaceCut::clean, FaceResize::cubic, c.choices);
    ASSERT_EQ(read.error, "");
    std::vector<std::string> sources;
    for (const PhotoFace& face : read.folder.faces) sources.push_back(face.source.substr(dir.size() + 1));
    EXPECT_EQ(sources, c.sources);
    size_t at = 0;
    for (const std::string& note : c.notes) {
      at = read.notes.find(dir + note, at);
      EXPECT_NE(at, std::string::npos) << note << "\n" << read.notes;
    }
    EXPECT_EQ(static_cast<size_t>(std::count(read.notes.begin(), read.notes.end(), '\n')), c.notes.size()) << read.notes;
  }
  // The skipped photo's line says where the face --largest-face would take is,
  // in the photo's own pixels: boris is drawn 160 wide about (260-295, 220).
  ReadFolder skipped = readFolder(dir, FaceCut::clean, FaceResize::cubic, choicesOf(false, false, true));
  std::smatch box;
  ASSERT_TRUE(std::regex_search(skipped.notes, box, std::regex("takes the largest, ([0-9]+)x([0-9]+) at (-?[0-9]+),(-?[0-9]+)\\)")))
      << skipped.notes;
  const int w = std::stoi(box[1]), h = std::stoi(box[2]), x = std::stoi(box[3]), y = std::stoi(box[4]);
  EXPECT_NEAR(x + w / 2, 278, 40) << box[0];
  EXPECT_NEAR(y + h / 2, 220, 40) << box[0];
  EXPECT_NEAR(w, 160, 60) << box[0];
}

// The network's 150 x 150 square of each face (67 kB) is cut and kept only
// when asked, for a folder of photos and a harvest alike: a route that does
// not take it keeps 5 kB a face.
TEST(PhotoFolder, TheNetworkSquaresAreKeptOnlyWhenAsked) {
  std::string dir = makeScratchDir("PhotoFolder.Squares");
  writePhoto(dir + "/photos/ada/a.png", {"ada"});
  writePhoto(dir + "/photos/boris/b.png", {"boris"});
  fs::create_directories(dir + "/harvest");
  ASSERT_TRUE(cv::imwrite(dir + "/harvest/ada0.jpg", cv::Mat(40, 40, CV_8UC3, cv::Scalar(90, 100, 110))));
  writeTextFile(dir + "/harvest/manifest.csv", "file,name\nada0.jpg,ada\n");
  for (const char* folder : {"photos", "harvest"}) {
    for (bool squares : {false, true}) {
      PhotoChoices choices;
      choices.networkSquares = squares;
      ReadFolder read = readFolder(dir + "/" + folder, FaceCut::clean, FaceResize::cubic, choices);
      ASSERT_EQ(read.error, "") << folder;
      ASSERT_FALSE(read.folder.faces.empty()) << folder;
      for (const PhotoFace& face : read.folder.faces) {
        EXPECT_EQ(face.embeddingFace.size(), squares ? cv::Size(150, 150) : cv::Size()) << folder << " " << squares;
        EXPECT_EQ(face.face.size(), cv::Size(40, 40));
      }
    }
  }
}

// Of two faces the largest is taken, cut as the cut says.
TEST(PhotoFolder, TheLargestFaceIsCutAsTheCutSays) {
  std::string dir = makeScratchDir("PhotoFolder.Largest");
  writePhoto(dir + "/boris/two.png", {"boris", "chen"});
  cv::CascadeClassifier cascade = loadedCascade();
  HaarDetector detector(cascade);
  cv::Mat frame = photoWithMargin(cv::imread(dir + "/boris/two.png", cv::IMREAD_COLOR));
  std::vector<cv::Rect> faces = findFaces(frame, cascade);
  ASSERT_EQ(faces.size(), 2u);
  size_t largest = faces[0].area() > faces[1].area() ? 0 : 1;
  ASSERT_LT(faces[largest].x, 320 + 400);  // boris, drawn large on the left of the photo
  for (FaceCut cut : {FaceCut::clean, FaceCut::marked}) {
    ReadFolder read = readFolder(dir, cut);
    ASSERT_EQ(read.folder.faces.size(), 1u);
    cv::Mat copy = frame.clone();
    cv::Mat expected = cutFaces(copy, faces, cut)[largest];
    EXPECT_EQ(cv::norm(read.folder.faces[0].face, expected, cv::NORM_INF), 0) << faceCutName(cut);
  }
}

TEST(PhotoFolder, AFolderWithoutPeopleOrThatCannotBeReadIsOneLine) {
  std::string dir = makeScratchDir("PhotoFolder.Empty");
  writeTextFile(dir + "/a.png", "");
  EXPECT_EQ(readFolder(dir).error,
            "Error: " + dir + ": no person folders (give one folder per person, named for them, holding photos)");
  EXPECT_EQ(readFolder(dir + "/missing").error.rfind("Error: " + dir + "/missing: cannot read the folder: ", 0), 0u);
  EXPECT_FALSE(isPhotoFolder(dir + "/a.png"));
  EXPECT_TRUE(isPhotoFolder(dir));
}

namespace {

// readBoundedImage of `path` as the user `uid` (in a child process), for a
// file's permissions to count when the tests run as root.
std::string readAs(uid_t uid, const std::string& path) {
  int out[2];
  if (pipe(out) != 0) return "(no pipe)";
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    cv::Mat image;
    std::string why = setgid(uid) == 0 && setuid(uid) == 0 ? readBoundedImage(path, kTrainingPhotoBound, image)
                                                           : "(cannot become the user)";
    ssize_t written = write(out[1], why.data(), why.size());
    _exit(written == static_cast<ssize_t>(why.size()) ? 0 : 1);
  }
  close(out[1]);
  std::string why;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) why.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return why;
}

}  // namespace

// What is not decoded, and why, in the words of the line that skips it: a
// file that states more pixels than the bound in its header (however small
// the file: a few bytes here), a JPEG cut short (libjpeg would decode it grey
// below the cut and say so without a file name), a file that cannot be opened
// (the system's reason), anything but a regular file (never waited on).
TEST(PhotoFolder, ImagesAreSizedByTheirHeadersAndSayWhyTheyAreNotRead) {
  std::string dir = makeScratchDir("PhotoFolder.Bounded");
  const std::string jpeg = encoded(".jpg", {}, 3, {300, 200});
  const std::string photoBound = " pixels, more than the 120000000 a training photo may have; not decoded";
  struct Case {
    std::string what, file, bytes;
    const ImageBound& bound;
    std::string why;
  } cases[] = {
      {"a PNG of 30000 x 30000", "bomb.png", pngHeader(30000, 30000), kTrainingPhotoBound,
       "the photo is 30000 x 30000" + photoBound},
      {"a lossless WebP of 16383 x 16383", "bomb.webp", losslessWebpHeader(16383, 16383), kTrainingPhotoBound,
       "the photo is 16383 x 16383" + photoBound},
      {"a JPEG frame of 65535 x 40000", "bomb.jpg", hugeJpegHeader(65535, 40000), kTrainingPhotoBound,
       "the photo is 65535 x 40000" + photoBound},
      {"a PNG at the bound", "ok.png", pngHeader(12000, 10000), kTrainingPhotoBound,
       "not an image OpenCV reads"},  // within the bound, so decoded: it holds no image data
      {"a crop larger than tessaly writes", "crop.png", pngHeader(4097, 4096), kHarvestCropBound,
       "the crop is 4097 x 4096 pixels, more than the largest tessaly writes, 4096 x 4096; not decoded"},
      {"a JPEG cut short", "cut.jpg", jpeg.substr(0, jpeg.size() * 3 / 4), kTrainingPhotoBound,
       "a JPEG cut short (its data ends before its end marker)"},
      {"text", "notes.png", "not a photo", kTrainingPhotoBound, "not an image OpenCV reads"},
      {"a whole JPEG", "whole.jpg", jpeg, kTrainingPhotoBound, ""},
      {"a grey PNG", "grey.png", encoded(".png", {}, 1), kTrainingPhotoBound, ""},
  };
  for (const Case& c : cases) {
    writeTextFile(dir + "/" + c.file, c.bytes);
    cv::Mat image;
    EXPECT_EQ(readBoundedImage(dir + "/" + c.file, c.bound, image), c.why) << c.what;
    if (c.why.empty()) {
      EXPECT_EQ(image.type(), CV_8UC3) << c.what;
    } else {
      EXPECT_TRUE(image.empty()) << c.what;
    }
  }
  cv::Mat image;
  EXPECT_EQ(readBoundedImage(dir + "/missing.png", kTrainingPhotoBound, image),
            "cannot be read: No such file or directory");
  ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0644), 0);
  EXPECT_EQ(readBoundedImage(dir + "/pipe.png", kTrainingPhotoBound, image), "not a regular file");
  EXPECT_EQ(readBoundedImage(dir, kTrainingPhotoBound, image), "not a regular file");
  const std::string locked = dir + "/locked.jpg";
  writeTextFile(locked, jpeg);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(readAs(geteuid() == 0 ? 65534 : geteuid(), locked), "cannot be read: Permission denied");
}

// A black margin of half the longer side, at most kPhotoMarginMax, the photo
// unchanged inside it.
TEST(PhotoFolder, PhotosAreSearchedOnABlackMargin) {
  struct Case {
    cv::Size photo, framed;
  } cases[] = {{{92, 112}, {92 + 112, 112 + 112}}, {{640, 480}, {1280, 1120}}, {{2000, 100}, {2640, 740}}};
  for (const Case& c : cases) {
    cv::Mat photo(c.photo, CV_8UC3, cv::Scalar(10, 20, 30));
    cv::Mat framed = photoWithMargin(photo);
    EXPECT_EQ(framed.size(), c.framed);
    const int margin = (framed.cols - photo.cols) / 2;
    EXPECT_EQ(cv::norm(framed(cv::Rect(margin, margin, photo.cols, photo.rows)), photo, cv::NORM_INF), 0);
    EXPECT_EQ(framed.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
  }
}

// The faces needed: more than the 10-fold search holds out of the pair with
// the largest other person (round(n / 10) of n rows).
TEST(FacesNeeded, EachPersonIsJudgedAgainstTheLargestOther) {
  struct Case {
    int largestOther, needed;
  } needs[] = {{1, 1}, {3, 1}, {4, 2}, {5, 2}, {12, 2}, {13, 3}, {25, 4}, {100, 12}};
  for (const Case& c : needs) EXPECT_EQ(facesNeededForFolds(c.largestOther), c.needed) << c.largestOther;
  EXPECT_EQ(tooFewFacesLines({{"ada", 5}, {"boris", 5}}), std::vector<std::string>{});
  EXPECT_EQ(tooFewFacesLines({{"ada", 1}, {"boris", 3}}), std::vector<std::string>{});  // no fold is held out
  EXPECT_EQ(tooFewFacesLines({{"ada", 5}, {"b\x1b", 1}, {"chen", 14}, {"dora", 0}}),
            (std::vector<std::string>{
                "error: b\\x1B has 1 face; the pairwise machines' 10-fold search needs at least 3 (next to chen's 14)",
                "error: dora has 0 faces; the pairwise machines' 10-fold search needs at least 3 (next to chen's 14)"}));
  EXPECT_EQ(tooFewFacesLines({{"ada", 1}}), std::vector<std::string>{});  // one person: the set's limits say it
}

// A harvest folder with its manifest: the names come from the manifest (names
// ending in digits stay apart), the crops are taken as they are.
TEST(PhotoFolder, AHarvestManifestGivesTheNames) {
  std::string dir = makeScratchDir("PhotoFolder.Manifest");
  cv::Mat crop(40, 40, CV_8UC3, cv::Scalar(90, 100, 110));
  for (const char* name : {"person01.jpg", "person012.jpg", "person0112.jpg", "person02.jpg"}) {
    ASSERT_TRUE(cv::imwrite(dir + "/" + name, crop));
  }
  cv::imwrite(dir + "/wide.jpg", cv::Mat(40, 48, CV_8UC3, cv::Scalar::all(0)));
  writeTextFile(dir + "/manifest.csv",
                "file,name,address,tagX,tagY,rect\r\n"
                "person01.jpg,person0,http://a/1.jpg,10,20,\"1 2 3 4\"\r\n"
                "person012.jpg,person01,\"http://a/2,b.jpg\",10,20,1 2 3 4\r\n"
                "person0112.jpg,person0,http://a/3.jpg,1,2,x\r\n"
                "missing.jpg,\"Ann \"\"A\"\" Lee\",http://a/4.jpg,1,2,x\r\n"
                "wide.jpg,person01,http://a/5.jpg,1,2,x\r\n"
                "person02.jpg,person01,http://a/6.jpg,1,2,x\r\n");
  EXPECT_TRUE(isHarvestFolder(dir));
  ReadFolder read = readFolder(dir);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.folder.people.size(), 3u);
  EXPECT_EQ(personPhotosLine(read.folder.people[0]), "person0: 2 images read, 2 faces used, 0 skipped");
  EXPECT_EQ(personPhotosLine(read.folder.people[1]), "person01: 3 images read, 2 faces used, 1 skipped");
  EXPECT_EQ(personPhotosLine(read.folder.people[2]), "Ann \"A\" Lee: 1 image read, 0 faces used, 1 skipped");
  EXPECT_EQ(read.notes, dir + "/missing.jpg: cannot be read: No such file or directory, skipped\n" + dir +
                            "/wide.jpg: not a square crop of 40x40 or more, skipped\n");
  std::vector<std::string> labels;
  for (const PhotoFace& face : read.folder.faces) labels.push_back(face.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"person0", "person0", "person01", "person01"}));
  writeTextFile(dir + "/manifest.csv", "file,name\nperson01.jpg\n");
  EXPECT_EQ(readFolder(dir).error, "Error: " + dir + "/manifest.csv:2: expected a file and a name");
}

// Crops of tessaly --cut-size N train as 40 x 40 faces: a 40 x 40 crop as it
// is, a larger square one brought down by the --resize interpolation; one that
// is not square or smaller than 40 x 40 is skipped with a line.
TEST(PhotoFolder, HarvestCropsOfAnySquareSizeTrainAs40x40) {
  std::string dir = makeScratchDir("PhotoFolder.CutSizes");
  cv::Mat photo(300, 300, CV_8UC3);
  cv::randu(photo, cv::Scalar::all(0), cv::Scalar::all(255));
  struct Case {
    cv::Size size;
    bool used;
  } cases[] = {{{40, 40}, true}, {{96, 96}, true}, {{150, 150}, true}, {{30, 30}, false}, {{96, 80}, false}};
  std::string manifest = "file,name\n";
  for (const Case& c : cases) {
    cv::Mat crop;
    cv::resize(photo, crop, c.size, 0, 0, cv::INTER_CUBIC);
    std::string file = "p" + std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + ".png";
    ASSERT_TRUE(cv::imwrite(dir + "/" + file, crop));
    manifest += file + ",p\n";
  }
  writeTextFile(dir + "/manifest.csv", manifest);
  for (FaceResize resize : {FaceResize::cubic, FaceResize::area}) {
    ReadFolder read = readFolder(dir, FaceCut::clean, resize);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.notes, dir + "/p30x30.png: not a square crop of 40x40 or more, skipped\n" + dir +
                              "/p96x80.png: not a square crop of 40x40 or more, skipped\n");
    ASSERT_EQ(read.folder.faces.size(), 3u);
    size_t k = 0;
    for (const Case& c : cases) {
      if (!c.used) continue;
      const PhotoFace& face = read.folder.faces[k++];
      cv::Mat crop = cv::imread(face.source, cv::IMREAD_COLOR), expected;
      cv::resize(crop, expected, cv::Size(40, 40), 0, 0, interpolationOf(resize));
      if (c.size.width == 40) expected = crop;  // never resampled
      ASSERT_EQ(face.face.size(), cv::Size(40, 40)) << face.source;
      EXPECT_EQ(cv::norm(face.face, expected, cv::NORM_INF), 0) << face.source;
    }
  }
}
