// tessaly-list: a lorvex training list from a folder of tessaly's crops.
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

#include "testing/encoded_images.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kListBin = std::string(LORVEX_BUILD_DIR) + "/tessaly-list";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kTooFew = "too few to train (the recognizer's 10-fold search needs at least 10)\n";

void writeCrop(const std::string& path) { cv::imwrite(path, cv::Mat(40, 40, CV_8UC3, cv::Scalar(90, 120, 150))); }

}  // namespace

// Without a manifest a name that may end in digits is refused, naming each file;
// the harvest's manifest gives every crop its tag name, digits and all.
TEST(TessalyList, LabelsCropsInRunOrderByTagNameOrByTheManifest) {
  std::string dir = makeScratchDir("TessalyList.Labels");
  std::string crops = dir + "/crops", list = dir + "/list.txt";
  fs::create_directories(crops);
  for (const char* name : {"ann0", "bob1", "ann2", "mary_ann_smith10", "person013", "bob12", "12", "test"}) {
    writeCrop(crops + "/" + name + ".jpg");
  }
  writeTextFile(crops + "/eve3.jpg", "not an image");
  writeCrop(crops + "/notes5.png");  // not a tessaly crop: only .jpg files are listed
  // 10 .jpg files: run numbers 0..9 are plain, "013" has a leading zero, 10 and 12 exceed 9.
  ProgramRun run = runProgram({kListBin, crops, list}, dir);
  EXPECT_EQ(run.status, 1) << run.out;
  const std::string digits = ": the tag name may end in digits, so the crop may be another person's than ";
  const std::string notACrop = ": not a crop name (tag name, then run number); skipped\n";
  EXPECT_EQ(run.out,
            "Warning: " + crops + "/12.jpg" + notACrop +
            "Warning: " + crops + "/eve3.jpg: does not decode as an image; skipped\n"
            "Warning: " + crops + "/test.jpg" + notACrop +
            "Error: " + crops + "/mary_ann_smith10.jpg" + digits + "\"mary_ann_smith\"; give the harvest's --manifest\n"
            "Error: " + crops + "/bob12.jpg" + digits + "\"bob\"; give the harvest's --manifest\n"
            "Error: " + crops + "/person013.jpg" + digits + "\"person\"; give the harvest's --manifest\n"
            "Error: 3 crops whose names could belong to two people; " + list + " not written\n");
  EXPECT_FALSE(fs::exists(list));

  // Two manifests, as two shards write them; a quoted name with a comma.
  writeTextFile(dir + "/a.csv", "file,name,address,tag_x,tag_y,face_x,face_y,face_width,face_height\n"
                                "ann0.jpg,ann,http://h/1.jpg,10,20,1,2,30,30\n"
                                "bob1.jpg,\"bob, jr\",\"http://h/1,2.jpg\",50,20,40,2,30,30\n"
                                "mary_ann_smith10.jpg,mary_ann_smith1,http://h/2.jpg,1,1,0,0,9,9\n");
  writeTextFile(dir + "/b.csv", "file,name,address,tag_x,tag_y,face_x,face_y,face_width,face_height\r\n"
                                "ann2.jpg,ann,http://h/3.jpg,1,1,0,0,9,9\r\n"
                                "person013.jpg,person01,http://h/3.jpg,1,1,0,0,9,9\r\n"
                                "bob12.jpg,bob1,http://h/3.jpg,1,1,0,0,9,9\r\n"
                                "eve3.jpg,eve,http://h/3.jpg,1,1,0,0,9,9\r\n");
  run = runProgram({kListBin, "--manifest", dir + "/a.csv", "--manifest", dir + "/b.csv", crops, list}, dir);
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string notListed = ": not in the manifest; skipped\n";
  EXPECT_EQ(run.out, "Warning: " + crops + "/12.jpg" + notListed +
                         "Warning: " + crops + "/bob1.jpg: a name with a space or a line break cannot be a list line; "
                         "skipped\n"
                         "Warning: " + crops + "/eve3.jpg: does not decode as an image; skipped\n"
                         "Warning: " + crops + "/test.jpg" + notListed + list +
                         ": 5 crops of 4 people, 4 files skipped\n"
                         "ann: 2 faces, " + kTooFew + "bob1: 1 face, " + kTooFew + "mary_ann_smith1: 1 face, " + kTooFew +
                         "person01: 1 face, " + kTooFew);
  EXPECT_EQ(readFile(list), "ann " + crops + "/ann0.jpg\nann " + crops + "/ann2.jpg\nmary_ann_smith1 " + crops +
                                "/mary_ann_smith10.jpg\nbob1 " + crops + "/bob12.jpg\nperson01 " + crops +
                                "/person013.jpg\n");

  // One file named for two people is no label at all.
  writeTextFile(dir + "/c.csv", "ann0.jpg,anna,http://h/1.jpg,10,20,1,2,30,30\n");
  run = runProgram({kListBin, "--force", "--manifest", dir + "/a.csv", "--manifest", dir + "/c.csv", crops, list}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error: " + dir + "/c.csv names ann0.jpg \"anna\", an earlier manifest \"ann\"\n");
}

