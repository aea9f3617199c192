// Labelled face set: the training people (ImageClass) with their face samples
// and means, and the training set (ImageSet) with its set mean and the slots for
// the scatter matrices and projection bases.
//
// Requires: every sample of a set comes from an image of the same pixel count d
// that cv::imread can read; the caller checks this before adding (training_list.hpp).
// Ensures: classes keep the order of first appearance of their labels; labels are
// compared exactly (case-sensitive); setMean is the unweighted mean of the class
// means. computeS is defined in scatter_matrices.hpp, the bases in
// projection_bases.hpp.
//
// A loaded set (the second constructor, for a saved model) carries only the
// projection the classifiers read: setMean, Wopt, nClasses and nSamples. It holds
// no classes, samples or means of them (imageClasses is empty, so nClasses does
// not equal its size), no scatter matrices and no Wpca or Wfld: nothing can be
// added to it, averaged or projected anew.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "recognizer/core/face_sample.hpp"

class ImageClass {
 public:
  std::string className;
  std::vector<cv::Mat> samples;
  cv::Mat classMean;
  int numSamples;

  ImageClass(std::string className, std::string srcFile)
      : className(std::move(className)), numSamples(0) {
    addInstance(std::move(srcFile));
  }

  // A class whose faces are added with addFace.
  explicit ImageClass(std::string className) : className(std::move(className)), numSamples(0) {}

  void addInstance(std::string srcFile) {
    cv::Mat tmp = cv::imread(srcFile, cv::IMREAD_COLOR);
    samples.push_back(faceSample(tmp));
    numSamples++;
  }

  // A face cut already (8-bit BGR), as addInstance reads one from a file.
  void addFace(const cv::Mat& bgr) {
    samples.push_back(faceSample(bgr));
    numSamples++;
  }

  void computeClassAverage() {
    cv::Mat acc = cv::Mat::zeros(samples[0].rows, samples[0].cols, CV_32F);
    for (const cv::Mat& sample : samples) acc += unitFloat(sample);
    classMean = acc / static_cast<float>(samples.size());
  }
};

class ImageSet {
 public:
  std::string name;
  std::vector<ImageClass> imageClasses;
  int nClasses;
  int nSamples;
  cv::Mat setMean;
  cv::Mat Sb;
  cv::Mat St;
  cv::Mat Sw;
  cv::Mat Wpca;
  cv::Mat Wfld;
  cv::Mat Wopt;

  explicit ImageSet(std::string name) : name(std::move(name)), nClasses(0), nSamples(0) {}

  // A loaded set: the projection of nClasses people trained on nSamples faces.
  ImageSet(std::string name, cv::Mat setMean, cv::Mat Wopt, int nClasses, int nSamples)
      : name(std::move(name)), nClasses(nClasses), nSamples(nSamples), setMean(std::move(setMean)),
        Wopt(std::move(Wopt)) {}

  void addInstance(std::string className, std::string srcFile) {
    int64_t index = size() == 0 ? -1 : exists(className);
    if (index < 0) {
      imageClasses.emplace_back(std::move(className), std::move(srcFile));
      nClasses++;
    } else {
      imageClasses[static_cast<size_t>(index)].addInstance(std::move(srcFile));
    }
    nSamples++;
  }

  // A face cut already (8-bit BGR, the set's pixel count) instead of a file.
  void addFace(const std::string& className, const cv::Mat& bgr) {
    int64_t index = size() == 0 ? -1 : exists(className);
    if (index < 0) {
      imageClasses.emplace_back(className);
      nClasses++;
      index = size() - 1;
    }
    imageClasses[static_cast<size_t>(index)].addFace(bgr);
    nSamples++;
  }

  void computeSetAverage() {
    const cv::Mat& first = imageClasses[0].samples[0];
    cv::Mat acc = cv::Mat::zeros(first.rows, first.cols, CV_32F);
    for (ImageClass& imageClass : imageClasses) {
      imageClass.computeClassAverage();
      acc += imageClass.classMean;
    }
    setMean = acc / static_cast<float>(nClasses);
    std::printf("%f\n", setMean.at<float>(0, 0));
  }

  void computeS();
  void computeWpca();
  void computeWfld();
  void computeWopt();

 private:
  int64_t exists(std::string className) {
    for (size_t i = 0; i < imageClasses.size(); i++) {
      if (imageClasses[i].className == className) return static_cast<int64_t>(i);
    }
    return -1;
  }

  int64_t size() { return static_cast<int64_t>(imageClasses.size()); }
};
