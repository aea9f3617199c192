// Runs every test of the including test program as the programs run: OpenCV's
// parallel loops off and BLAS on one thread (common/single_thread.hpp), so that
// single-threaded results are the programs' own.
#pragma once

#include <gtest/gtest.h>

#include "common/single_thread.hpp"

namespace {

class SingleThread : public testing::Environment {
 public:
  void SetUp() override { useSingleThread(); }
};
testing::Environment* const singleThreadEnvironment = testing::AddGlobalTestEnvironment(new SingleThread);

}  // namespace
