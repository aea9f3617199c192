// Standard error kept quiet for a moment: what is written meanwhile, by stdio
// or straight to the descriptor, goes nowhere, what comes after is heard, and
// the moment holds the lock that a line which must be heard waits for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/quiet_stderr.hpp"

TEST(QuietStandardError, DropsWhatIsWrittenMeanwhileUnderTheLockAndRestores) {
  testing::internal::CaptureStderr();
  std::fprintf(stderr, "before\n");
  {
    QuietStandardError quiet;
    EXPECT_FALSE(standardErrorLoan().try_lock());
    std::fprintf(stderr, "stdio, unflushed");
    ASSERT_EQ(write(STDERR_FILENO, "descriptor\n", 11), 11);
  }
  EXPECT_TRUE(standardErrorLoan().try_lock());
  standardErrorLoan().unlock();
  std::fprintf(stderr, "after\n");
  {
    QuietStandardError heard(false);  // asked to stay as it is
    EXPECT_TRUE(standardErrorLoan().try_lock());
    standardErrorLoan().unlock();
    std::fprintf(stderr, "log asked for\n");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "before\nafter\nlog asked for\n");
}
