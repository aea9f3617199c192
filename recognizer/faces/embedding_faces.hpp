// The embedding network's squares of a picture's faces, levelled by the eyes
// when the faces are aligned: the same cut for training photos and video
// frames, so that a model names its video's faces as it saw its own.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/alignment/face_alignment.hpp"

// The angle (radians, y down) of the line from the eye on the picture's left
// to the other; 0 when the eyes were not found.
double eyeRoll(const EyeCentres& eyes);

// Each face's square (embedding_cut.hpp) of an 8-bit BGR or grey picture;
// with `aligner`, turned about its centre so the landmarks' eye centres are
// level, its side and centre still those the detection gives.
std::vector<cv::Mat> cutEmbeddingFaces(const cv::Mat& picture, const std::vector<cv::Rect>& faces,
                                       const LandmarkAligner* aligner);

// The training faces as the network takes them, each with its label: cut from
// the photos at full resolution, or brought up from a list's 40 x 40 crops.
struct NetworkSquares {
  std::vector<std::string> labels;
  std::vector<cv::Mat> squares;  // 150 x 150 RGB
  bool fromCrops = false;
};
