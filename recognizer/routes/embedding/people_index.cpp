/*
 * Finds each face's nearest two people among many by letting a FAISS index propose a few rows,
 * which the exact search then measures again. The constructor builds the index once and searches
 * only read it; with fewer than kIndexLeast means none is built and the exact search answers
 * alone. Means are added in row order, so a label FAISS returns is a row of the exact search's
 * matrix.
 */
#include "recognizer/routes/embedding/people_index.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <faiss/IndexFlat.h>
#include <faiss/IndexHNSW.h>
#include <faiss/IndexIVFFlat.h>
#include <omp.h>

#include "common/ordered_pipeline.hpp"

namespace {

// Cells of the ivf index: about four times the square root of the people, and
// at least 40 people a cell for k-means to place them.
int ivfCells(int people) {
  // The people / 40 term rules up to 25600 people, the square root beyond: 10000 people give
  // min(250, 400) = 250 cells, 100000 give min(2500, 1264) = 1264.
  return std::max(16, std::min(people / 40, static_cast<int>(4 * std::sqrt(static_cast<double>(people)))));
}

// OpenMP's threads for one call, as they were after it.
class OmpThreads {
 public:
  explicit OmpThreads(int threads) : before_(omp_get_max_threads()) { omp_set_num_threads(threads); }
  ~OmpThreads() { omp_set_num_threads(before_); }
  OmpThreads(const OmpThreads&) = delete;
  OmpThreads& operator=(const OmpThreads&) = delete;

 private:
  int before_;
};

}  // namespace

bool isPeopleIndexKind(const std::string& kind) { return kind == "exact" || kind == "hnsw" || kind == "ivf"; }

// The quantizer is declared before index so that it is destroyed after it: the ivf index holds
// only a pointer to it.
struct IndexedPeopleSearch::Index {
  faiss::IndexFlatL2 quantizer{kEmbeddingWidth};
  std::unique_ptr<faiss::Index> index;
  static constexpr int kEmbeddingWidth = 128;
};

IndexedPeopleSearch::IndexedPeopleSearch(cv::Mat means, const std::string& kind, int threads) : exact_(means) {
  if (kind != "hnsw" && kind != "ivf") throw std::invalid_argument("no people index \"" + kind + "\"");
  if (means.type() != CV_32F || means.cols != Index::kEmbeddingWidth) {
    throw std::invalid_argument("a people index needs 128-number CV_32F means");
  }
  if (means.rows < kIndexLeast) return;
  // FAISS reads one unbroken float array, so rows with gaps between them are copied together
  // first.
  cv::Mat rows = means.isContinuous() ? means : means.clone();
  const float* data = rows.ptr<float>();
  index_ = std::make_unique<Index>();
  OmpThreads omp(workerCount(threads));
  if (kind == "hnsw") {
    auto hnsw = std::make_unique<faiss::IndexHNSWFlat>(Index::kEmbeddingWidth, kHnswLinks);
    // Has to be set before add, which links the graph.
    hnsw->hnsw.efConstruction = kHnswBuildList;
    hnsw->add(rows.rows, data);
    // Set once, before any search: searches only read it.
    hnsw->hnsw.efSearch = kHnswSearchList;
    index_->index = std::move(hnsw);
  } else {
    auto ivf = std::make_unique<faiss::IndexIVFFlat>(&index_->quantizer, Index::kEmbeddingWidth,
                                                     static_cast<size_t>(ivfCells(rows.rows)));
    // The fixed seed makes k-means draw the same starting means at each build.
    ivf->cp.seed = 33;
    // Training comes before add, which files each mean under a trained cell.
    ivf->train(rows.rows, data);
    ivf->add(rows.rows, data);
    ivf->nprobe = kIvfProbes;
    index_->index = std::move(ivf);
  }
}

IndexedPeopleSearch::~IndexedPeopleSearch() = default;

std::vector<NearestTwo> IndexedPeopleSearch::nearestTwo(const cv::Mat& queries) const {
  if (!index_) return exact_.nearestTwo(queries);
  cv::Mat rows;
  queries.convertTo(rows, CV_32F);
  if (!rows.isContinuous()) rows = rows.clone();
  const int k = std::min(kIndexCandidates, exact_.means().rows);
  std::vector<float> distances(static_cast<size_t>(rows.rows) * k);
  std::vector<faiss::Index::idx_t> labels(distances.size());
  {
    // One query a thread: the caller's workers are the run's threads.
    OmpThreads omp(1);
    index_->index->search(rows.rows, rows.ptr<float>(), k, distances.data(), labels.data());
  }
  std::vector<NearestTwo> answers(static_cast<size_t>(rows.rows));
  std::vector<int> candidates;
  for (int i = 0; i < rows.rows; i++) {
    candidates.clear();
    for (int j = 0; j < k; j++) {
      const faiss::Index::idx_t p = labels[static_cast<size_t>(i) * k + j];
      // FAISS fills the places it found nothing for with -1.
      if (p >= 0) candidates.push_back(static_cast<int>(p));
    }
    // Ascending order lets refine settle equal distances on the lower row, as a full scan would.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    answers[static_cast<size_t>(i)] = exact_.refine(queries.row(i), candidates);
  }
  return answers;
}

std::shared_ptr<const PeopleSearch> makePeopleSearch(const cv::Mat& means, const std::string& kind, int threads) {
  if (kind == "exact" || means.rows < kIndexLeast) return std::make_shared<ExactPeopleSearch>(means);
  return std::make_shared<IndexedPeopleSearch>(means, kind, threads);
}
