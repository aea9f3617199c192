// What the embedding route (naming/embedding_route.hpp) learns, as a trained
// recognizer carries it and a model file keeps it: every training face's
// 128-number embedding and its person, each person's mean embedding (and with
// --small-copies the mean of their faces' small copies), the
// threshold --reject auto found, and the SHA-256 of the weights that made the
// embeddings (a model is named only with those weights). CV_32F throughout.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct EmbeddingRoute {
  std::vector<std::string> labels;  // person index -> label
  cv::Mat faces;                    // N x 128: one training face a row
  std::vector<int> personOf;        // N person indexes
  cv::Mat personMeans;              // c x 128
  cv::Mat smallMeans;               // --small-copies: c x 128, each person's small copies' mean; else empty
  double autoThreshold = -1;        // from the training faces alone (--reject auto); < 0: none found
  std::string weightsSha256;        // of the weights the embeddings came from
  bool fromCrops = false;           // trained on 40 x 40 crops brought up to the network's size
};
