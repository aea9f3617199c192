// lorvex from a user's photos: the user guide's "Your own people" route run
// end to end on folders of drawn photos of the demo people (mixed sizes and
// formats, one photo without a face, one with two), the cut kept in the model,
// too few faces said before training, and the outputs that --force replaces.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "testing/demo_clips.hpp"
#include "testing/encoded_images.hpp"
#include "testing/photo_folders.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

ProgramRun lorvex(std::vector<std::string> args, const std::string& workDir = LORVEX_BUILD_DIR) {
  args.insert(args.begin(), LORVEX_BIN);
  return runProgram(args, workDir, {}, 600);
}

// How many of the demo video's faces a text run named as the truth file says.
struct Named {
  int right = 0, faces = 0;
};

Named namedAgainstTruth(const std::string& out) {
  std::vector<std::string> truth;
  std::ifstream truthFile(kDemoDir + "/test3_truth.txt");
  for (std::string line; std::getline(truthFile, line);) {
    std::istringstream fields(line);
    std::string index, who;
    fields >> index >> who;
    truth.push_back(who);
  }
  Named named;
  int frame = -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line == "done detecting.") frame++;
    if (line.rfind("Detected: ", 0) != 0 || frame < 0 || static_cast<size_t>(frame) >= truth.size()) continue;
    named.faces++;
    if (line.substr(10) == truth[static_cast<size_t>(frame)]) named.right++;
  }
  return named;
}

// The drawn photos in `dir`/people (each test its own: tests run side by side).
std::string demoPhotos(const std::string& dir) {
  std::string people = dir + "/people";
  return writeDemoPhotoFolder(people).empty() ? people : std::string();
}

}  // namespace

TEST(LorvexPhotoTraining, TheOwnDataRouteTrainsOnPhotoFoldersAndNamesTheVideo) {
  std::string dir = makeScratchDir("LorvexPhotos.Route");
  const std::string people = demoPhotos(dir);
  ASSERT_FALSE(people.empty());
  // Train once from the folders on the designed route, keep the model and look
  // at the faces as cut.
  ProgramRun trained = lorvex({"--training", people, "--save-crops", dir + "/crops", "--reject", "auto", "--lighting",
                               "clahe", "--features", "pixels", "--largest-face", "--save-model",
                               dir + "/people.yml.gz", "--video", kDemoVideo});
  ASSERT_EQ(trained.status, 0) << trained.err;
  const std::string rule = "stranger rule fisher-ratio: auto threshold ";
  ASSERT_NE(trained.err.find(rule), std::string::npos) << trained.err;
  EXPECT_EQ(trained.err.substr(0, trained.err.find(rule)), people + "/ada/empty wall.png: no face found, skipped\n" + people +
                             "/boris/with chen.png: 2 faces found, the largest is used\n"
                             "ada: 7 images read, 6 faces used, 1 skipped\n"
                             "boris: 7 images read, 7 faces used, 0 skipped\n"
                             "chen: 6 images read, 6 faces used, 0 skipped\n"
                             "dora: 6 images read, 6 faces used, 0 skipped\n"
                             "emil: 6 images read, 6 faces used, 0 skipped\n");
  Named named = namedAgainstTruth(trained.out);
  EXPECT_EQ(named.faces, 80);
  EXPECT_GE(named.right, 76) << trained.out;  // 95 %
  // Every face used is in the crops folder, 40 x 40, under its person.
  int crops = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir + "/crops")) {
    if (!entry.is_regular_file()) continue;
    crops++;
    EXPECT_EQ(cv::imread(entry.path().string()).size(), cv::Size(40, 40)) << entry.path();
  }
  EXPECT_EQ(crops, 31);
  EXPECT_TRUE(fs::is_regular_file(dir + "/crops/boris/with chen.png.png"));

  // The saved model names the video as the training run did, with its own cut.
  ProgramRun loaded = lorvex({"--model", dir + "/people.yml.gz", "--video", kDemoVideo});
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.out, trained.out.substr(trained.out.find('\n') + 1));
  ProgramRun recut = lorvex({"--model", dir + "/people.yml.gz", "--cut", "marked"});
  EXPECT_EQ(recut.status, 2);
  EXPECT_EQ(recut.err.rfind("Error: --model and --cut cannot be used together", 0), 0u) << recut.err;

  // The pictures, and once more over them with --force.
  std::string clip = demoClip(dir, 6);
  ASSERT_FALSE(clip.empty());
  std::vector<std::string> pictures = {"--model", dir + "/people.yml.gz", "--video", clip, "--sheet",
                                       dir + "/sheet.png", "--annotate", dir + "/named.avi"};
  ASSERT_EQ(lorvex(pictures).status, 0);
  EXPECT_EQ(cv::imread(dir + "/sheet.png").empty(), false);
  EXPECT_GT(fs::file_size(dir + "/named.avi"), 0u);
}

