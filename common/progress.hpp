// Progress of a run on standard error: pairwise machines trained of n (n - 1),
// then frames done of the total with frames per second and time left.
//
// Ensures: nothing at all when off. On a terminal one line is rewritten in
// place (at most ten times a second); elsewhere (a log file, a pipe) a line at
// most once a second. The last line of each stage is always written, ended by
// a newline. Nothing goes to standard output.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

class ProgressReport {
 public:
  // `out` nullptr: off.
  ProgressReport(std::FILE* out, bool terminal) : out(out), terminal(terminal) {}

  bool on() const { return out != nullptr; }

  // The first (0 of n) and the last count always show; those between as often as lines may.
  void machinesTrained(int done, int total, int failed) {
    if (done > 0 && done < total && !due(Clock::now())) return;
    std::string line = "pairwise machines trained: " + std::to_string(done) + " of " + std::to_string(total);
    if (failed > 0) line += " (" + std::to_string(failed) + " failed)";
    show(line, done == total);
  }

  // `total` <= 0: the source does not know how many frames it has (a camera, a stream).
  void framesStarted(long long total) {
    framesTotal = total;
    framesDone = 0;
    framesStart = Clock::now();
    lastShown = {};  // the first frame is shown at once
  }

  void frameDone() {
    framesDone++;
    Clock::time_point now = Clock::now();
    bool last = framesTotal > 0 && framesDone >= framesTotal;
    if (!last && !due(now)) return;
    show(frameLine(now), last);
  }

  // The closing line, when the source ended before its announced total (or had none).
  void framesFinished() {
    if (framesTotal > 0 && framesDone >= framesTotal) return;
    show(frameLine(Clock::now()), true);
  }

 private:
  using Clock = std::chrono::steady_clock;

  bool due(Clock::time_point now) const {
    return now - lastShown >= (terminal ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000));
  }

  std::string frameLine(Clock::time_point now) const {
    double seconds = std::chrono::duration<double>(now - framesStart).count();
    double fps = seconds > 0 ? static_cast<double>(framesDone) / seconds : 0.0;
    char text[128];
    if (framesTotal > 0) {
      long long left = framesTotal > framesDone ? framesTotal - framesDone : 0;
      std::snprintf(text, sizeof text, "frames: %lld of %lld, %.1f fps, %.0f s left", framesDone, framesTotal, fps,
                    fps > 0 ? static_cast<double>(left) / fps : 0.0);
    } else {
      std::snprintf(text, sizeof text, "frames: %lld, %.1f fps", framesDone, fps);
    }
    return text;
  }

  void show(const std::string& line, bool last) {
    if (!out) return;
    lastShown = Clock::now();
    if (terminal) {
      std::fprintf(out, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
    } else {
      std::fprintf(out, "%s\n", line.c_str());
    }
    std::fflush(out);
  }

  std::FILE* out;
  bool terminal;
  long long framesTotal = 0;
  long long framesDone = 0;
  Clock::time_point framesStart = Clock::now();
  Clock::time_point lastShown{};
};
