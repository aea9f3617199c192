// The real face datasets beside the repository (LORVEX_SHARED_DATA_DIR). A test
// that reads them skips, saying so, on a machine that has no such folder at all;
// a folder that is there but lacks a file is a failure like any other.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

inline const std::string kSharedDataDir = LORVEX_SHARED_DATA_DIR;

inline bool haveSharedData() { return std::filesystem::exists(kSharedDataDir + "/README.md"); }

#define SKIP_WITHOUT_SHARED_DATA() \
  if (!haveSharedData()) GTEST_SKIP() << "needs the face datasets in " << kSharedDataDir
