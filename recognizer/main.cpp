// lorvex: learns the people of a labelled list of 40 x 40 face images and names
// the faces it finds in a video.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "common/cascade_lookup.hpp"
#include "common/single_thread.hpp"
#include "recognizer/face_detect.hpp"
#include "recognizer/image_set.hpp"
#include "recognizer/nn_classifier.hpp"
#include "recognizer/projection_bases.hpp"
#include "recognizer/scatter_matrices.hpp"
#include "recognizer/svm_classifier.hpp"
#include "recognizer/training_list.hpp"

std::string cascadeName = "haarcascade_frontalface_alt.xml";

// Names every face of every frame. Each frame is worked on in the loop's own
// copy (the capture reuses its buffer), dropped at the end of the iteration;
// the crops own their pixels.
static void runFrameLoop(cv::VideoCapture& capture, cv::CascadeClassifier& cascade,
                         SVMOneVsOneClassifier* svmClassifier) {
  cv::Mat currFrame;
  while (capture.read(currFrame)) {
    cv::Mat frame = currFrame.clone();
    std::vector<cv::Mat> faces = detectAndDraw(frame, cascade);
    for (const cv::Mat& face : faces) {
      std::printf("Detected: %s\n\n", svmClassifier->classify(face).c_str());
    }
  }
}

int main(int, char**) {
  useSingleThread();
  std::string labeledFacesList = std::string(LORVEX_DATA_DIR) + "/trainingSet_5subjects_5samples.txt";
  std::string labeledTestList = std::string(LORVEX_DATA_DIR) + "/testImages3.txt";
  std::string videoFile = std::string(LORVEX_DATA_DIR) + "/test3.MOV";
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

  // Training: both classifiers read the set and live until the process ends.
  trainingSet->computeS();
  trainingSet->computeWopt();
  SVMOneVsOneClassifier* svmClassifier = new SVMOneVsOneClassifier(trainingSet);
  double thresh = 100.0;
  NNClassifier* nnClassifier = new NNClassifier(trainingSet, thresh);
  (void)nnClassifier;  // built and kept; the frame loop asks only the SVM ensemble

  // The video and the cascade are opened only once training is complete.
  cv::VideoCapture capture(videoFile);
  if (!capture.isOpened()) {
    std::printf("Error: unable to open video %s\n", videoFile.c_str());
    return 1;
  }
  cv::CascadeClassifier cascade;
  std::string cascadeFile = cascadePath(cascadeName);
  if (!loadCascade(cascade, cascadeFile)) {
    std::printf("Error: unable to load face cascade %s\n", cascadeFile.c_str());
    return 1;
  }

  runFrameLoop(capture, cascade, svmClassifier);
  return 0;
}
