// Keeps a program on one thread: OpenCV's parallel loops off, BLAS on one thread.
// OpenBLAS starts a thread pool when it is loaded; small products then pay for
// waking it, so the programs (single-threaded by design) pin it to one thread.
#pragma once

#include <dlfcn.h>

#include <opencv2/core.hpp>

inline void useSingleThread() {
  cv::setNumThreads(0);  // 0: OpenCV runs every function sequentially
  using SetThreads = void (*)(int);
  // Looked up at run time: which BLAS the system provides is an alternatives choice.
  if (auto setThreads = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) {
    setThreads(1);
  }
}
