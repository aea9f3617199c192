// Searching and naming one frame with the embedding features: the faces found
// as searchFrame finds them, each also cut from the frame for the network
// before any circle is drawn (embedding_cut.hpp; levelled by the eyes when the
// model aligns its faces, embedding_faces.hpp), all of the frame's faces run
// through the worker's own network as one batch and named by the nearest
// person mean. The results carry the same fields as searchFrame's, the 40 x 40
// crop included, so every consumer takes them alike.
//
// Requires: `embedder` is this worker's own (a network is not shared between
// threads). Ensures: the same frame gives the same results on any worker.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/embedding/face_embedder.hpp"
#include "recognizer/training/embedding_faces.hpp"
#include "recognizer/video/frame_search.hpp"

inline SearchedFrame searchFrameEmbedded(const TrainedRecognizer& recognizer, const FaceNamingRules& rules,
                                         cv::CascadeClassifier& cascade, FaceEmbedder& embedder, cv::Mat frame,
                                         const FrameStamp& stamp, const SearchWidth& searchWidth = SearchWidth()) {
  SearchedFrame searched;
  searched.stamp = stamp;
  FrameDetections found;
  std::vector<cv::Mat> networkFaces;
  if (toSearchableFrame(frame)) {
    found.faces = findFacesAtWidth(frame, cascade, searchWidthFor(searchWidth, frame.cols));
    networkFaces = cutEmbeddingFaces(frame, found.faces, rules.aligner.get());
    found.detections = rules.aligner ? cutAlignedFaces(frame, found.faces, *rules.aligner, rules.align)
                                     : cutFaces(frame, found.faces, rules.cut, rules.resize);
  }
  searched.frame = frame;
  std::vector<FaceEmbedding> embedded;
  if (!networkFaces.empty()) embedded = embedder.embedFaces(networkFaces);
  for (size_t i = 0; i < found.faces.size(); i++) {
    const cv::Mat embedding = cv::Mat(1, kEmbeddingSize, CV_32F, embedded[i].data()).clone();
    FaceVerdict verdict = nameEmbeddedFace(recognizer, rules, embedding);
    FaceResult face = faceResultOf(stamp, found.faces[i], found.detections[i], verdict);
    face.embedding = embedding;
    searched.faces.push_back(face);
  }
  return searched;
}
