// The pairwise vote's outcome found with fewer machines: the same winner, the
// same vote counts and the same runner-up that countVotes and winningClassOf
// give, without asking all n (n - 1) machines.
//
// Person g's count is the number of its own n - 1 machines (g against k) that
// say g, so a person whose count, plus the machines of it not yet asked, can no
// longer reach the best count found (or ties it from a later place in class
// order, which loses the tie) cannot change the answer and is left. People are
// tried nearest first (by their nearest training face in the Fisherface space),
// so the winner's full count comes early and sets a high bar; each person's
// machines are asked against the current leaders first, the duels it is most
// likely to lose.
//
// Requires: a classifier with its machines in model order (svm_classifier.hpp);
// `order` holds every class index once.
// Ensures: fastVote's winner, top and topVotes equal voteOutcome's of the full
// counts for every query; with `withRunnerUp` so do runnerUp and runnerUpVotes
// (a second bar, against the runner-up, keeps them exact at a higher cost),
// else runnerUp is -1.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/core/svm_classifier.hpp"

struct VoteOutcome {
  int winner = -1;         // the named person's index; -1 for "none"
  int top = -1;            // the most voted person (first in class order on ties)
  int topVotes = 0;
  int runnerUp = -1;       // the most voted other person, -1 when no other has a vote
  int runnerUpVotes = 0;
  long long machinesAsked = 0;
};

// The outcome of full counts, as winningClassOf reads them.
VoteOutcome voteOutcome(const std::vector<int>& classesVotes);

// Every machine asked (countVotes), as an outcome.
VoteOutcome fullVote(const SVMOneVsOneClassifier& svm, const cv::Mat& queryRow);

// Class indices by the distance of `query` (a projected face, f x 1) to each
// person's nearest reference sample, nearest first, ties in class order; a
// person without samples comes last. `labels` are the vote's.
std::vector<int> nearestPeopleOrder(const NNClassifier& nn, const std::vector<std::string>& labels,
                                    const cv::Mat& query);

// Whether the machine of person g against person k (k != g) votes for g.
using PairDuel = std::function<bool(int g, int k)>;

// The bounded search over any duels of `order.size()` people; machinesAsked
// counts the duels called.
VoteOutcome boundedVote(const std::vector<int>& order, const PairDuel& duel, bool withRunnerUp);

// The bounded search over the classifier's machines (an untrained machine
// casts no vote and is not asked).
VoteOutcome fastVote(const SVMOneVsOneClassifier& svm, const cv::Mat& queryRow, const std::vector<int>& order,
                     bool withRunnerUp);
