/*
 * Turns a trained recognizer into the text of a model file and hands that text on to be written.
 * The text is built in memory by one FileStorage that is passed down through the helpers, so the
 * order of their calls is the order of the keys in the file. A recognizer whose designed route is
 * trained gets its projection, machines and neighbours written; the descriptor and embedding
 * routes follow when present. The layout version decides whether machines are stored one by one or
 * as shared columns. An OpenCV exception on the way comes back as a message, before the path is
 * written to.
 */
#include "recognizer/model_file/model_writer.hpp"

#include <cctype>
#include <map>
#include <string>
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

// The overload is picked by the setting's type: text goes through writeText to be escaped, while
// whole numbers convert to double and take the other one.
void writeSetting(cv::FileStorage& fs, const std::string& key, const std::string& value) {
  writeText(fs, key, value);
}

void writeSetting(cv::FileStorage& fs, const std::string& key, double value) { cv::write(fs, key, value); }

// Returns the first reason recorded for machine m, or "" when it has none.
std::string failureOfModel(const std::vector<PairFailure>& failures, int m) {
  for (const PairFailure& failure : failures) {
    if (failure.model == m) return failure.reason;
  }
  return "";
}

void writeMachine(cv::FileStorage& fs, const cv::ml::SVM& machine, ModelPair pair, const std::string& failure) {
  fs << "{" << "pair" << "[:" << pair.positive << pair.negative << "]";
  // The flag tells a reader whether to look for "svm" or for "failure"; only one of the two is
  // present.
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
  // Each f x 1 column is transposed to 1 x f before it is appended, so 3 samples of 40 x 1 give 3
  // x 40. No samples give an empty matrix.
  for (const cv::Mat& sample : samples) rows.push_back(cv::Mat(sample.t()));
  return rows;
}

// Version 2: each machine's support vectors as rows of one matrix that holds
// every distinct one once (the machines of a trained model share the projected
// training faces), and the machines' numbers as columns, one entry a machine.
struct MachineColumns {
  // gamma, c, rho and svCount have one entry a machine. supportRows, index and alpha run the
  // machines' entries end to end, so svCount is needed to cut them apart: with counts 2, 0, 3 the
  // third machine's supportRows are entries 2 to 4.
  cv::Mat gamma, c, rho, svCount, supportRows, index, alpha, supportVectors;
};

MachineColumns machineColumns(const SVMOneVsOneClassifier& svm, int variables) {
  MachineColumns columns;
  std::map<std::string, int> rowOf;  // a support vector's bytes -> its row
  std::vector<int> supportRows, indices;
  std::vector<double> gamma, c, rho, alphas;
  std::vector<int> counts;
  // Giving the width and type up front keeps the column count even when no machine is trained and
  // no row is added.
  columns.supportVectors.create(0, variables, CV_32F);
  for (const cv::Ptr<cv::ml::SVM>& machine : svm.svmModels) {
    if (!machine->isTrained()) {
      // An untrained machine still takes a slot, so that position m in these columns stays machine
      // m; its count of 0 adds nothing to the longer lists.
      gamma.push_back(0), c.push_back(0), rho.push_back(0), counts.push_back(0);
      continue;
    }
    cv::Mat vectors = machine->getSupportVectors(), alpha, index;
    // A two-class machine has one decision function, number 0; the call returns its rho and fills
    // alpha and index.
    rho.push_back(machine->getDecisionFunction(0, alpha, index));
    gamma.push_back(machine->getGamma()), c.push_back(machine->getC()), counts.push_back(vectors.rows);
    for (int r = 0; r < vectors.rows; r++) {
      std::string bytes(vectors.ptr<char>(r), vectors.cols * sizeof(float));
      // The row count before the push is the row a new vector will get; emplace keeps the old row
      // for a repeated one. Machines with vectors A, B and then B, C store A, B, C and supportRows
      // 0, 1, 1, 2.
      auto found = rowOf.emplace(bytes, columns.supportVectors.rows);
      if (found.second) columns.supportVectors.push_back(vectors.row(r));
      supportRows.push_back(found.first->second);
    }
    for (size_t j = 0; j < alpha.total(); j++) {
      alphas.push_back(alpha.at<double>(static_cast<int>(j)));
      indices.push_back(index.at<int>(static_cast<int>(j)));
    }
  }
  // The true copies the data; without it the matrices would point into local vectors that are gone
  // after the return.
  columns.gamma = cv::Mat(gamma, true), columns.c = cv::Mat(c, true), columns.rho = cv::Mat(rho, true);
  columns.svCount = cv::Mat(counts, true), columns.supportRows = cv::Mat(supportRows, true);
  columns.index = cv::Mat(indices, true), columns.alpha = cv::Mat(alphas, true);
  return columns;
}

