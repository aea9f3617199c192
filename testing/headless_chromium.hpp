// Chromium, headless, as the browser tests open a page in it: found on PATH, a
// fresh profile every run, no background traffic of the browser's own (the
// machine's network is closed, and those requests are not the page's), its
// log on standard error, and --no-sandbox only as root, where the sandbox
// refuses to start.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run_program.hpp"

// The path of chromium (or chromium-browser) on PATH, "" when there is none.
inline std::string chromiumPath() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return "";
}

// A headless run of `url` with a fresh profile under `dir`; `what` holds the
// run's own flags (--dump-dom, --screenshot=FILE, --virtual-time-budget=MS...).
inline ProgramRun openInChromium(const std::string& chromium, const std::string& dir, const std::string& url,
                                 const std::vector<std::string>& what) {
  static int profiles = 0;
  std::vector<std::string> args = {chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=" + dir + "/profile-" + std::to_string(profiles++),
                                   "--enable-logging=stderr", "--v=0", "--window-size=1280,1600"};
  if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  args.insert(args.end(), what.begin(), what.end());
  args.push_back(url);
  return runProgram(args, dir, {}, 120);
}
