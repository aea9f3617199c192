// The Slurm job array of tools/cluster on a real single-node cluster
// (tools/cluster/local_slurm.sh: munged, slurmctld and slurmd inside a
// folder of the test's own): the array's tasks, one shard each, write into one
// result folder the records of one local run. Needs root and Debian's
// slurm-wlm and munge; skipped without them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/batch_fixtures.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kClusterScripts = std::string(LORVEX_SOURCE_DIR) + "/tools/cluster";

// The program's path in PATH or in the system folders; "" when it is in none.
std::string findProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::istringstream folders(path + ":/usr/sbin:/sbin:/usr/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = folder + "/" + name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The cluster of local_slurm.sh in `dir`, stopped when this goes, however the test ends.
class LocalSlurm {
 public:
  explicit LocalSlurm(std::string dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    ProgramRun started = runProgram({"/bin/bash", kClusterScripts + "/local_slurm.sh", "start", dir_}, dir_, {}, 120);
    startLines_ = started.out + started.err;
    std::size_t at = started.out.find("SLURM_CONF=");
    if (started.status == 0 && at != std::string::npos) {
      conf_ = started.out.substr(at + 11, started.out.find('\n', at) - at - 11);
    }
  }
  ~LocalSlurm() { runProgram({"/bin/bash", kClusterScripts + "/local_slurm.sh", "stop", dir_}, dir_, {}, 60); }
  LocalSlurm(const LocalSlurm&) = delete;
  LocalSlurm& operator=(const LocalSlurm&) = delete;

  const std::string& conf() const { return conf_; }  // "" when it did not start
  const std::string& startLines() const { return startLines_; }

 private:
  std::string dir_, conf_, startLines_;
};

TEST(SlurmArray, TheArraysShardsWriteTheRecordsOfOneLocalRun) {
  if (geteuid() != 0) GTEST_SKIP() << "the local Slurm cluster needs root (its daemons run as the user who starts them)";
  if (findProgram("slurmctld").empty() || findProgram("sbatch").empty() || findProgram("munged").empty()) {
    GTEST_SKIP() << "slurmctld, sbatch or munged not found; install slurm-wlm and munge (scripts/setup.sh)";
  }
  std::string scratch = makeScratchDir("slurm-array");
  std::string model = saveDemoModel(scratch);
  ASSERT_NE(model, "");
  std::vector<std::string> clips = demoClips(scratch, 7);
  ASSERT_EQ(clips.size(), 7u);
  std::string list = writeVideoList(scratch + "/videos.txt", clips);
  ProgramRun local = runProgram({LORVEX_BIN, "--model", model, "--videos", list, "--format", "jsonl", "--out-dir",
                                 scratch + "/local"}, scratch, {}, 300);
  ASSERT_EQ(local.status, 0) << local.err;

  LocalSlurm cluster(scratch + "/cluster");
  ASSERT_NE(cluster.conf(), "") << cluster.startLines();
  ProgramRun array = runProgram({findProgram("sbatch"), "--wait", "--array=0-2", "--chdir", scratch,
                                 kClusterScripts + "/lorvex_array.sbatch", model, list, scratch + "/array"},
                                scratch, {"SLURM_CONF=" + cluster.conf(), std::string("LORVEX=") + LORVEX_BIN}, 300);
  ASSERT_EQ(array.status, 0) << array.out << array.err;
  std::string logs;
  for (const auto& entry : fs::directory_iterator(scratch)) {
    if (entry.path().filename().string().rfind("lorvex-", 0) == 0) logs += readAll(entry.path().string());
  }
  for (int k = 0; k < 3; k++) {
    EXPECT_NE(logs.find("shard " + std::to_string(k) + "/3: "), std::string::npos) << logs;
  }
  std::map<std::string, std::string> merged = recordsIn(scratch + "/array");
  EXPECT_EQ(merged.size(), 7u) << logs;
  EXPECT_EQ(merged, recordsIn(scratch + "/local"));
}

}  // namespace
