/*
 * Finds each face's roll from landmarks read on a grey image, then cuts its square from the
 * picture as given; without an aligner the roll is 0.
 */
#include "recognizer/faces/embedding_faces.hpp"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "recognizer/embedding/embedding_cut.hpp"

double eyeRoll(const EyeCentres& eyes) {
  const cv::Point2d line = eyes.right - eyes.left;
  // Eyes at (10, 20) and (30, 40) give the line (20, 20), so a roll of pi/4.
  return line == cv::Point2d() ? 0.0 : std::atan2(line.y, line.x);
}

std::vector<cv::Mat> cutEmbeddingFaces(const cv::Mat& picture, const std::vector<cv::Rect>& faces,
                                       const LandmarkAligner* aligner) {
  std::vector<cv::Mat> cuts;
  cv::Mat grey = picture;
  // The one-channel result cannot fit the buffer shared with `picture`, so cvtColor allocates anew
  // and the colours survive for the cut.
  if (aligner && picture.channels() != 1) cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  for (const cv::Rect& face : faces) {
    const double roll = aligner ? eyeRoll(eyeCentres(aligner->landmarks(grey, face))) : 0.0;
    cuts.push_back(cutLevelledEmbeddingFace(picture, face, roll));
  }
  return cuts;
}
