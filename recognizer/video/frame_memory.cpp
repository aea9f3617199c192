/*
 * Turns the machine's memory and the frame and search sizes into a number of workers: the bytes
 * one worker needs are estimated, then divided into the budget, and a line can report the cut.
 */
#include "recognizer/video/frame_memory.hpp"

#include <unistd.h>

#include <algorithm>

long long defaultFrameMemoryBytes() {
  long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for a value it cannot tell; the budget is then 4 GB.
  if (pages <= 0 || pageSize <= 0) return 4LL << 30;
  return static_cast<long long>(pages) * pageSize / 2;
}

long long workerFrameBytes(cv::Size frameSize, cv::Size searchSize, long long bytesPerSearchedPixel) {
  long long framePixels = static_cast<long long>(frameSize.width) * frameSize.height;
  long long searchPixels = static_cast<long long>(searchSize.width) * searchSize.height;
  // The frame it searches and two in flight (BGR), and what the detector holds.
  return 3 * 3 * framePixels + bytesPerSearchedPixel * searchPixels;
}

int workersWithinFrameMemory(int workers, cv::Size frameSize, cv::Size searchSize, long long budgetBytes,
                             long long bytesPerSearchedPixel) {
  long long each = workerFrameBytes(frameSize, searchSize, bytesPerSearchedPixel);
  if (workers <= 1 || each <= 0 || budgetBytes <= 0) return workers;
  // Rounds down: 8000 x 6000 frames searched whole at 29 bytes a pixel need 1,824,000,000 bytes
  // each, so 4 GB fits 2; a fit of 0 is raised to 1.
  long long fit = budgetBytes / each;
  return static_cast<int>(std::max(1LL, std::min<long long>(workers, fit)));
}

std::string fewerWorkersLine(int asked, int given, cv::Size frameSize, long long budgetBytes) {
  return "lorvex: " + std::to_string(given) + " frame workers instead of " + std::to_string(asked) + ": " +
         std::to_string(frameSize.width) + "x" + std::to_string(frameSize.height) + " frames and their searches fit " +
         std::to_string(budgetBytes >> 20) + " MB of frame memory (--frame-memory MB)";
}
