/*
 * Cuts the square around a detected face out of a frame in a single affine warp that shifts,
 * scales and turns it, then puts the channels in RGB order; the unlevelled cut is the same path
 * with a roll of 0.
 */
#include "recognizer/embedding/embedding_cut.hpp"

#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "recognizer/embedding/face_embedder.hpp"

cv::Rect2d embeddingSquare(const cv::Rect& face) {
  double side = 0.947 * face.width;
  // A 100 x 100 detection at (0, 0) gives side 94.7, centre (49.5, 59.1) and corner (2.15, 11.75).
  double cx = face.x + 0.495 * face.width;
  double cy = face.y + 0.5 * face.height + 0.091 * face.width;
  return {cx - side / 2, cy - side / 2, side, side};
}

cv::Mat cutEmbeddingFace(const cv::Mat& frame, const cv::Rect& face) { return cutLevelledEmbeddingFace(frame, face, 0); }

cv::Mat cutLevelledEmbeddingFace(const cv::Mat& frame, const cv::Rect& face, double roll) {
  if (frame.depth() != CV_8U || (frame.channels() != 3 && frame.channels() != 1)) {
    throw std::invalid_argument("cutEmbeddingFace: the frame must be 8-bit BGR or grey");
  }
  // A zero width would make the square's side 0 and the scale below a division by zero.
  if (face.width <= 0 || face.height <= 0) throw std::invalid_argument("cutEmbeddingFace: an empty face");
  cv::Rect2d square = embeddingSquare(face);
  // Frame point q goes to scale * R(-roll) (q - centre) + the cut's centre;
  // unturned, exactly the square's corner at the cut's (0, 0).
  const double scale = kEmbeddingSide / square.width;
  const double c = std::cos(roll) * scale, s = std::sin(roll) * scale;
  const double cx = square.x + square.width / 2, cy = square.y + square.height / 2, half = kEmbeddingSide / 2.0;
  // The last column sends the square's centre to (half, half), whatever the roll.
  cv::Matx23d toCut(c, s, half - c * cx - s * cy, -s, c, half + s * cx - c * cy);
  cv::Mat cut;
  cv::warpAffine(frame, cut, toCut, cv::Size(kEmbeddingSide, kEmbeddingSide), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar::all(0));
  cv::cvtColor(cut, cut, frame.channels() == 3 ? cv::COLOR_BGR2RGB : cv::COLOR_GRAY2RGB);
  return cut;
}
