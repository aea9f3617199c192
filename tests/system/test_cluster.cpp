// The recipes of tools/cluster, each writing into one result folder the
// records of one local run under the same names (the clips' paths below the
// archive they share). The Slurm job array on a real single-node cluster
// (tools/cluster/local_slurm.sh: munged, slurmctld and slurmd inside a folder
// of the test's own), which needs root and Debian's slurm-wlm and munge; and
// GNU Parallel over two hosts of a real sshd on 127.0.0.1 started by the test,
// which needs parallel, rsync and openssh-server. Each is skipped without them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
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

// The logs of the array's tasks in `dir`, taken away, so the next array's are its own.
std::string takeArrayLogs(const std::string& dir) {
  std::string logs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("lorvex-", 0) != 0) continue;
    logs += readAll(entry.path().string());
    fs::remove(entry.path());
  }
  return logs;
}

// Every range of tasks, stepped or not, shares out every video; a list of tasks,
// whose places none of them knows, is refused by each.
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
  struct Case {
    std::string array;
    int shards;  // 0: refused
  } cases[] = {{"0-2", 3}, {"0-6:2", 4}, {"1-4", 4}, {"0,5", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("--array=" + c.array);
    std::string out = scratch + "/array" + std::to_string(&c - cases);
    ProgramRun array = runProgram({findProgram("sbatch"), "--wait", "--array=" + c.array, "--chdir", scratch,
                                   kClusterScripts + "/lorvex_array.sbatch", model, list, out},
                                  scratch, {"SLURM_CONF=" + cluster.conf(), std::string("LORVEX=") + LORVEX_BIN}, 300);
    std::string logs = takeArrayLogs(scratch);
    if (c.shards == 0) {
      EXPECT_NE(array.status, 0) << logs;
      EXPECT_NE(logs.find("Error: the job array's 2 tasks from 0 to 5 are not a range"), std::string::npos) << logs;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(array.status, 0) << array.out << array.err << logs;
    for (int k = 0; k < c.shards; k++) {
      EXPECT_NE(logs.find("shard " + std::to_string(k) + "/" + std::to_string(c.shards) + ": "), std::string::npos)
          << logs;
    }
    std::map<std::string, std::string> merged = recordsIn(out);
    std::vector<std::string> names;
    for (const auto& [name, records] : merged) names.push_back(name);
    EXPECT_EQ(names, camerasArchiveNames(7)) << logs;
    EXPECT_EQ(merged, recordsIn(scratch + "/local"));
  }
}

// A real sshd on 127.0.0.1, on a free port, with its host key, configuration,
// keys and log in `dir`, started without a daemon's fork (so its pid is the
// one started) and stopped by that pid when this goes, however the test ends.
// Each host is a login of the test's user with a key of its own, whose forced
// command runs what GNU Parallel and rsync ask in the host's home folder, with
// the host's own folders first in PATH: two hosts of one machine, reached
// through ssh as any other. hosts.ssh_config names them for `ssh -F`, and sends
// them the machine's OpenBLAS settings, which pick the kernels of its
// processor (and so the last digits of a product).
class LocalSshd {
 public:
  struct Host {
    std::string name, home, path;  // path: folders put before PATH there
  };

  LocalSshd(const std::string& dir, const std::vector<Host>& hosts) : dir_(dir) {
    fs::create_directories(dir_);
    if (!keygen(dir_ + "/host_key")) return;
    std::string authorized, config;
    for (const Host& host : hosts) {
      std::string key = dir_ + "/" + host.name + "_key";
      if (!keygen(key)) return;
      authorized += "command=\"cd " + host.home + " && export HOME=" + host.home + " PATH=" + host.path +
                    ":$PATH && exec $SHELL -c \\\"$SSH_ORIGINAL_COMMAND\\\"\",no-pty,no-port-forwarding " +
                    readAll(key + ".pub");
      config += "Host " + host.name + "\n  IdentityFile " + key + "\n";
    }
    writeTextFile(dir_ + "/authorized_keys", authorized);
    // The privilege separation folder of Debian's sshd, which its service makes
    // at boot; an sshd started by another user than root needs none.
    std::error_code notRoot;
    fs::create_directories("/run/sshd", notRoot);
    for (int tries = 0; tries < 3 && port_ == 0; tries++) start(config);
  }
  ~LocalSshd() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    collectProgram(sshd_);
  }
  LocalSshd(const LocalSshd&) = delete;
  LocalSshd& operator=(const LocalSshd&) = delete;

  int port() const { return port_; }  // 0 when it did not start
  std::string sshConfig() const { return dir_ + "/hosts.ssh_config"; }
  std::string log() const { return readAll(dir_ + "/sshd.log"); }

 private:
  static bool keygen(const std::string& file) {
    fs::remove(file);
    fs::remove(file + ".pub");
    return runProgram({findProgram("ssh-keygen"), "-q", "-t", "ed25519", "-N", "", "-f", file}, ".", {}, 30).status == 0;
  }

  static int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
  }

  static bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
  }

  void start(const std::string& hostsConfig) {
    int port = freePort();
    std::string user = getpwuid(geteuid())->pw_name;
    writeTextFile(dir_ + "/sshd_config",
                  "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " + dir_ + "/host_key\n" +
                      "PidFile none\nAuthorizedKeysFile " + dir_ + "/authorized_keys\nAllowUsers " + user +
                      "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                      "PermitRootLogin prohibit-password\nPrintMotd no\nMaxStartups 100\nMaxSessions 100\n"
                      "AcceptEnv OPENBLAS_*\n");
    writeTextFile(dir_ + "/known_hosts", "[127.0.0.1]:" + std::to_string(port) + " " + readAll(dir_ + "/host_key.pub"));
    writeTextFile(sshConfig(), hostsConfig + "Host *\n  HostName 127.0.0.1\n  Port " + std::to_string(port) +
                                   "\n  User " + user + "\n  IdentitiesOnly yes\n  UserKnownHostsFile " + dir_ +
                                   "/known_hosts\n  StrictHostKeyChecking yes\n  BatchMode yes\n  LogLevel ERROR\n"
                                   "  SendEnv OPENBLAS_*\n");
    sshd_ = launchProgram({findProgram("sshd"), "-D", "-f", dir_ + "/sshd_config", "-E", dir_ + "/sshd.log"}, dir_);
    pid_ = sshd_.pid;
    for (int waited = 0; waited < 100 && pid_ > 0; waited++) {
      if (accepts(port)) {
        port_ = port;
        return;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;  // it ended: the port was taken, or it was refused
      usleep(50000);
    }
    if (pid_ > 0) kill(pid_, SIGTERM);
    collectProgram(sshd_);
    pid_ = -1;
  }

  std::string dir_;
  LaunchedProgram sshd_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The recipe over two hosts of a real sshd: the records that come back are
// those of one local run, under its names (a name with a tab, an escape and a
// '%' too), and the hosts are left empty. A host whose lorvex leaves no records
// (a stand-in that says it is done) fails the run, naming the videos whose
// records did not come back, and the same command run again once the host is
// mended redoes exactly those.
TEST(ParallelHosts, TheHostsReturnTheRecordsOfOneLocalRunUnderItsNames) {
  for (const char* program : {"parallel", "rsync", "sshd", "ssh", "ssh-keygen"}) {
    if (findProgram(program).empty()) {
      GTEST_SKIP() << program << " not found; install parallel, rsync and openssh-server (scripts/setup.sh)";
    }
  }
  std::string scratch = makeScratchDir("parallel-hosts");
  std::string model = saveDemoModel(scratch);
  ASSERT_NE(model, "");
  std::vector<std::string> clips = demoClips(scratch, 6);
  ASSERT_EQ(clips.size(), 6u);
  std::vector<std::string> videos = camerasArchive(scratch, std::vector<std::string>(clips.begin(), clips.begin() + 5));
  videos.push_back(scratch + "/archive/cam2/odd\tname%\x1b.avi");
  fs::rename(clips[5], videos.back());
  // Relative paths, as the recipe takes them; a list written on Windows, with an empty line.
  std::string lines;
  for (const std::string& video : videos) {
    lines += video.substr(scratch.size() + 1) + (lines.empty() ? "\r\n\n" : "\n");
  }
  writeTextFile(scratch + "/videos.txt", lines);
  fs::copy_file(model, scratch + "/people.yml.gz");
  ProgramRun local = runProgram({LORVEX_BIN, "--model", "people.yml.gz", "--videos", "videos.txt", "--format", "jsonl",
                                 "--out-dir", "local"}, scratch, {}, 300);
  ASSERT_EQ(local.status, 0) << local.err;
  std::vector<std::string> localNames;
  for (const auto& [name, records] : recordsIn(scratch + "/local")) localNames.push_back(name);
  EXPECT_EQ(localNames.size(), 6u);
  EXPECT_NE(std::find(localNames.begin(), localNames.end(), "cam2%2Fodd%09name%25%1B.avi.jsonl"), localNames.end());

  // node2's lorvex, until mended, says it is done and writes nothing.
  fs::create_directories(scratch + "/broken");
  writeTextFile(scratch + "/broken/lorvex", "#!/bin/sh\nexit 0\n");
  fs::permissions(scratch + "/broken/lorvex", fs::perms::owner_all);
  for (const char* host : {"node1", "node2"}) fs::create_directories(scratch + "/hosts/" + host);
  LocalSshd sshd(scratch + "/sshd", {{"node1", scratch + "/hosts/node1", LORVEX_BUILD_DIR},
                                     {"node2", scratch + "/hosts/node2", scratch + "/broken:" + LORVEX_BUILD_DIR}});
  ASSERT_NE(sshd.port(), 0) << sshd.log();
  writeTextFile(scratch + "/hosts.txt", "1/node1\n1/node2\n");
  auto spread = [&] {
    return runProgram({"/bin/bash", kClusterScripts + "/parallel_hosts.sh", "hosts.txt", "people.yml.gz",
                       "videos.txt", "results"},
                      scratch, {"PARALLEL_SSH=ssh -F " + sshd.sshConfig()}, 300);
  };
  ProgramRun broken = spread();
  EXPECT_EQ(broken.status, 1) << broken.err;
  std::size_t returned = recordsIn(scratch + "/results").size();
  EXPECT_LT(returned, 6u) << broken.err;
  EXPECT_NE(broken.err.find("Error: the records of " + std::to_string(6 - returned) + " of 6 videos did not come back: "),
            std::string::npos)
      << broken.err;
  EXPECT_EQ(broken.err.find('\x1b'), std::string::npos) << "the names are said escaped";

  fs::remove(scratch + "/broken/lorvex");
  ProgramRun mended = spread();
  ASSERT_EQ(mended.status, 0) << mended.out << mended.err << sshd.log();
  EXPECT_EQ(recordsIn(scratch + "/results"), recordsIn(scratch + "/local")) << mended.err;
  // What was sent and made on the hosts is removed from them.
  for (const char* host : {"node1", "node2"}) {
    EXPECT_TRUE(fs::is_empty(scratch + "/hosts/" + host)) << host;
  }
  // Nothing is left to redo.
  ProgramRun again = spread();
  EXPECT_EQ(again.status, 0) << again.err;
}

}  // namespace
