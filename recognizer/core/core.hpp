// The core: the designed recognizer, in the order it runs. A training list is
// read into a labelled face set (training_list, image_set, face_sample); the
// scatter matrices and the Fisherface projection are computed over it
// (scatter_matrices, projection_bases); every face is projected (projected_face)
// for the pairwise SVM vote and the nearest-neighbour reference data
// (svm_classifier, nn_classifier); the faces of a frame are found, marked and cut
// (face_detect). It depends on nothing of ours but common/; every room above
// builds on it without changing what it computes.
#pragma once

#include "recognizer/core/face_sample.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/training_list.hpp"
#include "recognizer/core/scatter_matrices.hpp"
#include "recognizer/core/projection_bases.hpp"
#include "recognizer/core/projected_face.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/core/face_detect.hpp"
