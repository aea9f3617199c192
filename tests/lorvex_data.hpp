// The data directory of the lorvex_test_data build: tests write its training
// list, test list and video, then run the program over them.
#pragma once

#include <filesystem>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/run_program.hpp"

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

inline ProgramRun runLorvexOnTestData(const std::string& workDir = LORVEX_BUILD_DIR) {
  return runProgram({LORVEX_TEST_DATA_BIN}, workDir);
}