// The cut goes into the model; a folder defaults to clean, a list to marked,
// and --cut chooses either. With the marked cut the video's faces are cut as
// designed, so a list trained marked names exactly as the designed run.
TEST(LorvexPhotoTraining, TheModelKeepsTheCutItsFacesWereCutWith) {
  std::string dir = makeScratchDir("LorvexPhotos.Cut");
  const std::string people = demoPhotos(dir);
  ASSERT_FALSE(people.empty());
  const std::string missing = dir + "/missing.avi";
  struct Case {
    std::vector<std::string> args;
    std::string cut;
  } cases[] = {
      {{"--training", people}, "clean"},
      {{"--training", people, "--cut", "marked"}, "marked"},
      {{"--training", kDemoTrainingList}, "marked"},
      {{"--training", kDemoTrainingList, "--cut", "clean"}, "clean"},
  };
  int k = 0;
  for (const Case& c : cases) {
    std::string model = dir + "/m" + std::to_string(k++) + ".yml";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--video", missing, "--save-model", model});
    ProgramRun run = lorvex(args);
    EXPECT_EQ(run.status, 1) << run.err;  // the model is saved before the missing video
    EXPECT_NE(readAll(model).find("cut: " + c.cut + "\n"), std::string::npos) << model;
  }
  // A list trained marked and one trained clean name the same video apart only
  // where the circle changes a crop; the marked one is the designed run's naming.
  std::string recorded = readAll(std::string(LORVEX_SOURCE_DIR) + "/tests/expected/lorvex-demo.out");
  ProgramRun marked = lorvex({"--model", dir + "/m2.yml", "--video", kDemoVideo});
  EXPECT_EQ(marked.out, recorded.substr(recorded.find('\n') + 1));
  EXPECT_EQ(lorvex({"--training", kDemoTrainingList, "--cut", "sharp"}).status, 2);
}

