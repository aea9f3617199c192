#include "recognizer/model_file/model_writer.hpp"

#include <cctype>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include "recognizer/core/image_set.hpp"
#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/core/svm_classifier.hpp"
#include "recognizer/model_file/model_bytes.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "recognizer/model_file/model_layout.hpp"
#include "recognizer/model_file/storage_fields.hpp"

namespace {

void writeSetting(cv::FileStorage& fs, const std::string& key, const std::string& value) {
  writeText(fs, key, value);
}

void writeSetting(cv::FileStorage& fs, const std::string& key, double value) { cv::write(fs, key, value); }

std::string failureOfModel(const std::vector<PairFailure>& failures, int m) {
  for (const PairFailure& failure : failures) {
    if (failure.model == m) return failure.reason;
  }
  return "";
}

void writeMachine(cv::FileStorage& fs, const cv::ml::SVM& machine, ModelPair pair, const std::string& failure) {
  fs << "{" << "pair" << "[:" << pair.positive << pair.negative << "]";
  if (machine.isTrained()) {
    fs << "trained" << 1 << "svm" << "{";
    machine.write(fs);
    fs << "}";
  } else {
    fs << "trained" << 0;
    writeText(fs, "failure", failure);
  }
  fs << "}";
}

// The projected faces (f x 1 each) as the rows of one N x f matrix.
cv::Mat sampleRows(const std::vector<cv::Mat>& samples) {
  cv::Mat rows;
  for (const cv::Mat& sample : samples) rows.push_back(cv::Mat(sample.t()));
  return rows;
}

void writeModel(cv::FileStorage& fs, const TrainedRecognizer& recognizer) {
  const ImageSet& set = *recognizer.trainingSet;
  const SVMOneVsOneClassifier& svm = *recognizer.svmClassifier;
  const NNClassifier& nn = *recognizer.nnClassifier;
  const int n = static_cast<int>(svm.labels.size());
  writeText(fs, "format", kModelFormat);
  cv::write(fs, "version", kModelVersion);
  cv::write(fs, "faceWidth", recognizer.faceSize.width);
  cv::write(fs, "faceHeight", recognizer.faceSize.height);
  writeTexts(fs, "labels", svm.labels);
  cv::write(fs, "setMean", set.setMean);
  cv::write(fs, "Wopt", set.Wopt);
  fs << "machines" << "[";
  for (size_t m = 0; m < svm.svmModels.size(); m++) {
    const int model = static_cast<int>(m);
    ModelPair pair = n > 1 ? modelPairAt(model, n) : ModelPair{0, 0};  // no pairs without two people
    writeMachine(fs, *svm.svmModels[m], pair, failureOfModel(svm.failures, model));
  }
  fs << "]";
  fs << "nearestNeighbour" << "{" << "threshold" << nn.threshold;
  writeTexts(fs, "labels", nn.labels);
  fs << "samples" << sampleRows(nn.samples) << "}";
  fs << "settings" << "{";
  forEachSetting(recognizer.settings, [&fs](const char* key, const auto& value) { writeSetting(fs, key, value); });
  fs << "}";
  if (recognizer.descriptorRoute) {
    const DescriptorRoute& route = *recognizer.descriptorRoute;
    fs << "descriptorRoute" << "{" << "threshold" << route.threshold << "mean" << route.mean << "projection"
       << route.projection << "personMeans" << route.personMeans << "}";
  }
  writeText(fs, "end", kModelFormat);
}

}  // namespace

// Written in memory and then by writeModelText, which reports a failed write.
std::string writeModelFile(const std::string& path, const TrainedRecognizer& recognizer) {
  std::string ending = formatEnding(path);
  if (isCompressedName(ending)) ending.resize(ending.size() - 3);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string text;
  try {
    cv::FileStorage fs(ending == ".xml" || ending == ".json" ? ending : ".yml",
                       cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    if (!fs.isOpened()) return "cannot be opened for writing";
    writeModel(fs, recognizer);
    text = fs.releaseAndGetString();
  } catch (const cv::Exception& e) {
    return e.err;
  }
  return writeModelText(path, text);
}
