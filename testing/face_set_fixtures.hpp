// Small labelled face sets built straight from pixel columns, for the tests of
// the numeric stages (scatter matrices, projection bases). The samples bypass
// image files and the face preparation, so a test states its pixels exactly.
//
// makeSet requires a running test (its scratch folder is named after it) and
// gives a set holding exactly the samples, in their order within each label,
// with computeSetAverage done. Random samples are uniform 0..255, one seed each.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/single_thread.hpp"
#include "recognizer/core/image_set.hpp"
#include "testing/run_program.hpp"

using LabelledSample = std::pair<std::string, cv::Mat>;  // label, d x 1 CV_8U

// Added through a placeholder image, then the samples are put in place.
inline ImageSet makeSet(const std::vector<LabelledSample>& samples) {
  useSingleThread();  // as the programs run; BLAS's thread pool only slows these sizes
  // One directory per test: ctest runs the tests of a file in parallel processes.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = makeScratchDir(std::string(test->test_suite_name()) + "." + test->name());
  std::string placeholder = dir + "/p.png";
  cv::imwrite(placeholder, cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(0)));
  ImageSet set("training");
  for (const LabelledSample& s : samples) set.addInstance(s.first, placeholder);
  std::vector<size_t> next(set.imageClasses.size(), 0);
  for (const LabelledSample& s : samples) {
    for (size_t i = 0; i < set.imageClasses.size(); i++) {
      if (set.imageClasses[i].className == s.first) set.imageClasses[i].samples[next[i]++] = s.second.clone();
    }
  }
  set.computeSetAverage();
  return set;
}

inline cv::Mat randomSample(int d, uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat sample(d, 1, CV_8U);
  rng.fill(sample, cv::RNG::UNIFORM, 0, 256);
  return sample;
}

// `classSizes[i]` random samples labelled "p<i>", seeds counting up from `seed`.
inline std::vector<LabelledSample> randomSamples(int d, const std::vector<int>& classSizes, uint64_t seed) {
  std::vector<LabelledSample> samples;
  for (size_t i = 0; i < classSizes.size(); i++) {
    for (int j = 0; j < classSizes[i]; j++) samples.emplace_back("p" + std::to_string(i), randomSample(d, seed++));
  }
  return samples;
}