// Too few faces, said before training with the numbers, and the run stops
// unless --allow-untrained; a folder without any face is one line.
TEST(LorvexPhotoTraining, TooFewFacesAreNamedBeforeTraining) {
  std::string dir = makeScratchDir("LorvexPhotos.TooFew");
  PhotoFolderPlan plan;
  plan.people = {"ada", "boris", "chen"};
  plan.photosEach = 5;
  plan.oddPhotos = false;
  ASSERT_EQ(writeDemoPhotoFolder(dir + "/people", plan), "");
  std::vector<fs::path> others;
  for (const auto& entry : fs::directory_iterator(dir + "/people/boris")) {
    if (entry.path().stem() != "photo1") others.push_back(entry.path());
  }
  for (const fs::path& other : others) fs::remove(other);
  const std::string missing = dir + "/missing.avi";
  ProgramRun stopped = lorvex({"--training", dir + "/people", "--video", missing, "--features", "pixels"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.out, "");
  EXPECT_EQ(stopped.err,
            "ada: 5 images read, 5 faces used, 0 skipped\n"
            "boris: 1 image read, 1 face used, 0 skipped\n"
            "chen: 5 images read, 5 faces used, 0 skipped\n"
            "error: boris has 1 face; the pairwise machines' 10-fold search needs at least 2 (next to ada's 5)\n"
            "Error: 1 person has too few faces to train every pairwise machine (give more, --allow-untrained, or "
            "--features embedding, which names from one face a person)\n");
  ProgramRun allowed =
      lorvex({"--training", dir + "/people", "--video", missing, "--allow-untrained", "--features", "pixels"});
  EXPECT_EQ(allowed.status, 1);  // the missing video
  EXPECT_EQ(allowed.out.substr(allowed.out.find('\n') + 1), "error\nerror\nerror\nerror\n");
  EXPECT_EQ(allowed.err.find("k_fold"), std::string::npos) << allowed.err;

  // One face a person, as one harvest of group photos gives: no rule can train
  // that, and the line says what to give instead.
  PhotoFolderPlan single = plan;
  single.photosEach = 1;
  single.people = {"ada", "boris", "dora"};
  ASSERT_EQ(writeDemoPhotoFolder(dir + "/once", single), "");
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--allow-untrained"}}) {
    std::vector<std::string> args = {"--training", dir + "/once", "--video", missing, "--features", "pixels"};
    args.insert(args.end(), extra.begin(), extra.end());
    ProgramRun once = lorvex(args);
    EXPECT_EQ(once.status, 1);
    EXPECT_EQ(once.err.substr(once.err.find("Error:")),
              "Error: the training set needs at least 2c - 1 = 5 images for 3 people, found 3 images of 3 people; "
              "give each person 2 faces or more (10 or more to train every pairwise machine), or --features "
              "embedding, which names from one face a person\n");
  }

  fs::create_directories(dir + "/walls/ada");
  cv::imwrite(dir + "/walls/ada/wall.png", cv::Mat(200, 300, CV_8UC3, cv::Scalar(150, 160, 172)));
  ProgramRun faceless = lorvex({"--training", dir + "/walls", "--video", missing, "--features", "pixels"});
  EXPECT_EQ(faceless.status, 1);
  EXPECT_EQ(faceless.err, dir + "/walls/ada/wall.png: no face found, skipped\n"
                              "ada: 1 image read, 0 faces used, 1 skipped\n"
                              "Error: " + dir + "/walls: no face found in any photo\n");
  ProgramRun cropsOfList = lorvex({"--training", kDemoTrainingList, "--save-crops", dir + "/crops"});
  EXPECT_EQ(cropsOfList.status, 1);
  EXPECT_EQ(cropsOfList.err.rfind("Error: --save-crops needs --training with a folder of photos", 0), 0u);
}

