// Face sets trained up to the combined projection, for the classifier tests.
//
// computeProjection runs the training stages before the classifiers (set average,
// scatter matrices, Wopt) and swallows the set-average line they print.
// orlFaceSet requires a running test and the ORL faces (check with
// SKIP_WITHOUT_SHARED_DATA first); it gives persons s1.. with their first images,
// resized to 40 x 40 as a training list holds them, and each face again as the
// colour crop that classify takes, labelled, in sample order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "recognizer/core/image_set.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"

inline void computeProjection(ImageSet& set) {
  testing::internal::CaptureStdout();
  set.computeSetAverage();
  set.computeS();
  set.computeWopt();
  testing::internal::GetCapturedStdout();
}

struct OrlFaceSet {
  ImageSet set{"training"};
  std::vector<std::pair<std::string, cv::Mat>> crops;  // label, 40 x 40 BGR
};

inline OrlFaceSet orlFaceSet(const std::string& dirName, int people, int images) {
  std::string dir = makeScratchDir(dirName);
  OrlFaceSet orl;
  for (int person = 1; person <= people; person++) {
    for (int image = 1; image <= images; image++) {
      cv::Mat face = cv::imread(kSharedDataDir + "/att_faces/s" + std::to_string(person) + "/" +
                                std::to_string(image) + ".pgm");
      cv::resize(face, face, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
      std::string path = dir + "/" + std::to_string(person) + "_" + std::to_string(image) + ".png";
      cv::imwrite(path, face);
      orl.set.addInstance("s" + std::to_string(person), path);
      orl.crops.emplace_back("s" + std::to_string(person), face);
    }
  }
  computeProjection(orl.set);
  return orl;
}
