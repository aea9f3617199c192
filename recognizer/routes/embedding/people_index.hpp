// The nearest two person means among very many people, found through an
// approximate index of FAISS (Debian libfaiss-dev) instead of every mean:
//
//   hnsw  a graph of the means (HNSW, 32 links a mean), searched with a list
//         of kHnswSearchList candidates
//   ivf   the means in kIvfCellsPerPerson cells found by k-means, a face
//         searched in the kIvfProbes cells nearest it
//
// The index gives each face its kIndexCandidates nearest means as it sees
// them; those are measured again exactly (ExactPeopleSearch::refine), so every
// distance answered is cv::norm's, and the answer is the exact one whenever
// the true nearest two are among the candidates (bench_people_index measures
// how often: the recall against exact search). Below kIndexLeast people the
// exact search answers, which is as fast there.
//
// Requires: means P x 128 CV_32F (P >= 1). Ensures: one index gives a face the
// same answer on any thread; safe to call from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/routes/embedding/people_search.hpp"

inline constexpr int kIndexCandidates = 8;
inline constexpr int kHnswLinks = 32;
inline constexpr int kHnswBuildList = 160;
inline constexpr int kHnswSearchList = 256;
inline constexpr int kIvfProbes = 24;
inline constexpr int kIndexLeast = 2048;

// "exact", "hnsw" or "ivf".
bool isPeopleIndexKind(const std::string& kind);

class IndexedPeopleSearch : public PeopleSearch {
 public:
  // `kind` hnsw or ivf; the index is built on `threads` threads (0: one per core).
  IndexedPeopleSearch(cv::Mat means, const std::string& kind, int threads = 1);
  ~IndexedPeopleSearch() override;
  std::vector<NearestTwo> nearestTwo(const cv::Mat& queries) const override;

  // Whether an index is used (else the exact search answers: too few people).
  bool indexed() const { return index_ != nullptr; }

 private:
  struct Index;
  ExactPeopleSearch exact_;
  std::unique_ptr<Index> index_;
};

// The search `kind` names over `means`: "exact" (or too few people) the exact one.
std::shared_ptr<const PeopleSearch> makePeopleSearch(const cv::Mat& means, const std::string& kind, int threads = 1);
