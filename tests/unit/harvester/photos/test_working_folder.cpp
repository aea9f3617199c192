/*
 * Tests how a new run picks its first crop number, so that it continues after the crops already in
 * the folder. cropNumberOf reads the number at the end of one name, and checkWorkingFolder goes
 * through the current directory and starts one above the highest. The second test therefore
 * changes the process's directory and has to put it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harvester/photos/working_folder.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

// Leading zeros do not make the number octal: `person013.jpg` gives 13. Digits too many to hold
// give one above kLastFirstCropNumber instead of overflowing, and -1 means the name carries no
// crop number.
TEST(CropNumberOf, TheDigitsEndingAJpgName) {
  struct Case {
    std::string name;
    long long number;
  } cases[] = {
      {"ann0.jpg", 0},          {"ab12.jpg", 12},   {"person013.jpg", 13}, {"12.jpg", 12},
      {"x999999999.jpg", 999999999}, {"x99999999999999999999.jpg", kLastFirstCropNumber + 1},
      {"test.jpg", -1},         {".jpg", -1},       {"5.jpg.tmp-a1b2c3", -1}, {"ann5.JPG", -1},
      {"notes5.png", -1},       {"5", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(cropNumberOf(c.name), c.number) << c.name;
}

// Any entry counts, whatever it is: a crop can be named like none of them.
TEST(CheckWorkingFolder, NumbersContinueAfterTheHighestNumberThere) {
  std::string dir = makeScratchDir("CheckWorkingFolder");
  fs::path previous = fs::current_path();
  struct Case {
    std::string what;
    std::vector<std::string> files;
    int firstCropNumber;
  } cases[] = {
      {"an empty folder: a first run", {}, 0},
      {"the listing, the download and the cascade", {"listing.json", "test.jpg", "haarcascade_frontalface_alt.xml"}, 0},
      {"a run before", {"ann0.jpg", "bob1.jpg", "ann2.jpg"}, 3},
      {"a name that ends in digits", {"ab12.jpg", "cy3.jpg"}, 13},
  };
  // The highest number counts, not the number of files: `ab12.jpg` and `cy3.jpg` give 13.
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    for (const std::string& file : c.files) writeTextFile(file, "");
    WorkingFolder folder = checkWorkingFolder("test.jpg");
    EXPECT_EQ(folder.error, "") << c.what;
    EXPECT_EQ(folder.firstCropNumber, c.firstCropNumber) << c.what;
    // Left before the next case removes the folder, which would otherwise be the current
    // directory.
    fs::current_path(previous);
  }
  fs::remove_all(dir);
  fs::create_directories(dir + "/set40.jpg");
  fs::create_symlink("nowhere", dir + "/dangling41.jpg");
  fs::current_path(dir);
  // The folder `set40.jpg` and the link `dangling41.jpg`, whose target does not exist, both take
  // their numbers, so the next is 41 + 1.
  EXPECT_EQ(checkWorkingFolder("test.jpg").firstCropNumber, 42);
  fs::current_path(previous);
}
