// Keeps a program on one thread: OpenCV's parallel loops off, BLAS on one thread.
// The programs' parallel runs put whole frames and whole pairwise machines on
// workers and keep each worker on one thread too: OpenCV's parallel face search
// returns the faces in an order that depends on timing (most three-face frames
// come out in another order than the sequential search's), and OpenBLAS's own
// pool, started when it is loaded, was never faster for the projection of up to
// 200 people and up to 26 times slower on a loaded machine.
#pragma once

#include <dlfcn.h>

#include <opencv2/core.hpp>

// OpenBLAS's thread count; nothing where the system's BLAS is another one.
inline void setBlasThreads(int threads) {
  using SetThreads = void (*)(int);
  // Looked up at run time: which BLAS the system provides is an alternatives choice.
  if (auto setThreads = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) {
    setThreads(threads);
  }
}

inline void useSingleThread() {
  cv::setNumThreads(0);  // 0: OpenCV runs every function sequentially
  setBlasThreads(1);
}
