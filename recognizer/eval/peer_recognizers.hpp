// OpenCV's own face recognizers as peers to measure the vote against, trained on
// exactly the face samples the recognizer trains on (lit the same way) and asked
// about exactly the same test samples: cv::face::LBPHFaceRecognizer (Ahonen,
// Hadid and Pietikainen 2004; OpenCV's defaults: radius 1, 8 neighbours, 8 x 8
// cells) and cv::face::FisherFaceRecognizer (1-NN in its Fisherface space).
//
// Links opencv_face: for the evaluation tool and the benchmarks only, never lorvex.
// Requires: samples are 8-bit d x 1 columns of images of `faceSize`.
// Ensures: each peer answers a training label; peers never answer "none".
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/face.hpp>

#include "recognizer/core/image_set.hpp"

struct PeerRecognizers {
  std::vector<std::string> names;  // label index -> training label, in class order
  cv::Size faceSize;
  cv::Ptr<cv::face::LBPHFaceRecognizer> lbph = cv::face::LBPHFaceRecognizer::create();
  cv::Ptr<cv::face::FisherFaceRecognizer> fisherface = cv::face::FisherFaceRecognizer::create();

  PeerRecognizers(const ImageSet& set, cv::Size faceSize) : faceSize(faceSize) {
    std::vector<cv::Mat> images;
    std::vector<int> labels;
    for (size_t i = 0; i < set.imageClasses.size(); i++) {
      names.push_back(set.imageClasses[i].className);
      for (const cv::Mat& sample : set.imageClasses[i].samples) {
        images.push_back(image(sample));
        labels.push_back(static_cast<int>(i));
      }
    }
    lbph->train(images, labels);
    fisherface->train(images, labels);
  }

  std::string nameByLbph(const cv::Mat& sample) const { return names[static_cast<size_t>(lbph->predict(image(sample)))]; }

  std::string nameByFisherface(const cv::Mat& sample) const {
    return names[static_cast<size_t>(fisherface->predict(image(sample)))];
  }

 private:
  cv::Mat image(const cv::Mat& sample) const { return sample.reshape(1, faceSize.height).clone(); }
};
