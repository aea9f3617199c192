// OpenCV's own log lines (a GStreamer warning for a video that does not open,
// imread's "can't open/read file") are kept off standard error: the programs
// report each of those failures on their own line, and the designed run writes
// nothing to standard error. A user who sets OPENCV_LOG_LEVEL gets the log.
#pragma once

#include <cstdlib>

#include <opencv2/core/utils/logger.hpp>

inline void quietLibraryLog() {
  if (std::getenv("OPENCV_LOG_LEVEL") == nullptr) cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
}