void writeMachinesVersion2(cv::FileStorage& fs, const SVMOneVsOneClassifier& svm, int variables) {
  MachineColumns columns = machineColumns(svm, variables);
  fs << "supportVectors" << columns.supportVectors;
  fs << "machines" << "{" << "gamma" << columns.gamma << "C" << columns.c << "rho" << columns.rho;
  fs << "svCount" << columns.svCount << "supportRows" << columns.supportRows << "index" << columns.index;
  fs << "alpha" << columns.alpha << "}";
  // Reasons are kept apart from the columns and name their machine by number, since the columns
  // hold only numbers.
  fs << "failures" << "[";
  for (const PairFailure& failure : svm.failures) {
    fs << "{" << "model" << failure.model;
    writeText(fs, "failure", failure.reason);
    fs << "}";
  }
  fs << "]";
}

// Writes each machine in full, so a support vector shared by several machines is repeated in each.
void writeMachinesVersion1(cv::FileStorage& fs, const SVMOneVsOneClassifier& svm) {
  const int n = static_cast<int>(svm.labels.size());
  fs << "machines" << "[";
  for (size_t m = 0; m < svm.svmModels.size(); m++) {
    const int model = static_cast<int>(m);
    ModelPair pair = n > 1 ? modelPairAt(model, n) : ModelPair{0, 0};  // no pairs without two people
    writeMachine(fs, *svm.svmModels[m], pair, failureOfModel(svm.failures, model));
  }
  fs << "]";
}

// The embedding route keeps every training face's embedding (so a model can be
// judged again) with the weights' SHA-256 that made them.
void writeEmbeddingRoute(cv::FileStorage& fs, const EmbeddingRoute& route) {
  fs << "embeddingRoute" << "{";
  writeText(fs, "weightsSha256", route.weightsSha256);
  fs << "autoThreshold" << route.autoThreshold << "fromCrops" << (route.fromCrops ? 1 : 0);
  fs << "faces" << route.faces << "personOf" << cv::Mat(route.personOf, true) << "personMeans" << route.personMeans
     << "}";
}

// The projection, the machines and the neighbours of the designed route.
void writeDesignedRoute(cv::FileStorage& fs, const TrainedRecognizer& recognizer, int version) {
  const ImageSet& set = *recognizer.trainingSet;
  const SVMOneVsOneClassifier& svm = *recognizer.svmClassifier;
  const NNClassifier& nn = *recognizer.nnClassifier;
  cv::write(fs, "setMean", set.setMean);
  cv::write(fs, "Wopt", set.Wopt);
  // Any version other than 1 gets the column layout, which needs the length of a projected face,
  // Wopt.cols, as its row width.
  if (version == 1) writeMachinesVersion1(fs, svm);
  else writeMachinesVersion2(fs, svm, set.Wopt.cols);
  fs << "nearestNeighbour" << "{" << "threshold" << nn.threshold;
  writeTexts(fs, "labels", nn.labels);
  fs << "samples" << sampleRows(nn.samples) << "}";
}

void writeModel(cv::FileStorage& fs, const TrainedRecognizer& recognizer, int version) {
  const bool designed = recognizer.settings.designedRoute != "untrained";
  writeText(fs, "format", kModelFormat);
  cv::write(fs, "version", version);
  cv::write(fs, "faceWidth", recognizer.faceSize.width);
  cv::write(fs, "faceHeight", recognizer.faceSize.height);
  // Without a trained designed route the labels come from the embedding route, which must then be
  // present.
  writeTexts(fs, "labels", designed ? recognizer.svmClassifier->labels : recognizer.embeddingRoute->labels);
  if (designed) writeDesignedRoute(fs, recognizer, version);
  fs << "settings" << "{";
  forEachSetting(recognizer.settings, [&fs](const char* key, const auto& value) { writeSetting(fs, key, value); });
  fs << "}";
  if (recognizer.descriptorRoute) {
    const DescriptorRoute& route = *recognizer.descriptorRoute;
    fs << "descriptorRoute" << "{" << "threshold" << route.threshold << "mean" << route.mean << "projection"
       << route.projection << "personMeans" << route.personMeans << "}";
  }
  if (recognizer.embeddingRoute) writeEmbeddingRoute(fs, *recognizer.embeddingRoute);
  // Goes last, so a file cut short lacks this key.
  writeText(fs, "end", kModelFormat);
}

}  // namespace

// Written in memory and then by writeModelText, which reports a failed write.
std::string writeModelFile(const std::string& path, const TrainedRecognizer& recognizer, int version) {
  std::string ending = formatEnding(path);
  // Drops a three-character compression suffix: ".xml.gz" becomes ".xml", which then selects the
  // format.
  if (isCompressedName(ending)) ending.resize(ending.size() - 3);
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF.
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string text;
  try {
    const int flags = cv::FileStorage::WRITE | cv::FileStorage::MEMORY | (version == 1 ? 0 : cv::FileStorage::BASE64);
    // With MEMORY set the name only selects the format; endings other than .xml and .json give
    // YAML.
    cv::FileStorage fs(ending == ".xml" || ending == ".json" ? ending : ".yml", flags);
    if (!fs.isOpened()) return "cannot be opened for writing";
    writeModel(fs, recognizer, version);
    // Releasing closes the document, so it has to follow the last write.
    text = fs.releaseAndGetString();
  } catch (const cv::Exception& e) {
    return e.err;
  }
  return writeModelText(path, text);
}
