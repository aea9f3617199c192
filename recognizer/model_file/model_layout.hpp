// How a model file lays out what a saved model holds.
//
// Layout, version 2 (top-level keys, in the order written; matrices in
// FileStorage's base64 form):
//   format       "lorvex-model"
//   version      2
//   faceWidth, faceHeight   size of the training faces; their product is d
//   labels       the n >= 2 people in class order, no two alike
//   setMean      d x 1 CV_32F
//   Wopt         d x (n - 1) CV_32F
//   supportVectors   P x (n - 1) CV_32F: every distinct support vector of the
//                machines once (a trained model's are its projected faces)
//   machines     the n (n - 1) machines in model order (positive class
//                m / (n - 1)), each an RBF C-SVC over classes -1 and +1, as
//                columns of one entry a machine: gamma, C, rho (M x 1 CV_64F)
//                and svCount (M x 1 CV_32S, 0 for an untrained machine); then,
//                machine after machine, supportRows (its support vectors as
//                rows of supportVectors, in its own order), index and alpha
//                (its decision function: weights over its own support vectors),
//                each S x 1 (S the sum of svCount)
//   failures     the untrained machines: model, failure (why its training failed)
//   nearestNeighbour   threshold; labels, one per sample, each one of the
//                people; samples, N x (n - 1) CV_32F, one projected face a row
//   settings     the RecognizerSettings, each under its own key (those of
//                forEachNoteSetting only when not their default)
//   (the naming route's own section, written and read by the route itself;
//   the designed route, settings.features pixels, has none:)
//   descriptorRoute   only with settings.features lbp-hog: threshold; mean,
//                1 x D CV_32F; projection, D x (n - 1); personMeans, n x (n - 1),
//                one person a row in the order of labels
//   embeddingRoute   only with settings.features embedding: weightsSha256 (of
//                the weights that made the embeddings); autoThreshold; fromCrops
//                (1: trained on 40 x 40 crops); faces, N x 128 CV_32F, one
//                training face a row; personOf, N x 1 CV_32S, each face's person;
//                personMeans, n x 128, in the order of labels; with
//                --small-copies smallMeans, n x 128, each person's small copies'
//                mean (absent otherwise); each a packed matrix
//                (model_fields/packed_matrix.hpp: blocks of base64, then rows
//                and cols); then faceCount N and personCount
//                n, last, so that the reader bounds a large file from its end.
//                Written so since faceCount came; a file without faceCount
//                holds them as FileStorage matrices and still loads (a
//                reader from before refuses the packed ones: "not a matrix")
//   end          "lorvex-model", written last: a file cut short never loads
// With settings.designedRoute untrained (a route that names alone, on a set too
// small for the pairwise machines), setMean, Wopt, supportVectors, machines,
// failures and nearestNeighbour are left out, and neither written nor read.
// Version 1, still read: the same but for supportVectors, machines and
// failures; machines is a list of n (n - 1) maps: pair [positive, negative];
// trained 1 with svm (a cv::ml::SVM as it writes itself), or trained 0 with
// failure. It keeps every machine's support vectors in full, as text: at 200
// people some 550 MB compressed, against a few MB.
// Every text (labels, failure, settings) is kept as stored_text.hpp writes it;
// every number is finite and within its meaning (gamma and C above 0, counts
// that match their lists, rows and indices in range, thresholds of at least 0).
//
// Adding a field within a version: write it before `end` and read it as
// optional, with its default when absent (as `settings` and each key in it
// are), so that older files still load; keys a reader does not know are
// ignored. A change that older readers would misread takes a new version.
#pragma once

constexpr const char* kModelFormat = "lorvex-model";
constexpr int kModelVersion = 2;        // the version written
constexpr int kOldestModelVersion = 1;  // the oldest one read