// A crop is sized by its header before it is decoded: one that states more
// pixels than tessaly ever writes is not decoded (a few bytes may state 65535 x
// 40000), nor a JPEG cut short (libjpeg would decode it grey below the cut).
TEST(TessalyList, CropsLargerThanTessalyWritesOrCutShortAreNotDecoded) {
  std::string dir = makeScratchDir("TessalyList.Bounded");
  std::string crops = dir + "/crops", list = dir + "/list.txt";
  fs::create_directories(crops);
  writeCrop(crops + "/ann0.jpg");
  writeTextFile(crops + "/ann1.jpg", hugeJpegHeader(65535, 40000));
  const std::string whole = readFile(crops + "/ann0.jpg");
  writeTextFile(crops + "/ann2.jpg", whole.substr(0, whole.size() - 40));
  cv::imwrite(crops + "/ann3.jpg", cv::Mat(4096, 4096, CV_8UC3, cv::Scalar::all(0)));  // the largest crop written
  ProgramRun run = runProgram({kListBin, crops, list}, dir);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.substr(0, run.out.find(list)),
            "Warning: " + crops + "/ann1.jpg: the crop is 65535 x 40000 pixels, more than the largest tessaly writes, "
            "4096 x 4096; not decoded; skipped\n"
            "Warning: " + crops + "/ann2.jpg: a JPEG cut short (its data ends before its end marker); skipped\n");
  EXPECT_EQ(readFile(list), "ann " + crops + "/ann0.jpg\nann " + crops + "/ann3.jpg\n");
}

