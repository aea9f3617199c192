/*
 * Finds the nearest two means of each query exactly, at the speed of matrix products. Blocks of
 * queries are shared out among threads; for each block, single-precision products give rough
 * squared distances that only pick candidates, and refine measures those with cv::norm, so
 * rounding never reaches an answer. The two-matrix search runs this once on each matrix and merges
 * what it finds by person.
 */
#include "recognizer/routes/embedding/people_search.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "common/ordered_pipeline.hpp"

namespace {

// Blocks of queries and means small enough that one product (256 x 4096) stays
// in a few MB, large enough for the product to run at the library's pace.
constexpr int kQueryBlock = 256;
// 256 x 4096 floats take 4 MB, their copy in double 8 MB.
constexpr int kMeanBlock = 4096;
// |q|^2 + |m|^2 - 2 q.m in single precision is off by at most some 128 ulp of
// |q||m| (the product's 128 terms); a mean this near the second nearest, in
// that share of the squared norms, is measured again.
constexpr double kRoundingShare = 1e-4;

double squaredNorm(const cv::Mat& row) { return row.dot(row); }

}  // namespace

// The norms are taken once, while means_ shares its data with the caller's matrix: changing that
// data afterwards would leave them stale.
ExactPeopleSearch::ExactPeopleSearch(cv::Mat means) : means_(std::move(means)) {
  squaredNorms_.resize(static_cast<size_t>(means_.rows));
  for (int p = 0; p < means_.rows; p++) {
    cv::Mat row;
    means_.row(p).convertTo(row, CV_64F);
    squaredNorms_[static_cast<size_t>(p)] = squaredNorm(row);
    largestSquaredNorm_ = std::max(largestSquaredNorm_, squaredNorms_[static_cast<size_t>(p)]);
  }
}

// Both comparisons are strict, so of equal distances the earlier candidate wins; callers pass
// ascending rows without repeats, since a repeated row would take both places. Distances 0.5, 0.3,
// 0.4 end as nearest 0.3 and second 0.4. No candidates leaves the answer at its starting values.
NearestTwo ExactPeopleSearch::refine(const cv::Mat& query, const std::vector<int>& candidates) const {
  NearestTwo answer;
  for (int p : candidates) {
    const double d = cv::norm(query, means_.row(p));
    if (d < answer.nearest) {
      answer.secondDistance = answer.nearest, answer.second = answer.person;
      answer.nearest = d, answer.person = p;
    } else if (d < answer.secondDistance) {
      answer.secondDistance = d, answer.second = p;
    }
  }
  return answer;
}

void ExactPeopleSearch::searchBlock(const cv::Mat& queries, int from, int to, std::vector<NearestTwo>& answers) const {
  const cv::Mat block = queries.rowRange(from, to);
  const int n = block.rows;
  std::vector<double> own(static_cast<size_t>(n)), margin(static_cast<size_t>(n));
  std::vector<double> best(static_cast<size_t>(n), std::numeric_limits<double>::max()), runnerUp = best;
  std::vector<std::vector<std::pair<double, int>>> near(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    cv::Mat row;
    block.row(i).convertTo(row, CV_64F);
    own[static_cast<size_t>(i)] = squaredNorm(row);
    // The largest mean's norm bounds the error for every mean: with all squared norms 1 the margin
    // is 0.0002. The 1e-12 keeps it above zero when all are zero.
    margin[static_cast<size_t>(i)] = kRoundingShare * (own[static_cast<size_t>(i)] + largestSquaredNorm_) + 1e-12;
  }
  cv::Mat products, wide;
  for (int start = 0; start < means_.rows; start += kMeanBlock) {
    const int end = std::min(means_.rows, start + kMeanBlock);
    // Entry (i, j) is query i times mean start + j; gemm needs queries and means of one
    // floating-point type.
    cv::gemm(block, means_.rowRange(start, end), 1, cv::noArray(), 0, products, cv::GEMM_2_T);
    products.convertTo(wide, CV_64F);
    for (int i = 0; i < n; i++) {
      const double* dots = wide.ptr<double>(i);
      const size_t q = static_cast<size_t>(i);
      for (int p = start; p < end; p++) {
        const double squared = own[q] + squaredNorms_[static_cast<size_t>(p)] - 2 * dots[p - start];
        // runnerUp only falls as the scan goes on, so a mean skipped here could not qualify later.
        // It starts at the largest double, which lets the first two means in.
        if (squared > runnerUp[q] + margin[q]) continue;
        near[q].emplace_back(squared, p);
        if (squared < best[q]) runnerUp[q] = best[q], best[q] = squared;
        else if (squared < runnerUp[q]) runnerUp[q] = squared;
      }
    }
  }
  std::vector<int> candidates;
  for (int i = 0; i < n; i++) {
    const size_t q = static_cast<size_t>(i);
    candidates.clear();
    for (const auto& [squared, p] : near[q]) {
      // Entries kept early may have been overtaken since. Squares 0.25, 0.09, 0.16 are all
      // collected, but runnerUp ends at 0.16 and 0.25 is dropped.
      if (squared <= runnerUp[q] + margin[q]) candidates.push_back(p);
    }
    answers[static_cast<size_t>(from + i)] = refine(block.row(i), candidates);
  }
}

