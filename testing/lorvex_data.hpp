// The data directory of the lorvex_test_data build: tests write its training
// list, test list and video, then run the program over them.
//
// writeDemoTrainingList fills it with faces of the synthetic demo people that the
// build draws (LORVEX_DEMO_DATA_DIR/training/NAME_K.png, K from 1), so that no
// real dataset is needed. Each face is copied with its first pixel set to a
// known gray, so that the set-average line follows from those values alone.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "testing/run_program.hpp"

inline const std::string kTestDataDir = LORVEX_TEST_DATA_DIR;
inline const std::string kTrainingList = kTestDataDir + "/trainingSet_5subjects_5samples.txt";
inline const std::string kTestList = kTestDataDir + "/testImages3.txt";
inline const std::string kVideo = kTestDataDir + "/test3.MOV";

// Empties the data directory and returns it.
inline std::string resetTestData() {
  std::filesystem::remove_all(kTestDataDir);
  std::filesystem::create_directories(kTestDataDir);
  return kTestDataDir;
}

inline std::string writeFlatImage(const std::string& name, int value, int size = 40) {
  std::string path = kTestDataDir + "/" + name;
  cv::imwrite(path, cv::Mat(size, size, CV_8UC3, cv::Scalar::all(value)));
  return path;
}

using PeopleSizes = std::vector<std::pair<std::string, int>>;  // demo person, images

// Empties the data directory, writes the training list of the first `images`
// demo faces of each person, in that order, and an empty test list. Returns
// the set mean's first pixel: the mean over the people of their first pixels'
// mean, over 255. Person p's image k has the first pixel 30 + 40 p + 9 k.
inline double writeDemoTrainingList(const PeopleSizes& people) {
  resetTestData();
  std::string list;
  double sumOfClassMeans = 0;
  for (size_t p = 0; p < people.size(); p++) {
    const auto& [name, images] = people[p];
    double sum = 0;
    for (int k = 0; k < images; k++) {
      std::string file = name + "_" + std::to_string(k + 1) + ".png";
      cv::Mat face = cv::imread(std::string(LORVEX_DEMO_DATA_DIR) + "/training/" + file, cv::IMREAD_COLOR);
      int first = 30 + 40 * static_cast<int>(p) + 9 * k;
      if (!face.empty()) {  // else lorvex reports the missing image
        face.at<cv::Vec3b>(0, 0) = cv::Vec3b::all(static_cast<uchar>(first));
        cv::imwrite(kTestDataDir + "/" + file, face);
      }
      list += name + " " + kTestDataDir + "/" + file + "\n";
      sum += first;
    }
    sumOfClassMeans += sum / images / 255.0;
  }
  writeTextFile(kTrainingList, list);
  writeTextFile(kTestList, "");
  return sumOfClassMeans / static_cast<double>(people.size());
}

inline ProgramRun runLorvexOnTestData(const std::string& workDir = LORVEX_BUILD_DIR) {
  return runProgram({LORVEX_TEST_DATA_BIN}, workDir);
}
