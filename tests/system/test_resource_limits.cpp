// The programs under the limits a batch scheduler bounds a job with: an address
// space of 1 GB (ulimit -v 1000000), with OPENBLAS_NUM_THREADS unset or asking
// for more threads than the programs use. Every run ends, by itself, as it ends
// without the limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_program.hpp"

namespace {

const std::string kBuild = LORVEX_BUILD_DIR;

// AddressSanitizer maps terabytes of shadow memory at the start, which no
// address-space limit allows: the limits are tried on the release build.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_ADDRESS_SANITIZER() GTEST_SKIP() << "AddressSanitizer cannot start under ulimit -v"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER() (void)0
#endif

// `command` run by the shell under an address space of `kB`; a run still going
// after a minute ends by SIGALRM.
ProgramRun underLimit(const std::string& kB, const std::string& command, const std::vector<std::string>& env = {}) {
  return runProgram({"/bin/sh", "-c", "ulimit -v " + kB + " && exec " + command}, kBuild, env, 60);
}

ProgramRun underOneGigabyte(const std::string& command, const std::vector<std::string>& env = {}) {
  return underLimit("1000000", command, env);
}

TEST(AddressSpaceLimit, EveryProgramEndsAsItDoesWithoutTheLimit) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  struct Case {
    std::string command, version;  // the start of what --version prints
  };
  const std::vector<Case> cases = {
      {kBuild + "/lorvex --version", "lorvex "},
      {kBuild + "/lorvex-eval --version", "lorvex-eval "},
      {kBuild + "/tessaly --version", "tessaly "},
      {kBuild + "/tessaly-list --version", "tessaly-list "},
  };
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"OPENBLAS_NUM_THREADS=64"}}) {
    for (const Case& c : cases) {
      ProgramRun run = underOneGigabyte(c.command, env);
      EXPECT_EQ(run.status, 0) << c.command << (env.empty() ? "" : " with " + env[0]) << ": signal " << run.signal
                               << "\n" << run.err;
      EXPECT_EQ(run.out.rfind(c.version, 0), 0u) << c.command << ": " << run.out;
    }
  }
}

TEST(AddressSpaceLimit, TheDesignedRunAndAThreadedRunNameTheDemoVideo) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  ProgramRun designed = underOneGigabyte(kBuild + "/lorvex");
  ASSERT_EQ(designed.status, 0) << "signal " << designed.signal << "\n" << designed.err;
  EXPECT_EQ(designed.out, readAll(std::string(LORVEX_SOURCE_DIR) + "/tests/expected/lorvex-demo.out"));
  ProgramRun threaded = underOneGigabyte(kBuild + "/lorvex --threads 15 --format jsonl");
  EXPECT_EQ(threaded.status, 0) << "signal " << threaded.signal << "\n" << threaded.err;
}

// Below what a run needs (the libraries alone take about 350 MB): it ends, with
// a line that says what ran out.
TEST(AddressSpaceLimit, ARunThatDoesNotFitEndsSayingWhy) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  for (const char* kB : {"450000", "600000"}) {
    ProgramRun run = underLimit(kB, kBuild + "/lorvex --threads 15 --format jsonl");
    EXPECT_EQ(run.signal, 0) << kB << " kB: " << run.err;
    if (run.status == 0) continue;
    EXPECT_EQ(run.status, 1) << kB << " kB: " << run.err;
    EXPECT_TRUE(run.err.find("ulimit -v") != std::string::npos || run.err.find("thread") != std::string::npos ||
                run.err.find("unable to open") != std::string::npos)
        << kB << " kB: " << run.err;
  }
}

}  // namespace
