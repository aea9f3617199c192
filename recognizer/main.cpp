// lorvex: learns the people of a labelled list of 40 x 40 face images and names
// the faces it finds in a video.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/single_thread.hpp"
#include "recognizer/image_set.hpp"
#include "recognizer/training_list.hpp"

std::string cascadeName = "haarcascade_frontalface_alt.xml";

int main(int, char**) {
  useSingleThread();
  std::string labeledFacesList = std::string(LORVEX_DATA_DIR) + "/trainingSet_5subjects_5samples.txt";
  std::string labeledTestList = std::string(LORVEX_DATA_DIR) + "/testImages3.txt";
  std::ifstream labeledFacesFile(labeledFacesList);
  std::ifstream labeledTestFile(labeledTestList);
  if (!labeledFacesFile.is_open()) {
    std::printf("Error: unable to open %s \n", labeledFacesList.c_str());
    std::exit(1);
  }
  if (!labeledTestFile.is_open()) {
    std::printf("Error: unable to open %s \n", labeledTestList.c_str());
    std::exit(1);
  }

  ImageSet* trainingSet = new ImageSet("training");
  std::string error = readTrainingList(labeledFacesFile, labeledFacesList, *trainingSet);
  if (error.empty()) error = checkSetLimits(*trainingSet);
  if (!error.empty()) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  trainingSet->computeSetAverage();
  return 0;
}