// Photos that are not decoded each get a line naming them, and training goes
// on without them: a small file that declares a huge picture (never decoded),
// a JPEG cut short (which libjpeg would train grey below the cut, with a
// warning naming no file), a photo the user may not read (lorvex runs as
// another user for that when the tests run as root).
TEST(LorvexPhotoTraining, PhotosThatAreNotDecodedAreSkippedWithTheirReason) {
  std::string dir = makeScratchDir("LorvexPhotos.Unread");
  PhotoFolderPlan plan;
  plan.people = {"ada", "boris", "chen"};
  plan.photosEach = 5;
  plan.oddPhotos = false;
  ASSERT_EQ(writeDemoPhotoFolder(dir + "/people", plan), "");
  const std::string ada = dir + "/people/ada/";
  writeTextFile(ada + "bomb.webp", losslessWebpHeader(16383, 16383));
  const std::string jpeg = readAll(ada + "photo2.jpg");
  ASSERT_GT(jpeg.size(), 1000u);
  writeTextFile(ada + "cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  writeTextFile(ada + "locked.png", readAll(ada + "photo1.png"));
  ASSERT_EQ(chmod((ada + "locked.png").c_str(), 0), 0);
  std::vector<std::string> args = {LORVEX_BIN, "--training", dir + "/people", "--features", "pixels", "--video",
                                   dir + "/missing.avi", "--progress=false"};
  if (geteuid() == 0) {
    ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "setpriv (util-linux) runs lorvex as a user of no rights";
    args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  ProgramRun run = runProgram(args, LORVEX_BUILD_DIR, {}, 600);
  EXPECT_EQ(run.status, 1) << run.err;  // trained, then the missing video
  EXPECT_EQ(run.err.substr(0, run.err.find("boris:")),
            ada + "bomb.webp: the photo is 16383 x 16383 pixels, more than the 120000000 a training photo may have; "
                  "not decoded, skipped\n" +
                ada + "cut.jpg: a JPEG cut short (its data ends before its end marker), skipped\n" + ada +
                "locked.png: cannot be read: Permission denied, skipped\n"
                "ada: 8 images read, 5 faces used, 3 skipped\n");
  EXPECT_NE(run.err.find("Error: unable to open video " + dir + "/missing.avi"), std::string::npos) << run.err;
}

// A person's label, from a folder's name or a harvest manifest's row as from a
// list line, is refused before any photo is read, naming the folder or the
// manifest's line: control bytes (a line end in a folder's name would forge a
// "Detected:" line, an escape sequence act on the terminal), "none" (the answer
// for strangers, which tessaly makes of a tag "None"), and with --save-model a
// label too long for the model file, which OpenCV refused only at the save.
TEST(LorvexPhotoTraining, LabelsThatCannotNameAPersonAreRefusedBeforeAnyPhoto) {
  std::string dir = makeScratchDir("LorvexPhotos.Labels");
  auto folderOf = [&](const std::string& name, const std::string& person) {
    fs::create_directories(dir + "/" + name + "/ada");
    fs::create_directories(dir + "/" + name + "/" + person);
    writeTextFile(dir + "/" + name + "/ada/a.png", "never read");
    return dir + "/" + name;
  };
  auto harvestOf = [&](const std::string& name, const std::string& rows) {
    fs::create_directories(dir + "/" + name);
    writeTextFile(dir + "/" + name + "/manifest.csv", "file,name\nada0.jpg,ada\n" + rows);
    return dir + "/" + name;
  };
  std::ifstream demoList(kDemoTrainingList);
  std::string label, crop;
  demoList >> label >> crop;
  writeTextFile(dir + "/none.txt", "none " + crop + "\n");
  const std::string longLabel(5000, 'a');
  const std::string control = " holds control bytes, which a label may not";
  const std::string none = " is the answer for a face of no known person, which no person may be named (tessaly writes "
                           "a tag \"None\" as none)";
  struct Case {
    std::string what, training;
    std::vector<std::string> more;
    std::string error;
  } cases[] = {
      {"a line end in a folder's name", folderOf("forged", "ann\nDetected: mallory"), {},
       dir + "/forged/ann\\x0ADetected: mallory: label \"ann\\x0ADetected: mallory\"" + control +
           " (a person's folder is named for their label)"},
      {"an escape sequence in a folder's name", folderOf("escape", "b\x1b[2J"), {},
       dir + "/escape/b\\x1B[2J: label \"b\\x1B[2J\"" + control + " (a person's folder is named for their label)"},
      {"a folder named none", folderOf("strangers", "none"), {},
       dir + "/strangers/none: label \"none\"" + none + " (a person's folder is named for their label)"},
      {"a manifest row naming none", harvestOf("h-none", "ada1.jpg,ada\nx.jpg,none\n"), {},
       dir + "/h-none/manifest.csv:4: label \"none\"" + none},
      {"a manifest row with an escape", harvestOf("h-escape", "x.jpg,\"a\x1b[31m\"\n"), {},
       dir + "/h-escape/manifest.csv:3: label \"a\\x1B[31m\"" + control},
      {"a manifest label too long to save", harvestOf("h-long", "x.jpg," + longLabel + "\n"),
       {"--save-model", dir + "/m.yml"},
       dir + "/h-long/manifest.csv:3: label \"" + longLabel.substr(0, 40) + "...\" is too long to save: 5000 bytes, "
           "5000 in the model file (a byte outside printable ASCII and UTF-8 letters takes 3), at most 4095"},
      {"a list line labelled none", dir + "/none.txt", {}, dir + "/none.txt:1: label \"none\"" + none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--training", c.training, "--features", "pixels", "--progress=false"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    ProgramRun run = lorvex(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: " + c.error + "\n");
  }
  EXPECT_FALSE(fs::exists(dir + "/m.yml"));
}

// A harvest's manifest is outside input: a name that is no single path
// component ("../../pwned", "..", "a/b") cannot name a person's folder of
// --save-crops, and the run says so before anything is written, in the folder
// or beside it.
TEST(LorvexPhotoTraining, SaveCropsWritesOnlyInsideItsFolderWhateverAManifestNames) {
  std::string dir = makeScratchDir("LorvexPhotos.Escape");
  const std::string harvest = dir + "/deep/harvest";
  fs::create_directories(harvest);
  std::string manifest = "file,name\n";
  for (int i = 0; i < 4; i++) {
    const std::string file = "c" + std::to_string(i) + ".jpg";
    ASSERT_TRUE(cv::imwrite(harvest + "/" + file, cv::Mat(40, 40, CV_8UC3, cv::Scalar(60 * i, 90, 120))));
    manifest += file + "," + (i < 2 ? "ada" : "boris") + "\n";
  }
  for (const std::string name : {"../../pwned", "..", "a/b"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(cv::imwrite(harvest + "/x.jpg", cv::Mat(40, 40, CV_8UC3, cv::Scalar(10, 20, 30))));
    writeTextFile(harvest + "/manifest.csv", manifest + "x.jpg," + name + "\n");
    ProgramRun run = lorvex({"--training", harvest, "--save-crops", harvest + "/crops", "--features", "pixels",
                             "--allow-untrained", "--progress=false"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(run.err.find("Error:")), "Error: the person " + name + " cannot name a folder of " +
                                                         harvest + "/crops (--save-crops writes a folder a person)\n");
    std::vector<std::string> made;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) made.push_back(entry.path().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{dir + "/deep", harvest, harvest + "/c0.jpg", harvest + "/c1.jpg",
                                              harvest + "/c2.jpg", harvest + "/c3.jpg", harvest + "/manifest.csv",
                                              harvest + "/x.jpg"}));
  }
}

// With any option error lines go to standard error, the designed video is
// named when no other is given, and every output is refused alike unless
// --force replaces it (whole: a finished file, never a folder).
TEST(LorvexPhotoTraining, ForceReplacesOutputsAndErrorsStayOffStandardOutput) {
  std::string dir = makeScratchDir("LorvexPhotos.Force");
  std::string clip = demoClip(dir, 10);
  ASSERT_FALSE(clip.empty());
  const std::vector<std::string> outputs = {"--save-model", "--sheet", "--annotate"};
  const std::vector<std::string> names = {dir + "/m.yml", dir + "/sheet.png", dir + "/named.avi"};
  for (size_t i = 0; i < outputs.size(); i++) {
    writeTextFile(names[i], "keep");
    ProgramRun refused = lorvex({"--training", kDemoTrainingList, "--video", clip, outputs[i], names[i]});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Error: " + names[i] + " exists already; give --force to replace it, or another name\n");
    EXPECT_EQ(readAll(names[i]), "keep");
    ProgramRun forced = lorvex({"--training", kDemoTrainingList, "--video", clip, outputs[i], names[i], "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(readAll(names[i]), "keep") << names[i];
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();  // no temporary left
  }
  // A link under the name is replaced, never written through.
  writeTextFile(dir + "/elsewhere.png", "keep");
  fs::create_symlink(dir + "/elsewhere.png", dir + "/linked.png");
  ASSERT_EQ(lorvex({"--training", kDemoTrainingList, "--video", clip, "--sheet", dir + "/linked.png", "--force"}).status, 0);
  EXPECT_EQ(readAll(dir + "/elsewhere.png"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir + "/linked.png"));
  fs::create_directories(dir + "/folder.yml");
  ProgramRun folder = lorvex({"--training", kDemoTrainingList, "--video", clip, "--save-model", dir + "/folder.yml",
                              "--force"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "Error: " + dir + "/folder.yml exists already; lorvex writes only under names that are free\n");

  ProgramRun defaultVideo = lorvex({"--training", kDemoTrainingList, "--progress=false"});
  EXPECT_EQ(defaultVideo.status, 0);
  EXPECT_EQ(defaultVideo.err, "reading the video " + std::string(LORVEX_DATA_DIR) +
                                  "/test3.MOV (--video or --camera reads another)\n");
}

// --save-crops of a run again: the folder of faces there is refused, naming
// --force, which replaces it whole (a person gone from the photos is gone from
// it); a folder holding anything else, or a link, --force refuses too, leaving
// it as it was.
TEST(LorvexPhotoTraining, SaveCropsOfARunAgainNeedsForceWhichReplacesOnlyAFolderOfFaces) {
  std::string dir = makeScratchDir("LorvexPhotos.Crops");
  PhotoFolderPlan plan;
  plan.people = {"ada", "boris", "chen"};
  plan.photosEach = 3;
  plan.oddPhotos = false;
  ASSERT_EQ(writeDemoPhotoFolder(dir + "/people", plan), "");
  std::string clip = demoClip(dir, 30);
  ASSERT_FALSE(clip.empty());
  const std::string crops = dir + "/crops";
  auto harvest = [&](const std::vector<std::string>& more) {
    std::vector<std::string> args = {"--training", dir + "/people", "--allow-untrained", "--save-crops", crops, "--video", clip};
    args.insert(args.end(), more.begin(), more.end());
    return lorvex(args);
  };
  auto people = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(crops)) names.insert(entry.path().filename().string());
    return names;
  };
  ASSERT_EQ(harvest({}).status, 0);
  EXPECT_EQ(people(), (std::set<std::string>{"ada", "boris", "chen"}));

  fs::remove_all(dir + "/people/chen");
  ProgramRun again = harvest({});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "Error: " + crops + " exists already; give --force to replace it, or another name\n");
  EXPECT_EQ(again.out, "");  // refused before any training
  ProgramRun forced = harvest({"--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(people(), (std::set<std::string>{"ada", "boris"}));
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();  // no temporary, no old folder left
  }

  writeTextFile(crops + "/notes.txt", "mine");
  ProgramRun notes = harvest({"--force"});
  EXPECT_EQ(notes.status, 1);
  EXPECT_EQ(notes.err, "Error: " + crops + " is not a folder of training faces lorvex wrote (it holds notes.txt, which "
                       "is not a person's folder); --force replaces only such a folder (PERSON/PHOTO.png)\n");
  EXPECT_EQ(readAll(crops + "/notes.txt"), "mine");
  fs::remove(crops + "/notes.txt");
  fs::create_directory_symlink(crops, dir + "/linked");
  ProgramRun linked = lorvex({"--training", dir + "/people", "--allow-untrained", "--save-crops", dir + "/linked",
                              "--video", clip, "--force"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(linked.err, "Error: " + dir + "/linked is not a folder of training faces lorvex wrote (it is a symbolic "
                        "link); --force replaces only such a folder (PERSON/PHOTO.png)\n");
  EXPECT_EQ(people(), (std::set<std::string>{"ada", "boris"}));
}

// A harvest folder with its manifest trains on its crops as they are, under
// the manifest's names: the demo's own training faces so given, cut marked,
// name the video exactly as the designed run does.
TEST(LorvexPhotoTraining, AHarvestFolderWithAManifestTrainsLikeItsList) {
  std::string dir = makeScratchDir("LorvexPhotos.Harvest");
  std::string manifest = "file,name,address,tagX,tagY,rect\n";
  std::ifstream list(kDemoTrainingList);
  int k = 0;
  for (std::string label, path; list >> label >> path; k++) {
    std::string file = "crop" + std::to_string(k) + ".png";
    fs::copy_file(path, dir + "/" + file);
    manifest += file + "," + label + ",http://photos.example/" + std::to_string(k) + ".jpg,50,40,\"10 10 80 80\"\n";
  }
  writeTextFile(dir + "/manifest.csv", manifest);
  ProgramRun run = lorvex({"--training", dir, "--cut", "marked", "--video", kDemoVideo, "--features", "pixels"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, readAll(std::string(LORVEX_SOURCE_DIR) + "/tests/expected/lorvex-demo.out"));
  EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "ada: 5 images read, 5 faces used, 0 skipped\n");

  // The same faces at 96 x 96, as tessaly --cut-size 96 writes them, are
  // brought back to 40 x 40 and name the video as well, all but a few.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".png") continue;
    cv::Mat crop = cv::imread(entry.path().string(), cv::IMREAD_COLOR), large;
    cv::resize(crop, large, cv::Size(96, 96), 0, 0, cv::INTER_CUBIC);
    ASSERT_TRUE(cv::imwrite(entry.path().string(), large));
  }
  ProgramRun larger = lorvex({"--training", dir, "--cut", "marked", "--video", kDemoVideo, "--features", "pixels"});
  EXPECT_EQ(larger.status, 0) << larger.err;
  EXPECT_EQ(larger.err.substr(0, larger.err.find('\n') + 1), "ada: 5 images read, 5 faces used, 0 skipped\n");
  Named named = namedAgainstTruth(larger.out);
  EXPECT_EQ(named.faces, 80);
  EXPECT_GE(named.right, 76) << larger.out;
}

// A folder of photos and no --features: the face network's route with its
// calibrated stranger rule; a shared option it does not use keeps the designed
// route, and so does a machine without its weights, each saying so in a line.
// --save-model without a video trains, saves and stops.
TEST(LorvexPhotoTraining, APhotoFolderTrainsTheBestRouteThatRunsAndSaveModelAloneStops) {
  std::string dir = makeScratchDir("LorvexPhotos.DefaultRoute");
  const std::string people = demoPhotos(dir);
  ASSERT_FALSE(people.empty());
  const std::string weights = std::string(LORVEX_BUILD_DIR) + "/face_recognition_model.bin";
  if (!fs::exists(weights)) GTEST_SKIP() << "no embedding weights (bash scripts/setup.sh)";
  // Outside the build tree, a copy of lorvex finds no weights.
  const std::string bare = dir + "/bare/lorvex";
  fs::create_directories(dir + "/bare");
  fs::copy_file(LORVEX_BIN, bare);
  fs::permissions(bare, fs::perms::owner_all);
  const std::string cascade = std::string(LORVEX_BUILD_DIR) + "/haarcascade_frontalface_alt.xml";
  struct Case {
    std::string name;
    std::string bin;
    std::vector<std::string> more;
    std::string features, rule, line;  // the model's route and rule, and a line standard error must hold
  } cases[] = {
      {"nothing asked", LORVEX_BIN, {}, "embedding", "nearest-distance", "stranger rule nearest-distance: auto threshold"},
      {"--reject off", LORVEX_BIN, {"--reject", "off"}, "embedding", "off", ""},
      // Each shared option the better route does not use keeps the designed one, named in the line.
      {"--lighting", LORVEX_BIN, {"--lighting", "clahe"}, "pixels", "off",
       "lorvex: a folder of photos trains --features pixels here, as --lighting asks for it; without it it would "
       "train --features embedding"},
      {"--fast-vote", LORVEX_BIN, {"--fast-vote"}, "pixels", "off",
       "lorvex: a folder of photos trains --features pixels here, as --fast-vote asks for it"},
      {"--fast-vote and --lighting", LORVEX_BIN, {"--fast-vote", "--lighting", "clahe"}, "pixels", "off",
       "lorvex: a folder of photos trains --features pixels here, as --lighting or --fast-vote asks for it"},
      {"no weights", bare, {"--cascade", cascade}, "pixels", "off",
       "lorvex: a folder of photos trains --features pixels here: --features embedding, which names photos better, "
       "cannot run: the face embedding weights"},
      {"--features pixels", LORVEX_BIN, {"--features", "pixels"}, "pixels", "off", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string model = dir + "/" + std::to_string(&c - cases) + ".yml";
    std::vector<std::string> args = {c.bin, "--training", people, "--save-model", model, "--progress=false"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    ProgramRun run = runProgram(args, dir, {}, 600);
    ASSERT_EQ(run.status, 0) << run.err;
    // Trained and saved, and no video named: only the training's own lines.
    EXPECT_EQ(run.out.find("done detecting."), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("reading the video"), std::string::npos) << run.err;
    if (!c.line.empty()) {
      EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    }
    const std::string text = readAll(model);
    EXPECT_NE(text.find("features: " + c.features + "\n"), std::string::npos);
    EXPECT_NE(text.find("rejectionRule: " + c.rule + "\n"), std::string::npos);
  }
}
