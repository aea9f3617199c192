// The recipes of tools/cluster, each writing into one result folder the
// records of one local run under the same names (the clips' paths below the
// archive they share). The Slurm job array on a real single-node cluster
// (tools/cluster/local_slurm.sh: munged, slurmctld and slurmd inside a folder
// of the test's own), which needs root and Debian's slurm-wlm and munge; and
// GNU Parallel over two hosts that a stand-in for ssh keeps in folders of this
// machine, which needs parallel and rsync. Each is skipped without them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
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
  std::string list = writeVideoList(scratch + "/videos.txt", camerasArchive(scratch, clips));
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
  std::vector<std::string> names;
  for (const auto& [name, records] : merged) names.push_back(name);
  EXPECT_EQ(names, camerasArchiveNames(7)) << logs;
  EXPECT_EQ(merged, recordsIn(scratch + "/local"));
}

// ssh to HOST runs the command in $FAKE_HOSTS/HOST, the host's home; rsync,
// which GNU Parallel sends and fetches files with, goes through it too.
const char* kStandInSsh = R"sh(#!/bin/sh
while [ $# -gt 0 ]; do case "$1" in -l|-p|-o|-i|-F) shift 2 ;; -*) shift ;; *) break ;; esac; done
host=$1
shift
[ "$1" = "--" ] && shift
cd "$FAKE_HOSTS/$host" || exit 255
# sshd gives the login its shell, which GNU Parallel runs each job with (CI may have none).
HOME="$FAKE_HOSTS/$host" SHELL=/bin/sh exec sh -c "$*"
)sh";

TEST(ParallelHosts, TheHostsReturnTheRecordsOfOneLocalRunUnderItsNames) {
  if (findProgram("parallel").empty() || findProgram("rsync").empty()) {
    GTEST_SKIP() << "parallel or rsync not found; install parallel and rsync (scripts/setup.sh)";
  }
  std::string scratch = makeScratchDir("parallel-hosts");
  std::string model = saveDemoModel(scratch);
  ASSERT_NE(model, "");
  std::vector<std::string> clips = demoClips(scratch, 5);
  ASSERT_EQ(clips.size(), 5u);
  // Relative paths, as the recipe takes them; a list written on Windows, with an empty line.
  std::string lines;
  for (const std::string& clip : camerasArchive(scratch, clips)) {
    lines += clip.substr(scratch.size() + 1) + (lines.empty() ? "\r\n\n" : "\n");
  }
  writeTextFile(scratch + "/videos.txt", lines);
  fs::copy_file(model, scratch + "/people.yml.gz");
  ProgramRun local = runProgram({LORVEX_BIN, "--model", "people.yml.gz", "--videos", "videos.txt", "--format", "jsonl",
                                 "--out-dir", "local"}, scratch, {}, 300);
  ASSERT_EQ(local.status, 0) << local.err;

  for (const char* host : {"node1", "node2"}) fs::create_directories(scratch + "/hosts/" + host);
  writeTextFile(scratch + "/hosts.txt", "1/node1\n1/node2\n");
  writeTextFile(scratch + "/ssh", kStandInSsh);
  fs::permissions(scratch + "/ssh", fs::perms::owner_all);
  std::string path = std::string(LORVEX_BUILD_DIR) + ":" + std::getenv("PATH");
  ProgramRun spread = runProgram({"/bin/bash", kClusterScripts + "/parallel_hosts.sh", "hosts.txt", "people.yml.gz",
                                  "videos.txt", "results"},
                                 scratch, {"PATH=" + path, "PARALLEL_SSH=" + scratch + "/ssh", "FAKE_HOSTS=" + scratch + "/hosts"},
                                 300);
  ASSERT_EQ(spread.status, 0) << spread.out << spread.err;
  std::map<std::string, std::string> returned = recordsIn(scratch + "/results");
  std::vector<std::string> names;
  for (const auto& [name, records] : returned) names.push_back(name);
  EXPECT_EQ(names, camerasArchiveNames(5)) << spread.err;
  EXPECT_EQ(returned, recordsIn(scratch + "/local"));
  // What was sent and made on the hosts is removed from them.
  for (const char* host : {"node1", "node2"}) {
    EXPECT_TRUE(fs::is_empty(scratch + "/hosts/" + host)) << host;
  }
}

}  // namespace
