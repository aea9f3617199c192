// The descriptor route: faces described by the lbp-hog descriptor
// (face_descriptor.hpp), projected by a regularised, whitened LDA, and named by
// the nearest person mean; a face whose nearest person is hardly nearer than
// the second is a stranger.
//
// Training, on N descriptors of c people: the descriptors' mean is subtracted;
// PCA through the N x N Gram matrix (the descriptors are 2051 long, N is a few
// hundred) keeps N - c directions, as Fisherfaces do, so that the within-person
// scatter can be inverted; in that space LDA with Sw + 0.1 * trace(Sw) / k * I
// (k its dimension; the ridge keeps directions the few faces per person leave
// empty from dominating), whitened so that the within-person scatter is the
// identity, keeps the top c - 1 directions. Each person is the mean of their
// projected training faces.
//
// Naming: the nearest person mean at distance d1, the second at d2; the score
// d1 / d2 is in [0, 1] for the named person, and a face above the threshold is
// answered "none".
//
// The threshold comes from the training faces alone: round r (r < 4) holds out
// the r-th face of every person who has more than r faces and at least two,
// refits on the rest, and scores each held-out face as it would be named: its
// nearest person's distance over the second's; T is the 95th percentile of the
// scores of every round, so at most 1, as every score is. With relit copies a photo is held out with its copies
// (a copy left in training would make its photo look nearer than a new photo
// is), and only the photo is scored. So about 95 % of known faces keep their name, and a
// stranger, near no person in particular, scores high.
//
// Requires: at least 2 people, every face 40 x 40.
// Ensures: the same faces give the same route, and a face the same answer.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/core/image_set.hpp"
#include "recognizer/routes/lbp_hog/descriptor_model.hpp"

// The training faces as descriptors: one row each, `personOf` its person's index.
struct DescribedFaces {
  std::vector<std::string> labels;  // person index -> label
  cv::Mat rows;                     // N x kDescriptorLength CV_32F
  std::vector<int> personOf;        // N person indexes
  // With relit copies (relit_faces.hpp): each row's photo, as its place among
  // its person's photos, and whether it is a copy; empty without them.
  std::vector<int> photoOf;
  std::vector<bool> copy;
};


struct DescriptorAnswer {
  std::string name;  // the nearest person, or "none"
  int person = -1;   // the nearest person's index, also when "none"
  int runnerUp = -1;  // the second nearest person's index (-1 with one person)
  double nearest = 0, second = 0;
  double score = 0;  // nearest / second
};

// Every sample of `set` (its face samples, 40 x 40) described; throws
// std::invalid_argument for faces of another size. `relit`: the set holds
// relit copies, laid out as addRelitCopies lays them.
DescribedFaces describeFaces(const ImageSet& set, bool relit = false);

// The projection and person means; threshold stays -1.
DescriptorRoute trainDescriptorRoute(const DescribedFaces& faces);

// The threshold from held-out training faces as above; -1 when no person has two faces.
double calibrateDescriptorThreshold(const DescribedFaces& faces, int rounds = 4, double percentile = 0.95);

// Trained and calibrated.
DescriptorRoute trainCalibratedDescriptorRoute(const DescribedFaces& faces);

// The answer for one descriptor: "none" when its score is above `threshold`
// (a negative threshold answers every face).
DescriptorAnswer nameByDescriptorAt(const DescriptorRoute& route, const cv::Mat& descriptor, double threshold);

// The descriptor's distance to each person's mean in the projection, in the
// route's person order.
std::vector<double> personMeanDistances(const DescriptorRoute& route, const cv::Mat& descriptor);

// The answer of distances to each person (of `labels`): the nearest person,
// "none" when nearest / second is above `threshold` (negative: never).
DescriptorAnswer nearestOfDistances(const std::vector<std::string>& labels, const std::vector<double>& distances,
                                    double threshold);

// With `reject`, "none" above the route's own threshold.
inline DescriptorAnswer nameByDescriptor(const DescriptorRoute& route, const cv::Mat& descriptor, bool reject) {
  return nameByDescriptorAt(route, descriptor, reject ? route.threshold : -1);
}
