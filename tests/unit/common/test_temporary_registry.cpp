// The temporaries a signal must remove: those made and neither committed nor
// discarded. Removing them closes the list for good, so each case runs in a
// child process of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/safe_file.hpp"
#include "common/temporary_registry.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// One temporary committed, one discarded, one committed over a taken name (so
// removed), two left unfinished: only the unfinished ones are removed, and the
// committed file is kept.
bool removesTheUnfinished(const std::string& dir) {
  writeTextFile(dir + "/taken", "keep");
  std::string committed = writeTemporaryBeside(dir + "/done.yml", "whole");
  std::string discarded = temporaryPathBeside(dir + "/dropped.avi", ".avi");
  std::string refused = temporaryPathBeside(dir + "/taken", ".yml");
  std::string video = temporaryPathBeside(dir + "/a.avi", ".avi");
  std::string model = temporaryPathBeside(dir + "/m.yml.gz", ".yml.gz");
  bool made = !committed.empty() && !discarded.empty() && !refused.empty() && !video.empty() && !model.empty();
  bool finished = commitTemporaryAsNew(committed, dir + "/done.yml") && !commitTemporaryAsNew(refused, dir + "/taken");
  discardTemporary(discarded);
  bool bothLeft = namesIn(dir).size() == 4;  // taken, done.yml and the two unfinished
  removeRememberedTemporaries();
  bool removed = namesIn(dir) == std::set<std::string>{"taken", "done.yml"} && readAll(dir + "/done.yml") == "whole";
  return made && finished && bothLeft && removed;
}

// The table has room for 64: more are made and committed as usual, those
// beyond it are only not removed by a signal; a forgotten slot is used again.
bool worksBeyondItsRoom(const std::string& dir) {
  bool ok = true;
  for (int i = 0; i < 200; i++) {  // each slot freed again at once
    std::string t = temporaryPathBeside(dir + "/reused");
    ok = ok && !t.empty() && commitTemporary(t, dir + "/reused");
  }
  for (int i = 0; i < 70; i++) ok = ok && !temporaryPathBeside(dir + "/many").empty();
  removeRememberedTemporaries();
  std::set<std::string> left = namesIn(dir);
  ok = ok && left.size() == 1 + 70 - temporary_registry::kSlots && left.count("reused") == 1;
  return ok;
}

}  // namespace

TEST(TemporaryRegistry, RemovesExactlyTheUnfinishedTemporaries) {
  std::string dir = makeScratchDir("TemporaryRegistry.Unfinished");
  EXPECT_EXIT(_exit(removesTheUnfinished(dir) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(TemporaryRegistry, BeyondItsRoomTemporariesStillWorkAndSlotsAreReused) {
  std::string dir = makeScratchDir("TemporaryRegistry.Room");
  EXPECT_EXIT(_exit(worksBeyondItsRoom(dir) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
