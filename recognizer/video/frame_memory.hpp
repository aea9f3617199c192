// How many frame workers fit in memory. Each worker holds the frame it searches
// and what the detector holds while searching it (a property of the detector:
// for the Haar cascade 29 bytes a searched pixel, the whole pyramid OpenCV
// builds in one call, though searched a level a call it holds about 5), and up
// to twice as many frames as workers are in flight; the estimate errs on the
// safe side, an 8000 x 6000 frame counting over 1 GB. The workers asked for are cut
// to what fits the frame-memory budget, never below one; the answers stay those
// of one worker.
#pragma once

#include <string>

#include <opencv2/core.hpp>

// The budget when none is given: half of the machine's memory.
long long defaultFrameMemoryBytes();

// Bytes one worker needs for frames of `frameSize` searched at `searchSize` by
// a detector holding `bytesPerSearchedPixel`.
long long workerFrameBytes(cv::Size frameSize, cv::Size searchSize, long long bytesPerSearchedPixel);

// The workers that fit `budgetBytes`: `workers` when the frame size is unknown
// (0 x 0) or they all fit, else as many as fit, at least one.
int workersWithinFrameMemory(int workers, cv::Size frameSize, cv::Size searchSize, long long budgetBytes,
                             long long bytesPerSearchedPixel);

// The line that says a run was given fewer workers than it asked for.
std::string fewerWorkersLine(int asked, int given, cv::Size frameSize, long long budgetBytes);
