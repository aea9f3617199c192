#include <gtest/gtest.h>

#include <cstdio>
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

// The line names what the run was reading when the exception escaped (the
// innermost ReadingNow it unwound through), and goes where the program said.
TEST(LastResort, TheLineNamesTheFileBeingReadOnTheChosenStream) {
  std::FILE* chosen = std::tmpfile();
  ASSERT_NE(chosen, nullptr);
  setLastResortStream(chosen);
  testing::internal::CaptureStdout();
  int status = runWithLastResort("prog", [] {
    ReadingNow list("list.txt");
    {
      ReadingNow done("a.png");  // read whole: forgotten when it ends
    }
    ReadingNow image("huge\n.png");
    CV_Error(cv::Error::StsOutOfRange, "pixels <= CV_IO_MAX_IMAGE_PIXELS");
    return 0;
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(status, 1);
  std::rewind(chosen);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, chosen), nullptr);
  EXPECT_EQ(std::string(line).rfind("Error: prog: reading huge\\x0A.png: OpenCV: pixels <= CV_IO_MAX_IMAGE_PIXELS", 0),
            0u)
      << line;
  std::fclose(chosen);
  setLastResortStream(nullptr);
  // Nothing read any more: the line names no file.
  { ReadingNow done("b.png"); }
  testing::internal::CaptureStdout();
  runWithLastResort("prog", []() -> int { throw std::runtime_error("broken"); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: prog: broken\n");
}
