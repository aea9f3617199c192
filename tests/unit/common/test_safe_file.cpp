#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/safe_file.hpp"
#include "testing/file_calls.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

size_t entries(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(SafeFile, FreshFileRefusesEveryTakenName) {
  std::string dir = makeScratchDir("SafeFile.Fresh");
  writeTextFile(dir + "/outside", "keep");
  writeTextFile(dir + "/taken", "keep");
  fs::create_symlink(dir + "/outside", dir + "/link");
  fs::create_symlink(dir + "/nowhere", dir + "/dangling");
  const std::vector<unsigned char> bytes = {'n', 'e', 'w'};
  for (const char* name : {"taken", "link", "dangling"}) {
    EXPECT_FALSE(writeFreshFile(dir + "/" + name, bytes)) << name;
    EXPECT_EQ(errno, EEXIST) << name;
  }
  EXPECT_EQ(readAll(dir + "/outside"), "keep");
  EXPECT_EQ(readAll(dir + "/taken"), "keep");
  EXPECT_FALSE(fs::exists(dir + "/nowhere"));
  ASSERT_TRUE(writeFreshFile(dir + "/new", bytes));
  EXPECT_EQ(readAll(dir + "/new"), "new");
}

TEST(SafeFile, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  std::string dir = makeScratchDir("SafeFile.Atomic");
  std::string target = dir + "/model.yml";
  ASSERT_TRUE(writeFileAtomically(target, "first"));
  ASSERT_TRUE(writeFileAtomically(target, "second"));
  EXPECT_EQ(readAll(target), "second");
  EXPECT_EQ(entries(dir), 1u);
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  // A link at the target is replaced by the file, never written through.
  writeTextFile(dir + "/outside", "keep");
  fs::create_symlink(dir + "/outside", dir + "/linked.yml");
  ASSERT_TRUE(writeFileAtomically(dir + "/linked.yml", "mine"));
  EXPECT_EQ(readAll(dir + "/outside"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir + "/linked.yml"));

  EXPECT_FALSE(writeFileAtomically(dir + "/no-such-dir/x", "lost"));
}

TEST(SafeFile, TemporaryBesideKeepsTheEndingAndIsDiscarded) {
  std::string dir = makeScratchDir("SafeFile.Temporary");
  std::string temporary = temporaryPathBeside(dir + "/model.yml.gz", ".yml.gz");
  ASSERT_FALSE(temporary.empty());
  EXPECT_EQ(fs::path(temporary).parent_path(), fs::path(dir));
  EXPECT_EQ(fs::path(temporary).filename().string().rfind(".model.yml.gz.tmp-", 0), 0u) << temporary;
  EXPECT_EQ(temporary.substr(temporary.size() - 7), ".yml.gz");
  EXPECT_TRUE(fs::exists(temporary));
  discardTemporary(temporary);
  EXPECT_EQ(entries(dir), 0u);
}

TEST(SafeFile, NewFileWritesOnlyUnderAFreeName) {
  std::string dir = makeScratchDir("SafeFile.New");
  writeTextFile(dir + "/taken", "keep");
  fs::create_symlink(dir + "/nowhere", dir + "/dangling");
  for (const char* name : {"taken", "dangling"}) {
    EXPECT_FALSE(writeNewFileAtomically(dir + "/" + name, "mine")) << name;
    EXPECT_EQ(errno, EEXIST) << name;
  }
  EXPECT_EQ(readAll(dir + "/taken"), "keep");
  EXPECT_FALSE(fs::exists(dir + "/nowhere"));
  ASSERT_TRUE(writeNewFileAtomically(dir + "/free", "mine"));
  EXPECT_EQ(readAll(dir + "/free"), "mine");
  EXPECT_EQ(entries(dir), 3u);  // no temporary left behind
}

// The bytes are on disk before the rename gives them the target's name, so a
// crash just after it finds them there: the temporary is synced, then renamed.
TEST(SafeFile, AtomicWritesSyncTheTemporaryBeforeTheRename) {
  std::string dir = fs::canonical(makeScratchDir("SafeFile.Sync")).string();
  for (bool onlyNew : {false, true}) {
    SCOPED_TRACE(onlyNew ? "writeNewFileAtomically" : "writeFileAtomically");
    std::string target = dir + (onlyNew ? "/new" : "/replaced");
    file_calls::log.clear();
    file_calls::logging = true;
    bool written = onlyNew ? writeNewFileAtomically(target, "whole") : writeFileAtomically(target, "whole");
    file_calls::logging = false;
    ASSERT_TRUE(written);
    ASSERT_EQ(file_calls::log.size(), 2u) << ::testing::PrintToString(file_calls::log);
    std::string temporary = file_calls::log[1].substr(std::string("rename ").size());
    EXPECT_EQ(temporary.rfind(dir + "/.", 0), 0u) << temporary;
    EXPECT_EQ(file_calls::log[0], "fsync " + temporary);
    EXPECT_EQ(readAll(target), "whole");
  }
}

// A write that fails once the file exists (a file size limit; a full disk
// fails the same way) leaves no file: neither the fresh file nor a temporary,
// and the target of an atomic write keeps what it held. Run in a child, whose
// limit ends with it.
TEST(SafeFile, AWriteThatFailsAfterTheFileWasMadeLeavesNothing) {
  std::string dir = makeScratchDir("SafeFile.Failed");
  writeTextFile(dir + "/replaced", "old");
  auto failedWritesLeaveNothing = [&dir] {
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
    struct rlimit limit = {10, 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    const std::vector<unsigned char> bytes(100, 'x');
    bool fresh = !writeFreshFile(dir + "/fresh", bytes) && errno == EFBIG;
    std::string text(100, 'x');
    bool atomic = !writeFileAtomically(dir + "/replaced", text) && !writeNewFileAtomically(dir + "/new", text);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return fresh && atomic && names == std::vector<std::string>{"replaced"} && readAll(dir + "/replaced") == "old";
  };
  EXPECT_EXIT(_exit(failedWritesLeaveNothing() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
