// The network face detector's weights, read once per test program from where
// the build put them (beside the programs). They are optional: without them
// (bash scripts/setup.sh fetches them) the tests that need them skip, saying so.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "common/detectors/dnn/tiny_face_net.hpp"

inline const NetworkWeights* detectorWeightsHere() {
  static const std::unique_ptr<NetworkWeights> weights = []() -> std::unique_ptr<NetworkWeights> {
    try {
      return std::make_unique<NetworkWeights>(readNetworkWeights(
          findNetworkFiles(kTinyFaceWeightsFile, kTinyFaceManifestFile, "the face detector weights", LORVEX_BUILD_DIR)));
    } catch (const std::runtime_error&) {
      return nullptr;
    }
  }();
  return weights.get();
}

#define SKIP_WITHOUT_DETECTOR_WEIGHTS() \
  if (!detectorWeightsHere()) GTEST_SKIP() << "needs the face detector weights: bash scripts/setup.sh, then build"
