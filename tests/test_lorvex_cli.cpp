#include <gtest/gtest.h>

#include "tests/lorvex_data.hpp"

TEST(LorvexCli, UnopenableListsAreReportedWithStatus1) {
  resetTestData();
  ProgramRun run = runLorvexOnTestData();
  EXPECT_EQ(run.out, "Error: unable to open " + kTrainingList + " \n");  // training list is tested first
  EXPECT_EQ(run.status, 1);

  writeTextFile(kTrainingList, "p " + writeFlatImage("a.png", 0) + "\n");
  run = runLorvexOnTestData();
  EXPECT_EQ(run.out, "Error: unable to open " + kTestList + " \n");
  EXPECT_EQ(run.status, 1);
}

TEST(LorvexCli, BadTrainingInputStopsBeforeNumericWork) {
  struct Case {
    std::string list, expected;
  } cases[] = {
      {"p a.png\n", "Error: " + kTrainingList + ":1: cannot read image \"a.png\"\n"},
      {"", "Error: " + kTrainingList + ": no training samples\n"},
      {"p @a\np @a\np @a\n", "Error: the training set needs at least 2 people, found 3 images of 1 people\n"},
  };
  for (const Case& c : cases) {
    resetTestData();
    std::string image = writeFlatImage("a.png", 0);
    std::string list = c.list;
    for (size_t at; (at = list.find("@a")) != std::string::npos;) list.replace(at, 2, image);
    writeTextFile(kTrainingList, list);
    writeTextFile(kTestList, "");
    ProgramRun run = runLorvexOnTestData();
    EXPECT_EQ(run.out, c.expected) << c.list;
    EXPECT_EQ(run.status, 1) << c.list;
  }
}
