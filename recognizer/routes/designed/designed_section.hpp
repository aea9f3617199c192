// The designed route's part of a model file: the projection (setMean, Wopt),
// the pairwise machines (version 2: every distinct support vector once, the
// machines as columns; version 1: each machine as cv::ml::SVM writes itself)
// with the failures, and the nearest-neighbour samples; written before the
// settings, as the file's layout (model_layout.hpp) lists them. The file's
// header, its face size and its people are the model file's own.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/naming/trained_recognizer.hpp"

// What the designed part of a file holds, read into locals before any
// recognizer is built; faceSize and labels come from the file's header.
struct DesignedSection {
  cv::Size faceSize;
  std::vector<std::string> labels;
  cv::Mat setMean;
  cv::Mat Wopt;
  std::vector<cv::Ptr<cv::ml::SVM>> machines;
  std::vector<PairFailure> failures;
  double threshold = 0;
  std::vector<std::string> nnLabels;
  std::vector<cv::Mat> nnSamples;
  int version = 2;
};

// Reads and checks the designed part of `root` (section.faceSize, labels and
// version set); the machines of a version-2 file are built on `workers`
// threads (0: one per core), with the same result for any number. "" or what
// is wrong, naming the key as the file spells it.
std::string readDesignedSection(const cv::FileNode& root, int workers, DesignedSection& section);

// The training set, the machines and the neighbours that `section` describes,
// into `recognizer`.
void installDesignedSection(DesignedSection section, TrainedRecognizer& recognizer);

// Writes the designed part of `recognizer` in the layout of `version` (1 or 2).
void writeDesignedSection(cv::FileStorage& fs, const TrainedRecognizer& recognizer, int version);
