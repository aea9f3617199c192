// The nearest two person means of embeddings, for many people at once.
//
// ExactPeopleSearch finds them in one pass over all the means: the squared
// distances |q|^2 + |m|^2 - 2 q.m of a block of queries to a block of means
// come from one matrix product (OpenBLAS through cv::gemm), and every mean
// within rounding of the two nearest is measured again as cv::norm measures
// it, in person order, taking the first of equal distances. So it answers
// exactly what a scan of every mean with cv::norm answers, distances to the
// last bit included, at the cost of a matrix product (about 0.3 ms a face at
// 10 000 people on one thread, against 12 ms of the network).
//
// NearerOfTwoSearch gives each person two means (--small-copies: the photos'
// and the small copies') and a person's distance is the nearer of the two. The
// two nearest people are among the two nearest rows of either matrix (a person
// nearer than the runner-up by one mean is nearer by that mean than every
// other person but the first), so an exact search of each, then those (at most
// four) people measured again with cv::norm in person order, answers what a
// scan of every person's min(|q - m|, |q - s|) answers, to the bit.
//
// Requires: means P x 128 (P >= 1), CV_32F or CV_64F; queries of the same type
// and width (NearerOfTwoSearch: both matrices P x 128 of one type). Ensures: the
// same answer on any thread count; safe to call from several threads at once.
#pragma once

#include <limits>
#include <vector>

#include <opencv2/core.hpp>

struct NearestTwo {
  int person = -1;  // the nearest mean's row
  int second = -1;  // the runner-up's (-1 with one person)
  double nearest = std::numeric_limits<double>::max();
  double secondDistance = std::numeric_limits<double>::max();
};

class PeopleSearch {
 public:
  virtual ~PeopleSearch() = default;
  // One answer per row of `queries`.
  virtual std::vector<NearestTwo> nearestTwo(const cv::Mat& queries) const = 0;
};

class ExactPeopleSearch : public PeopleSearch {
 public:
  explicit ExactPeopleSearch(cv::Mat means);
  std::vector<NearestTwo> nearestTwo(const cv::Mat& queries) const override { return nearestTwo(queries, 1); }
  // The query blocks on `threads` workers (0: one per core).
  std::vector<NearestTwo> nearestTwo(const cv::Mat& queries, int threads) const;

  // The exact answer of `query` (one row) among the means of `candidates`
  // (rows, ascending): the distances cv::norm gives, the first of equal ones.
  NearestTwo refine(const cv::Mat& query, const std::vector<int>& candidates) const;

  const cv::Mat& means() const { return means_; }

 private:
  void searchBlock(const cv::Mat& queries, int from, int to, std::vector<NearestTwo>& answers) const;

  cv::Mat means_;
  std::vector<double> squaredNorms_;
  double largestSquaredNorm_ = 0;
};

class NearerOfTwoSearch : public PeopleSearch {
 public:
  NearerOfTwoSearch(cv::Mat means, cv::Mat otherMeans);
  std::vector<NearestTwo> nearestTwo(const cv::Mat& queries) const override;

 private:
  ExactPeopleSearch first_, second_;
};