// "none", the answer lorvex gives a stranger, is no label either.
TEST(TessalyList, NamesThatWouldSplitAListLineAreSkippedAndAListIsReplacedWholeOnlyWithForce) {
  std::string dir = makeScratchDir("TessalyList.Names");
  std::string crops = dir + "/crops", list = dir + "/list.txt";
  fs::create_directories(crops);
  for (const char* name : {"ann0", "bo b1", "cy\n2", "dee\r3", "none4"}) writeCrop(crops + "/" + name + ".jpg");
  writeTextFile(list, "a list of an earlier run\n");
  ProgramRun refused = runProgram({kListBin, crops, list}, dir);
  EXPECT_EQ(refused.out, "Error: " + list + " exists; not replaced (--force replaces it)\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(readFile(list), "a list of an earlier run\n");
  ProgramRun run = runProgram({kListBin, "--force", crops, list}, dir);
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string why = ": a name with a space or a line break cannot be a list line; skipped\n";
  EXPECT_EQ(run.out, "Warning: " + crops + "/bo b1.jpg" + why + "Warning: " + crops + "/cy\\x0A2.jpg" + why +
                         "Warning: " + crops + "/dee\\x0D3.jpg" + why + "Warning: " + crops +
                         "/none4.jpg: the label none is lorvex's answer for a face of no known person, which no person "
                         "may be named; skipped\n" + list + ": 1 crops of 1 people, 4 files skipped\n" +
                         "ann: 1 face, " + kTooFew + "Too few people to train: 1 of at least 2\n");
  EXPECT_EQ(readFile(list), "ann " + crops + "/ann0.jpg\n");
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST(TessalyList, ReportsUnusableFoldersAndListsWithNonZeroStatus) {
  std::string dir = makeScratchDir("TessalyList.Errors");
  std::string crops = dir + "/crops";
  fs::create_directories(dir + "/empty");
  fs::create_directories(dir + "/with space");
  fs::create_directories(dir + "/line\nbreak");
  fs::create_directories(crops + "/sub");
  writeCrop(dir + "/with space/ann0.jpg");
  writeCrop(crops + "/ann0.jpg");
  writeCrop(dir + "/photo.jpg");
  const std::string cropBytes = readFile(crops + "/ann0.jpg"), photoBytes = readFile(dir + "/photo.jpg");
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  writeTextFile(dir + "/target.txt", "the file a link names");
  fs::create_symlink("target.txt", dir + "/link.txt");
  fs::create_symlink("missing.txt", dir + "/dangling.txt");
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{kListBin, dir + "/empty"}, "Usage: tessaly-list DIR LIST\n", 2},
      {{kListBin, dir + "/missing\x1B", dir + "/l.txt"}, "Error: " + dir + "/missing\\x1B is not a readable directory\n",
       1},
      {{kListBin, dir + "/empty", dir + "/l.txt"}, "Error: " + dir + "/empty: no face crops (TAGNUMBER.jpg)\n", 1},
      {{kListBin, dir + "/with space", dir + "/l.txt"},
       "Error: " + dir + "/with space: a training list cannot hold paths with spaces or line breaks\n", 1},
      {{kListBin, dir + "/line\nbreak", dir + "/l.txt"},
       "Error: " + dir + "/line\\x0Abreak: a training list cannot hold paths with spaces or line breaks\n", 1},
      {{kListBin, crops, dir + "/no/such/l.txt"},
       "Error: cannot write " + dir + "/no/such/l.txt: No such file or directory\n", 1},
      {{kListBin, crops, crops + "/ann0.jpg"},
       "Error: " + crops + "/ann0.jpg is inside " + crops + "; write the list elsewhere\n", 1},
      {{kListBin, crops, crops + "/sub/../../crops/sub/l.txt"},
       "Error: " + crops + "/sub/../../crops/sub/l.txt is inside " + crops + "; write the list elsewhere\n", 1},
      {{kListBin, crops, dir + "/photo.jpg"}, "Error: " + dir + "/photo.jpg is an image; not replaced\n", 1},
      {{kListBin, crops, dir + "/empty"}, "Error: cannot write " + dir + "/empty: Is a directory\n", 1},
      {{kListBin, "--force", crops, dir + "/fifo"}, "Error: " + dir + "/fifo is not a regular file; not replaced\n", 1},
      {{kListBin, "--force", crops, dir + "/link.txt"},
       "Error: " + dir + "/link.txt is not a regular file; not replaced\n", 1},
      {{kListBin, "--force", crops, dir + "/dangling.txt"},
       "Error: " + dir + "/dangling.txt is not a regular file; not replaced\n", 1},
      {{kListBin, crops, dir + "/l.txt", "more"}, "Usage: tessaly-list DIR LIST\n", 2},
      {{kListBin, "--forse", crops, dir + "/l.txt"},
       "Error: unknown option --forse; see tessaly-list --help\n", 2},
  };
  for (const Case& c : cases) {
    ProgramRun run = runProgram(c.args, dir);
    EXPECT_EQ(run.out, c.out) << c.args.back();
    EXPECT_EQ(run.status, c.status) << c.args.back();
  }
  EXPECT_EQ(readFile(crops + "/ann0.jpg"), cropBytes);
  EXPECT_EQ(readFile(dir + "/photo.jpg"), photoBytes);
  EXPECT_TRUE(fs::is_fifo(dir + "/fifo"));
  EXPECT_TRUE(fs::is_symlink(dir + "/link.txt") && fs::is_symlink(dir + "/dangling.txt"));
  EXPECT_EQ(readFile(dir + "/target.txt"), "the file a link names");
  EXPECT_FALSE(fs::exists(dir + "/missing.txt"));
}

// The crops of shards put in one folder: the prefix of each is no part of its label.
TEST(TessalyList, AShardsPrefixIsNoPartOfTheLabel) {
  std::string dir = makeScratchDir("TessalyList.Shards");
  std::string crops = dir + "/crops", list = dir + "/list.txt";
  fs::create_directories(crops);
  for (const char* name : {"s0of2-ann0", "s1of2-ann1", "bob2", "s0of2-3"}) writeCrop(crops + "/" + name + ".jpg");
  ProgramRun run = runProgram({kListBin, crops, list}, dir);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(readFile(list), "ann " + crops + "/s0of2-ann0.jpg\nann " + crops + "/s1of2-ann1.jpg\nbob " + crops +
                                "/bob2.jpg\n");
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "Warning: " + crops + "/s0of2-3.jpg: not a crop name (tag name, then run number); skipped");
}

TEST(TessalyList, HelpAndVersionOnStandardOutput) {
  ProgramRun help = runProgram({kListBin, "--help"}, LORVEX_BUILD_DIR);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tessaly-list [OPTIONS] DIR LIST"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--force"), std::string::npos) << help.out;
  ProgramRun version = runProgram({kListBin, "--version"}, LORVEX_BUILD_DIR);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tessaly-list ") + LORVEX_VERSION + "\n");
}
