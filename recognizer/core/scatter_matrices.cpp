#include "recognizer/core/scatter_matrices.hpp"

cv::Mat sampleOffsets(const ImageSet& set, int depth, bool fromClassMeans) {
  cv::Mat rows(set.nSamples, set.setMean.rows, depth);
  int n = 0;
  for (const ImageClass& imageClass : set.imageClasses) {
    cv::Mat mean;
    (fromClassMeans ? imageClass.classMean : set.setMean).convertTo(mean, depth);
    mean = mean.reshape(1, 1);
    for (const cv::Mat& sample : imageClass.samples) {
      cv::Mat x;
      sample.convertTo(x, depth, kPixelScale, 0);
      cv::Mat row = rows.row(n++);
      cv::subtract(x.reshape(1, 1), mean, row);
    }
  }
  return rows;
}

cv::Mat classMeanOffsets(const ImageSet& set, int depth, bool weighted) {
  cv::Mat setMean;
  set.setMean.convertTo(setMean, depth);
  setMean = setMean.reshape(1, 1);
  int numClasses = static_cast<int>(set.imageClasses.size());
  cv::Mat rows(numClasses, setMean.cols, depth);
  for (int i = 0; i < numClasses; i++) {
    const ImageClass& imageClass = set.imageClasses[static_cast<size_t>(i)];
    cv::Mat mean;
    imageClass.classMean.convertTo(mean, depth);
    cv::Mat row = rows.row(i);
    cv::subtract(mean.reshape(1, 1), setMean, row);
    if (weighted) row *= static_cast<double>(imageClass.numSamples);
  }
  return rows;
}

// The product runs on the d x N transposes, which
// OpenCV hands to BLAS whatever N is. With many rows it is formed in blocks, and
// the blocks below the diagonal are copied as transposes of those above, which
// saves over a third of the work.
cv::Mat symmetricSumOfOuterProducts(const cv::Mat& weightedRows, const cv::Mat& rows) {
  cv::Mat a = weightedRows.t();
  cv::Mat b = rows.data == weightedRows.data ? a : cv::Mat(rows.t());
  int d = a.rows;
  int blocks = rows.rows >= 64 ? 4 : 1;  // below that the product is bound by memory
  cv::Mat sum(d, d, a.type());
  for (int i = 0; i < blocks; i++) {
    cv::Range ri(d * i / blocks, d * (i + 1) / blocks);
    for (int j = i; j < blocks; j++) {
      cv::Range rj(d * j / blocks, d * (j + 1) / blocks);
      cv::Mat upper = sum(ri, rj);
      cv::gemm(a.rowRange(ri), b.rowRange(rj), 1.0, cv::noArray(), 0.0, upper, cv::GEMM_2_T);
      if (j > i) {
        cv::Mat lower = sum(rj, ri);
        cv::transpose(upper, lower);
      }
    }
  }
  return sum;
}

void ImageSet::computeS() {
  Sb = symmetricSumOfOuterProducts(classMeanOffsets(*this, CV_32F, true), classMeanOffsets(*this, CV_32F, false));
  cv::Mat totalOffsets = offsetsFromSetMean(*this, CV_32F);
  St = symmetricSumOfOuterProducts(totalOffsets, totalOffsets);
  cv::Mat withinOffsets = offsetsFromClassMeans(*this, CV_32F);
  Sw = symmetricSumOfOuterProducts(withinOffsets, withinOffsets);
}
