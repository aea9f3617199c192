// The embedding network's weights, read once per test program from where the
// build put them (beside the programs, the tests' working directory). They are
// optional: without them (bash scripts/setup.sh fetches them) the tests that
// need them skip, saying so.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "recognizer/embedding/embedding_weights.hpp"

inline const EmbeddingWeights* embeddingWeightsHere() {
  static const std::unique_ptr<EmbeddingWeights> weights = []() -> std::unique_ptr<EmbeddingWeights> {
    try {
      return std::make_unique<EmbeddingWeights>(readEmbeddingWeights(findEmbeddingFiles(LORVEX_BUILD_DIR)));
    } catch (const std::runtime_error&) {
      return nullptr;
    }
  }();
  return weights.get();
}

#define SKIP_WITHOUT_EMBEDDING_WEIGHTS() \
  if (!embeddingWeightsHere()) GTEST_SKIP() << "needs the embedding weights: bash scripts/setup.sh, then build"
