// The embedding: a learned 128-number description of a face, beside the
// designed Fisherface projection. The published weights are found and read
// (embedding_weights), the network is built from them in OpenCV's DNN module
// and runs faces in batches (face_embedder), a few networks shared by many
// workers (network_pool), and a face is cut from a frame as
// the network expects it (embedding_cut). Depends on nothing of ours but
// common/; this is the only room that links opencv_dnn.
#pragma once

#include "recognizer/embedding/embedding_weights.hpp"
#include "recognizer/embedding/face_embedder.hpp"
#include "recognizer/embedding/network_pool.hpp"
#include "recognizer/embedding/embedding_cut.hpp"
#include "recognizer/embedding/weights_digest.hpp"
