// The last line of defence of every program's main: an exception that nothing
// below handled (out of memory, an OpenCV assertion on input no check foresaw)
// ends the run with one line on standard output and exit status 1, never with
// an abort and a core dump.
#pragma once

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include <opencv2/core.hpp>

#include "common/printable_text.hpp"

// Runs `body` (returning the exit status) and turns any escaping exception into
// "Error: PROGRAM: ..." and status 1.
template <typename Body>
int runWithLastResort(const char* program, Body body) {
  std::string what;
  try {
    return body();
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::system_error& e) {
    // A thread that could not start: its stack found no room, or the user's
    // threads are used up.
    what = e.code() == std::errc::resource_unavailable_try_again
               ? std::string("cannot start another thread (") + e.what() +
                     "): the memory or the threads this process may have are used up; fewer threads may fit"
               : e.what();
  } catch (const cv::Exception& e) {
    what = "OpenCV: " + e.err + (e.func.empty() ? "" : " (in " + e.func + ")");
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unexpected failure";
  }
  std::fflush(stdout);
  std::printf("Error: %s: %s\n", program, printableText(what).c_str());
  std::fflush(stdout);
  return 1;
}