std::vector<NearestTwo> ExactPeopleSearch::nearestTwo(const cv::Mat& queries, int threads) const {
  std::vector<NearestTwo> answers(static_cast<size_t>(queries.rows));
  // Rounded up: 600 queries make 3 blocks, the last of 88. Each block writes only its own stretch
  // of answers, so the workers need no lock there.
  const int blocks = (queries.rows + kQueryBlock - 1) / kQueryBlock;
  std::atomic<int> next{0};
  std::exception_ptr failed;
  std::mutex failure;
  auto work = [&] {
    try {
      for (int b = next++; b < blocks; b = next++) {
        searchBlock(queries, b * kQueryBlock, std::min(queries.rows, (b + 1) * kQueryBlock), answers);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failure);
      if (!failed) failed = std::current_exception();
      // Leaves no block for the other workers to take; those already begun run to their end.
      next = blocks;
    }
  };
  const int workers = std::min(workerCount(threads), std::max(1, blocks));
  std::vector<std::thread> others;
  for (int w = 1; w < workers; w++) others.emplace_back(work);
  work();
  for (std::thread& other : others) other.join();
  // Rethrown only after every join, because the threads use this function's locals.
  if (failed) std::rethrow_exception(failed);
  return answers;
}

NearerOfTwoSearch::NearerOfTwoSearch(cv::Mat means, cv::Mat otherMeans)
    : first_(std::move(means)), second_(std::move(otherMeans)) {
  if (first_.means().size() != second_.means().size() || first_.means().type() != second_.means().type()) {
    throw std::invalid_argument("a person's two means need two matrices of one size and type");
  }
}

// Two from each search are enough: a person among the nearest two by the smaller distance has at
// most one other ahead in the matrix that gave it.
std::vector<NearestTwo> NearerOfTwoSearch::nearestTwo(const cv::Mat& queries) const {
  const std::vector<NearestTwo> byFirst = first_.nearestTwo(queries), bySecond = second_.nearestTwo(queries);
  std::vector<NearestTwo> answers(byFirst.size());
  std::vector<int> people;
  for (size_t i = 0; i < answers.size(); i++) {
    people.clear();
    for (int p : {byFirst[i].person, byFirst[i].second, bySecond[i].person, bySecond[i].second}) {
      if (p >= 0) people.push_back(p);
    }
    std::sort(people.begin(), people.end());
    people.erase(std::unique(people.begin(), people.end()), people.end());
    const cv::Mat query = queries.row(static_cast<int>(i));
    NearestTwo& answer = answers[i];
    for (int p : people) {
      // Measured in both matrices, as a person found by one search may lie nearer in the other.
      const double d = std::min(cv::norm(query, first_.means().row(p)), cv::norm(query, second_.means().row(p)));
      if (d < answer.nearest) {
        answer.secondDistance = answer.nearest, answer.second = answer.person;
        answer.nearest = d, answer.person = p;
      } else if (d < answer.secondDistance) {
        answer.secondDistance = d, answer.second = p;
      }
    }
  }
  return answers;
}
