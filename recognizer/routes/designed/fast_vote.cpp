/*
 * Finds the winner and runner-up of the pairwise vote, from full counts or by a search that drops
 * people who can no longer matter. Both ways keep the best two in a pair of Ranked entries and end
 * in outcomeOf, so ties and the majority rule are the same. For the search, fastVote wraps the
 * machines as duels and boundedVote walks the people in the given order, with boundedCount
 * deciding when to leave one.
 */
#include "recognizer/routes/designed/fast_vote.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

namespace {

// A person's place in the ranking: more votes first, then class order.
struct Ranked {
  int person = -1;
  int votes = -1;
};

// An empty place (person -1) loses to anyone. Equal votes go to the lower class index, so the
// result does not depend on the order in which people are tried.
bool ranksAbove(int votes, int person, const Ranked& other) {
  return other.person < 0 || votes > other.votes || (votes == other.votes && person < other.person);
}

void insertRanked(Ranked entry, Ranked& first, Ranked& second) {
  if (ranksAbove(entry.votes, entry.person, first)) {
    second = first;
    first = entry;
  } else if (ranksAbove(entry.votes, entry.person, second)) {
    second = entry;
  }
}

VoteOutcome outcomeOf(const Ranked& first, const Ranked& second, size_t people) {
  VoteOutcome outcome;
  if (first.person < 0) return outcome;
  outcome.top = first.person;
  outcome.topVotes = first.votes;
  const double duels = static_cast<double>(people) - 1.0;
  // The winner needs strictly more than this. With 4 people, 3 duels give ceil(1.5) = 2, so 3
  // votes are needed; with 2 people, rounding 0.5 up to 1 would make the single possible vote too
  // few.
  const double needed = people == 2 ? duels * 0.5 : std::ceil(duels * 0.5);
  if (first.votes > needed) outcome.winner = first.person;
  if (second.person >= 0 && second.votes > 0) {
    outcome.runnerUp = second.person;
    outcome.runnerUpVotes = second.votes;
  }
  return outcome;
}

// The model of g against k (k != g) in model order.
size_t modelOf(int g, int k, int n) {
  // Each person owns a block of n - 1 models with no slot for itself, so opponents after g move
  // down by one. With n = 4 and g = 2, k = 0 is model 6 and k = 3 is model 8.
  return static_cast<size_t>(g) * static_cast<size_t>(n - 1) + static_cast<size_t>(k < g ? k : k - 1);
}

}  // namespace

VoteOutcome voteOutcome(const std::vector<int>& classesVotes) {
  Ranked first, second;
  for (size_t i = 0; i < classesVotes.size(); i++) insertRanked({static_cast<int>(i), classesVotes[i]}, first, second);
  return outcomeOf(first, second, classesVotes.size());
}

VoteOutcome fullVote(const SVMOneVsOneClassifier& svm, const cv::Mat& queryRow) {
  VoteOutcome outcome = voteOutcome(svm.countVotes(queryRow));
  outcome.machinesAsked = static_cast<long long>(svm.svmModels.size());
  return outcome;
}

std::vector<int> nearestPeopleOrder(const NNClassifier& nn, const std::vector<std::string>& labels,
                                    const cv::Mat& query) {
  std::vector<double> nearest(labels.size(), std::numeric_limits<double>::infinity());
  size_t person = 0;
  for (size_t m = 0; m < nn.samples.size(); m++) {
    // Samples come class by class, so the label search rarely moves.
    if (person >= labels.size() || labels[person] != nn.labels[m]) {
      person = static_cast<size_t>(std::find(labels.begin(), labels.end(), nn.labels[m]) - labels.begin());
      // A sample whose label is not among the vote's is skipped, and the out-of-range index forces
      // a new search for the next one.
      if (person >= labels.size()) continue;
    }
    nearest[person] = std::min(nearest[person], cv::norm(query, nn.samples[m], cv::NORM_L2));
  }
  std::vector<int> order(labels.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return nearest[static_cast<size_t>(a)] < nearest[static_cast<size_t>(b)];
  });
  return order;
}

namespace {

// Person g's exact count, or -1 once it cannot rank above `bar`. Opponents:
// the leaders first, then `order`.
int boundedCount(const PairDuel& duel, int g, const std::vector<int>& order, const Ranked& first,
                 const Ranked& second, const Ranked& bar, long long& asked) {
  const int n = static_cast<int>(order.size());
  int votes = 0;
  int remaining = n - 1;
  auto ask = [&](int k) {
    // Assumes that every duel left is won. With 5 people and a bar of 3 votes, a person who loses
    // the first two duels can reach only 2 and is left before the third.
    if (bar.person >= 0 && !ranksAbove(votes + remaining, g, bar)) return false;
    remaining--;
    asked++;
    if (duel(g, k)) votes++;
    return true;
  };
  const int leaders[2] = {first.person, second.person};
  for (int k : leaders) {
    if (k >= 0 && k != g && !ask(k)) return -1;
  }
  for (int k : order) {
    // The leaders were asked above; asking them again would count their duels twice.
    if (k == g || k == leaders[0] || k == leaders[1]) continue;
    if (!ask(k)) return -1;
  }
  return votes;
}

}  // namespace

VoteOutcome boundedVote(const std::vector<int>& order, const PairDuel& duel, bool withRunnerUp) {
  Ranked first, second;
  long long asked = 0;
  if (order.size() >= 2) {
    for (int g : order) {
      // While the bar is empty nobody is dropped, so the first person, or the first two when the
      // runner-up is wanted, are counted in full.
      const Ranked& bar = withRunnerUp ? second : first;
      int votes = boundedCount(duel, g, order, first, second, bar, asked);
      // A full count may still fall short of the bar after its last duel; insertRanked then
      // changes nothing.
      if (votes >= 0) insertRanked({g, votes}, first, second);
    }
  } else if (order.size() == 1) {
    first = {order[0], 0};
  }
  VoteOutcome outcome = outcomeOf(first, second, order.size());
  // With the bar at the first place, the true second may have been dropped early, so what second
  // holds is not reliable enough to report.
  if (!withRunnerUp) {
    outcome.runnerUp = -1;
    outcome.runnerUpVotes = 0;
  }
  outcome.machinesAsked = asked;
  return outcome;
}

VoteOutcome fastVote(const SVMOneVsOneClassifier& svm, const cv::Mat& queryRow, const std::vector<int>& order,
                     bool withRunnerUp) {
  const int n = static_cast<int>(order.size());
  long long untrainedAsked = 0;
  VoteOutcome outcome = boundedVote(
      order,
      [&](int g, int k) {
        const cv::ml::SVM& model = *svm.svmModels[modelOf(g, k, n)];
        if (!model.isTrained()) {
          untrainedAsked++;
          return false;
        }
        return model.predict(queryRow) > 0;
      },
      withRunnerUp);
  // boundedVote counted these duels as asked, although no prediction was made for them.
  outcome.machinesAsked -= untrainedAsked;
  return outcome;
}
