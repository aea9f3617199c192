// Whether each person has faces enough for the pairwise machines, said before
// training in words a user can act on.
//
// Why the number: each machine's parameter search (SVM::trainAuto, 10 folds)
// holds out round(n / 10) of the n rows of its two people per fold; when all
// of one person's rows fall into one held-out fold, that fold trains on one
// person alone and OpenCV refuses the machine. A person with more rows than a
// fold holds can never fall out; the pair that holds out the most is the one
// with the largest other person.
#pragma once

#include <string>
#include <vector>

#include "recognizer/core/image_set.hpp"

constexpr int kSearchFolds = 10;

struct PersonFaces {
  std::string label;
  int faces = 0;
};

// The people of a read training set, in class order.
std::vector<PersonFaces> peopleOf(const ImageSet& set);

// The faces a person needs when the largest other person has `largestOther`.
int facesNeededForFolds(int largestOther);

// One line per person with fewer faces than facesNeededForFolds, in order:
// "error: LABEL has N faces; the pairwise machines' 10-fold search needs at least M (next to LABEL2's K)".
std::vector<std::string> tooFewFacesLines(const std::vector<PersonFaces>& people);
