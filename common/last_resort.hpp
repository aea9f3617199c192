// The last line of defence of every program's main: an exception that nothing
// below handled (out of memory, an OpenCV assertion on input no check foresaw)
// ends the run with one line and exit status 1, never with an abort and a core
// dump. The line names the file the run was reading when it happened, where
// the reader said so (ReadingNow), and goes to the stream the program chose
// (standard output by default, as the designed runs print their errors;
// lorvex with any option sends it to standard error).
#pragma once

#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include <opencv2/core.hpp>

#include "common/printable_text.hpp"

namespace last_resort_detail {

struct State {
  std::mutex lock;
  std::string reading;  // what the run reads now, "" for nothing said
  std::FILE* stream = nullptr;  // nullptr: standard output
};

inline State& state() {
  static State shared;
  return shared;
}

}  // namespace last_resort_detail

// Where the last-resort line goes from now on.
inline void setLastResortStream(std::FILE* stream) {
  std::lock_guard<std::mutex> held(last_resort_detail::state().lock);
  last_resort_detail::state().stream = stream;
}

// While it lives, the file (or other input) the run reads, which the line
// names. Left in place when an exception unwinds through it, so that the line
// still names it; restored to the one before otherwise. For the thread that
// runs the program's phases.
class ReadingNow {
 public:
  explicit ReadingNow(const std::string& what) : exceptions_(std::uncaught_exceptions()) {
    std::lock_guard<std::mutex> held(last_resort_detail::state().lock);
    before_ = last_resort_detail::state().reading;
    last_resort_detail::state().reading = what;
  }
  ~ReadingNow() {
    if (std::uncaught_exceptions() > exceptions_) return;
    std::lock_guard<std::mutex> held(last_resort_detail::state().lock);
    last_resort_detail::state().reading = before_;
  }
  ReadingNow(const ReadingNow&) = delete;
  ReadingNow& operator=(const ReadingNow&) = delete;

 private:
  std::string before_;
  int exceptions_;
};

// Runs `body` (returning the exit status) and turns any escaping exception into
// "Error: PROGRAM: [reading FILE: ]..." and status 1.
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
  std::string reading;
  std::FILE* stream = nullptr;
  {
    std::lock_guard<std::mutex> held(last_resort_detail::state().lock);
    reading = last_resort_detail::state().reading;
    last_resort_detail::state().reading.clear();  // the unwound readers left it in place for this line only
    stream = last_resort_detail::state().stream;
  }
  if (!stream) stream = stdout;
  std::fflush(stdout);
  const std::string where = reading.empty() ? "" : "reading " + printableText(reading) + ": ";
  std::fprintf(stream, "Error: %s: %s%s\n", program, where.c_str(), printableText(what).c_str());
  std::fflush(stream);
  return 1;
}
