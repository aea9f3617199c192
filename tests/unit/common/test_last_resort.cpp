#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>

#include "common/last_resort.hpp"

TEST(LastResort, EscapingExceptionsBecomeOneLineAndStatus1) {
  struct Case {
    void (*thrower)();
    std::string start;  // the line up to what the library adds after it
  } cases[] = {
      {[] { throw std::bad_alloc(); }, "Error: prog: out of memory\n"},
      {[] { CV_Error(cv::Error::StsBadArg, "bad size"); }, "Error: prog: OpenCV: bad size (in "},
      {[] { throw std::runtime_error("broken"); }, "Error: prog: broken\n"},
      {[] { throw 7; }, "Error: prog: unexpected failure\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    int status = runWithLastResort("prog", [&] {
      c.thrower();
      return 0;
    });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.rfind(c.start, 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.back(), '\n');
  }
  EXPECT_EQ(runWithLastResort("prog", [] { return 3; }), 3);
}
