// The designed text lines of the frame loop: per frame "done detecting.", then
// per face "Detected: NAME" and an empty line, in the detector's order.
#pragma once

#include <cstdio>
#include <string>

#include "recognizer/video/frame_loop.hpp"

inline void printDesignedLines(std::FILE* out, const SearchedFrame& searched) {
  std::fprintf(out, "done detecting.\n");
  for (const FaceResult& face : searched.faces) std::fprintf(out, "Detected: %s\n\n", face.name.c_str());
}

// `out` is the stream the training lines went to, so the lines stay in order.
inline FrameConsumer designedTextLines(std::FILE* out) {
  return {[out](const SearchedFrame& searched) {
            printDesignedLines(out, searched);
            return std::string();
          },
          {}};
}
