// The designed text lines of the frame loop: per frame "done detecting.", then
// per face "Detected: NAME" and an empty line, in the detector's order (a
// stranger's NAME is their id, "stranger-K").
//
// Ensures: every write is checked (checked_output.hpp): a frame whose lines
// cannot be written stops the run with the error line, and so does a failed
// last flush.
#pragma once

#include <cstdio>
#include <string>

#include "recognizer/output/checked_output.hpp"
#include "recognizer/video/frame_loop.hpp"

// A name is printed up to its first NUL byte, as the designed lines print it.
inline std::string designedLines(const SearchedFrame& searched) {
  std::string lines = "done detecting.\n";
  for (const FaceResult& face : searched.faces) lines += "Detected: " + std::string(shownName(face).c_str()) + "\n\n";
  return lines;
}

// `out` is the stream the training lines went to, so the lines stay in order.
inline FrameConsumer designedTextLines(std::FILE* out) {
  return {[out](const SearchedFrame& searched) { return writeOutput(out, designedLines(searched)); },
          [out] { return flushOutput(out); }};
}
