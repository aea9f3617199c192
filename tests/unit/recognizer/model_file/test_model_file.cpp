/*
 * Checks that a recognizer saved with saveModel comes back from loadModel unchanged, and that a
 * damaged, inconsistent or oversized file ends in one error line instead of a half-loaded model.
 * Most tests follow one path: handMadeRecognizer builds a small model, saveModel or writeModelFile
 * puts it on disk, a helper edits the text or the matrices, and loadModel's answer is compared
 * with the expected words. writeModelFile is used where an older layout or a deliberately
 * inconsistent model is wanted, because saveModel reads its file back and refuses what does not
 * load. The last tests look at the save itself: existing names, lack of room, the order of sync
 * and rename, and a process killed halfway. Error texts carry sizes of the hand-made model, so a
 * change to its size, seed or order of draws can break tests far from it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "recognizer/routes/designed/face_naming.hpp"
#include "recognizer/model_file/model_file.hpp"
#include "testing/file_calls.hpp"
#include "testing/run_program.hpp"
#include "testing/shared_data.hpp"
#include "testing/trained_face_sets.hpp"

namespace fs = std::filesystem;

namespace {

// The order matters: the test of texts pairs each ending by index with the signature its file must
// begin with.
const std::vector<std::string> kEndings = {".yml", ".yml.gz", ".xml", ".json"};


// Hidden names are counted too, since directory_iterator leaves out only "." and "..", so a
// temporary left behind by a save shows in the count.
size_t entries(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Size and type are compared first because cv::norm needs them equal. The largest absolute
// difference being 0 means that no element differs at all, so there is no tolerance; two empty
// matrices of one size and type count as the same without calling norm.
bool sameMatrix(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

// A recognizer made by hand, without training: n people, faces of `faceSize`,
// random setMean and Wopt, machines trained on random rows except machine 1,
// left untrained as a failed training leaves it, and two reference samples a
// person.
TrainedRecognizer handMadeRecognizer(int n = 3, cv::Size faceSize = cv::Size(2, 2)) {
  // d is the number of pixels and f the number of projected features, people - 1. The defaults
  // give d = 4 and f = 2, hence the "4 x 1" setMean and "4 x 2" Wopt in the expected error lines.
  const int d = faceSize.area(), f = n - 1;
  // The fixed seed gives the same model for the same arguments. The draws run in the order
  // setMean, Wopt, machine rows, samples, so an added draw changes everything after it, such as
  // the six support vectors that later tests expect of machine 0.
  cv::RNG rng(2011);
  cv::Mat setMean(d, 1, CV_32F), Wopt(d, f, CV_32F);
  rng.fill(setMean, cv::RNG::UNIFORM, 0.0, 1.0);
  rng.fill(Wopt, cv::RNG::UNIFORM, -1.0, 1.0);
  TrainedRecognizer recognizer;
  recognizer.faceSize = faceSize;
  // The set comes before both classifiers because they take a raw pointer to it. Returning the
  // recognizer by value keeps that pointer valid: moving a unique_ptr does not move the object it
  // owns.
  recognizer.trainingSet = std::make_unique<ImageSet>("training", setMean, Wopt, n, 2 * n);
  std::vector<std::string> labels;
  for (int c = 0; c < n; c++) labels.push_back("person" + std::to_string(c));
  std::vector<cv::Ptr<cv::ml::SVM>> machines;
  std::vector<PairFailure> failures;
  // One machine for each ordered pair of different people: 3 people give 3 * 2 = 6 machines.
  for (int m = 0; m < n * (n - 1); m++) {
    machines.push_back(untrainedSvm());
    // The untrained machine keeps its place in the list, so positions still follow the pairs; only
    // the entry in failures tells of it. With 3 people machine 1 is the pair of persons 0 and 2.
    if (m == 1) {
      failures.push_back({m, modelPairAt(m, n), "the parameter search found no model"});
      continue;
    }
    // Three rows of class +1, then three of class -1, each with f features.
    cv::Mat rows(6, f, CV_32F), answers = (cv::Mat_<int>(6, 1) << 1, 1, 1, -1, -1, -1);
    rng.fill(rows, cv::RNG::UNIFORM, -1.0, 1.0);
    // Moves the +1 rows from the range -1 to 1 up to -0.5 to 1.5, so that the two classes differ
    // on average while they still overlap.
    rows.rowRange(0, 3) += 0.5;
    machines.back()->setC(10);
    machines.back()->train(rows, cv::ml::ROW_SAMPLE, answers);
  }
  // The machines and failures are moved in, but labels is still read below for the reference
  // samples and so is not moved.
  recognizer.svmClassifier = std::make_unique<SVMOneVsOneClassifier>(recognizer.trainingSet.get(), labels,
                                                                      std::move(machines), std::move(failures));
  std::vector<std::string> nnLabels;
  std::vector<cv::Mat> nnSamples;
  for (int s = 0; s < 2 * n; s++) {
    // Samples 0 and 1 belong to person 0, samples 2 and 3 to person 1, and so on; renamed() relies
    // on this order.
    nnLabels.push_back(labels[static_cast<size_t>(s / 2)]);
    // In memory a sample is a column of f numbers; in the file the samples are the rows of one
    // matrix, 6 x 2 for the default model.
    nnSamples.emplace_back(f, 1, CV_32F);
    rng.fill(nnSamples.back(), cv::RNG::UNIFORM, -3.0, 3.0);
  }
  // 100 / 3 has no exact decimal or binary form, so it comes back equal only if the file keeps
  // enough digits.
  recognizer.nnClassifier = std::make_unique<NNClassifier>(recognizer.trainingSet.get(), 100.0 / 3,
                                                            std::move(nnLabels), std::move(nnSamples));
  return recognizer;
}

// A copy of `base` (sharing its matrices and machines) whose people are named `labels`.
TrainedRecognizer renamed(const TrainedRecognizer& base, const std::vector<std::string>& labels) {
  // Lets a test try many label sets without training again. It expects a base with two consecutive
  // samples a person, as handMadeRecognizer makes them, and one label for each person.
  TrainedRecognizer copy;
  const ImageSet& set = *base.trainingSet;
  copy.faceSize = base.faceSize;
  copy.settings = base.settings;
  // The copy gets an ImageSet of its own, for its classifiers point at the set they are given and
  // must not depend on how long the base lives.
  copy.trainingSet = std::make_unique<ImageSet>(set.name, set.setMean, set.Wopt, set.nClasses, set.nSamples);
  copy.svmClassifier = std::make_unique<SVMOneVsOneClassifier>(
      copy.trainingSet.get(), labels, base.svmClassifier->svmModels, base.svmClassifier->failures);
  std::vector<std::string> nnLabels;
  // Maps a sample to its person by position and not by its old label: samples 4 and 5 take
  // labels[2].
  for (size_t s = 0; s < base.nnClassifier->labels.size(); s++) nnLabels.push_back(labels[s / 2]);
  copy.nnClassifier = std::make_unique<NNClassifier>(copy.trainingSet.get(), base.nnClassifier->threshold, nnLabels,
                                                      base.nnClassifier->samples);
  return copy;
}

// Each machine's decision value for `queryRow`, NaN for an untrained one.
std::vector<float> decisionValues(const SVMOneVsOneClassifier& svm, const cv::Mat& queryRow) {
  std::vector<float> values;
  for (const cv::Ptr<cv::ml::SVM>& machine : svm.svmModels) {
    // RAW_OUTPUT gives the signed decision value instead of the class, so a drift too small to
    // change the class still shows. An untrained machine cannot predict; its NaN holds the place,
    // so that index m stays machine m.
    values.push_back(machine->isTrained() ? machine->predict(queryRow, cv::noArray(), cv::ml::StatModel::RAW_OUTPUT)
                                          : std::numeric_limits<float>::quiet_NaN());
  }
  return values;
}

// Values are compared exactly, not within a tolerance. NaN is unequal even to itself, so an
// untrained machine needs the separate isnan check on both sides.
void expectSameDecisionValues(const std::vector<float>& a, const std::vector<float>& b) {
  // Stops this helper before b is indexed past its end; the calling test goes on.
  ASSERT_EQ(a.size(), b.size());
  for (size_t m = 0; m < a.size(); m++) {
    if (std::isnan(a[m])) EXPECT_TRUE(std::isnan(b[m])) << "machine " << m;
    else EXPECT_EQ(a[m], b[m]) << "machine " << m;
  }
}

// A missing `from` is recorded as a failure and the text returned unchanged. Only the first match
// is replaced, which picks the machine in some cases: "trained: 1" is first found at machine 0,
// "trained: 0" at machine 1, the untrained one.
std::string replaceFirst(std::string text, const std::string& from, const std::string& to) {
  std::string::size_type at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "no \"" << from << "\" in the file";
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The text without the first line that holds `needle`.
std::string withoutLine(std::string text, const std::string& needle) {
  std::string::size_type at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << "no \"" << needle << "\" in the file";
  if (at == std::string::npos) return text;
  // On the first line rfind finds no line break, and npos + 1 wraps to 0, the start of the text.
  std::string::size_type start = text.rfind('\n', at) + 1, end = text.find('\n', at);
  // The line break goes with its line, so no blank line stays behind; a last line without one is
  // erased to the end of the text.
  return text.erase(start, end == std::string::npos ? std::string::npos : end - start + 1);
}

// The YAML text without the top-level `key` and the indented block under it.
std::string withoutTopLevelKey(std::string text, const std::string& key) {
  // The line break before the key restricts the match to column 0, so a nested key of the same
  // name, which is indented, is passed over.
  std::string::size_type start = text.find("\n" + key + ":");
  EXPECT_NE(start, std::string::npos) << "no top-level " << key;
  if (start == std::string::npos) return text;
  std::string::size_type end = start + 1;
  // Steps from line to line until one does not begin with a space. The body runs before the test
  // because the key's own line is not indented.
  do {
    end = text.find('\n', end) + 1;
  } while (end < text.size() && text[end] == ' ');
  // Starts one past the found line break, which stays to end the line before the key.
  return text.erase(start + 1, end - start - 1);
}

// The text with the value after the first `key` that follows `anchor` (up to a
// comma, a space, a bracket or the line's end) replaced by `value`.
std::string withValueAfter(std::string text, const std::string& anchor, const std::string& key,
                           const std::string& value) {
  // The search takes two steps because keys such as "gamma: " recur in each trained machine: the
  // anchor "pair: [ 1, 0 ]" first leads to machine 2, and the key is then the next one after it.
  std::string::size_type at = text.find(anchor);
  EXPECT_NE(at, std::string::npos) << "no \"" << anchor << "\" in the file";
  if (at == std::string::npos) return text;
  at = text.find(key, at);
  EXPECT_NE(at, std::string::npos) << "no \"" << key << "\" after \"" << anchor << "\"";
  if (at == std::string::npos) return text;
  // The value begins right behind the key, so a caller spells the key with its trailing space or
  // opening bracket, as in "alpha: [ ".
  at += key.size();
  std::string::size_type end = text.find_first_of(", ]\n", at);
  // Only the first number of a list is replaced, but `value` may itself hold a comma: "1., 2." in
  // place of the first of six numbers leaves seven.
  return text.replace(at, end - at, value);
}

// `head` and then `fill` repeated until the text is `size` bytes, gzip-packed
// into `path` as it is made (never whole in memory).
void writeGzipOfRepeats(const std::string& path, const std::string& head, const std::string& fill, size_t size) {
  // Level 9 packs hardest, which makes the gap between the packed and the unpacked size as wide as
  // zlib allows.
  gzFile file = gzopen(path.c_str(), "wb9");
  ASSERT_NE(file, nullptr);
  gzwrite(file, head.data(), static_cast<unsigned>(head.size()));
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += fill;
  // Whole chunks of about 1 MB are written, so the text can end up to one chunk past `size`.
  for (size_t written = head.size(); written < size; written += chunk.size()) {
    gzwrite(file, chunk.data(), static_cast<unsigned>(chunk.size()));
  }
  // Flushes what zlib still holds and writes the gzip trailer; the file is complete only after
  // this.
  gzclose(file);
}

// Every layout version this program reads, in each format.
std::vector<std::pair<int, std::string>> versionsAndEndings() {
  // The range includes both its ends: versions 1 and 2 with the four endings make eight pairs.
  std::vector<std::pair<int, std::string>> all;
  for (int version = kOldestModelVersion; version <= kModelVersion; version++) {
    for (const std::string& ending : kEndings) all.emplace_back(version, ending);
  }
  return all;
}

using MatrixEdit = std::function<void(const std::string& key, cv::Mat& matrix)>;

// `node` written under `key` into `out` as plain text (no base64), each matrix
// passed through `edit` with its key path ("machines.gamma") first.
void copyNode(cv::FileStorage& out, const std::string& key, const std::string& path, const cv::FileNode& node,
              const MatrixEdit& edit) {
  // FileStorage stores a matrix as a map with keys such as rows, cols and dt, so this test must
  // come before the plain map below; otherwise the matrix would be copied key by key and never
  // reach `edit`.
  if (node.isMap() && node["dt"].isString() && node["rows"].isInt()) {
    cv::Mat matrix;
    node >> matrix;
    // A matrix that reads as empty is given the rows and columns its node declares before it is
    // edited and written.
    if (matrix.empty()) matrix.create(static_cast<int>(node["rows"]), static_cast<int>(node["cols"]), CV_32F);
    // `edit` gets a reference and may change elements, the type or the whole matrix; whatever it
    // leaves is what gets written.
    edit(path, matrix);
    cv::write(out, key, matrix);
  } else if (node.isMap()) {
    // Each startWriteStruct needs its endWriteStruct, with the children written in between. The
    // path grows by ".name", so gamma inside machines is reached as "machines.gamma".
    out.startWriteStruct(key, cv::FileNode::MAP);
    for (const std::string& name : node.keys()) copyNode(out, name, path + "." + name, node[name], edit);
    out.endWriteStruct();
  } else if (node.isSeq()) {
    out.startWriteStruct(key, cv::FileNode::SEQ);
    // Elements of a sequence have no name and are written under an empty key. They share one path
    // ending in "[]", so an edit cannot tell one element from another by its path.
    for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it) copyNode(out, "", path + "[]", *it, edit);
    out.endWriteStruct();
  } else if (node.isInt()) {
    // Integers, reals and texts are each written back as their own type. An integer turned into a
    // real would alter lines such as "model: 1", which a test looks for in the copied text.
    cv::write(out, key, static_cast<int>(node));
  } else if (node.isReal()) {
    cv::write(out, key, static_cast<double>(node));
  } else {
    cv::write(out, key, static_cast<std::string>(node));
  }
}

// The model file at `from` rewritten at `to` as plain YAML, its matrices edited.
void rewriteModel(const std::string& from, const std::string& to, const MatrixEdit& edit) {
  // Both files are open at the same time, so `from` and `to` must differ. The destructors finish
  // and close the output on return, after which the caller can load it.
  cv::FileStorage in(from, cv::FileStorage::READ), out(to, cv::FileStorage::WRITE);
  for (const std::string& key : in.root().keys()) copyNode(out, key, key, in[key], edit);
}

}  // namespace

// Real faces: a model trained on nine ORL people, saved and loaded in each
// format and layout version, names every face (their other images and people it never saw) as the
// training run does: classify's name, and nameFace's votes and nearest distance,
// bit for bit, down to every machine's decision value.
TEST(ModelFile, LoadedOrlModelNamesEveryFaceAsTheTrainingRun) {
  SKIP_WITHOUT_SHARED_DATA();
  OrlFaceSet orl = orlFaceSet("ModelFileOrl", 9, 5);
  // Keeps what training prints out of the test's output; each capture must be ended by
  // GetCapturedStdout.
  testing::internal::CaptureStdout();
  // The set is copied and not moved, since the constructor is given an lvalue.
  TrainedRecognizer trained = trainRecognizer(std::make_unique<ImageSet>(orl.set), 100.0);
  testing::internal::GetCapturedStdout();
  OrlFaceSet others = orlFaceSet("ModelFileOrlOthers", 12, 10);
  std::string dir = makeScratchDir("ModelFile.Orl");

  for (const auto& [version, ending] : versionsAndEndings()) {
    SCOPED_TRACE("version " + std::to_string(version) + " " + ending);
    std::string path = dir + "/model-" + std::to_string(version) + ending;
    // A version-1 file as older lorvex saved it: the same layout, written the same way.
    ASSERT_EQ(version == kModelVersion ? saveModel(path, trained) : writeModelFile(path, trained, version), "");
    TrainedRecognizer loaded;
    ASSERT_EQ(loadModel(path, loaded), "");
    EXPECT_EQ(loaded.faceSize, cv::Size(40, 40));
    EXPECT_EQ(loaded.svmClassifier->labels, trained.svmClassifier->labels);
    EXPECT_EQ(loaded.nnClassifier->labels, trained.nnClassifier->labels);
    EXPECT_EQ(loaded.nnClassifier->threshold, 100.0);
    EXPECT_EQ(loaded.trainingSet->nClasses, 9);
    // Nine people with five training images each: 9 * 5 = 45.
    EXPECT_EQ(loaded.trainingSet->nSamples, 45);
    EXPECT_TRUE(sameMatrix(loaded.trainingSet->setMean, trained.trainingSet->setMean));
    EXPECT_TRUE(sameMatrix(loaded.trainingSet->Wopt, trained.trainingSet->Wopt));
    // The assert protects the loop below from indexing past a shorter list.
    ASSERT_EQ(loaded.nnClassifier->samples.size(), trained.nnClassifier->samples.size());
    for (size_t s = 0; s < trained.nnClassifier->samples.size(); s++) {
      EXPECT_TRUE(sameMatrix(loaded.nnClassifier->samples[s], trained.nnClassifier->samples[s])) << "sample " << s;
    }

    int named = 0;
    for (const auto& [label, crop] : others.crops) {
      SCOPED_TRACE(label);
      std::string name = trained.svmClassifier->classify(crop);
      EXPECT_EQ(loaded.svmClassifier->classify(crop), name);
      FaceVerdict expected = nameFace(trained, crop), got = nameFace(loaded, crop);
      EXPECT_EQ(got.name, expected.name);
      EXPECT_EQ(got.votes, expected.votes);
      EXPECT_EQ(got.nearestDistance, expected.nearestDistance);
      // projectFace's result is transposed because predict expects one sample a row. Both models
      // get this same row, so a difference in decision values can come only from the machines.
      cv::Mat queryRow = projectFace(*trained.trainingSet, faceSample(crop)).t();
      expectSameDecisionValues(decisionValues(*loaded.svmClassifier, queryRow),
                               decisionValues(*trained.svmClassifier, queryRow));
      named += name != "none";
    }
    // Two models that answer "none" for every face would agree as well; at least one real name
    // shows that the comparison means something.
    EXPECT_GT(named, 0);
  }
}

// Texts that FileStorage alters as they are (quotes, trailing spaces, control
// bytes, a NUL, bytes that are not UTF-8) come back byte for byte as labels and
// settings in every format, and so do the numbers, the face size and the place
// and reason of an untrained machine. The name's ending picks the format.
TEST(ModelFile, EveryTextNumberAndUntrainedMachineSurvivesEachFormat) {
  // The last text gives its length, 3, because a plain C string would end at the NUL.
  std::vector<std::string> texts = {"",     "\"q\"", "'a'",  "a ",       " a",   "50%",        "%41", "jos\xC3\xA9",
                                    "[",    "{x}",   "true", "12",       "-",    "...",        "a\nb", "a&b<c>",
                                    "\\",   "#h",    "a:b", "a b", "a  b", "\xC2\x85", "\xFF", "\xE2\x82\xAC", std::string("a\0b", 3)};
  // Adds every byte value from 1 to 255 behind an "x"; the value 0 is covered by the text with the
  // NUL above. This makes 25 + 255 = 280 texts.
  for (int byte = 1; byte < 256; byte++) texts.push_back("x" + std::string(1, static_cast<char>(byte)));
  // Trained once, as the rounds below change only names, settings and face size.
  TrainedRecognizer base = handMadeRecognizer();
  std::string dir = makeScratchDir("ModelFile.Texts");
  // In the order of kEndings. The bytes 1F 8B open every gzip stream, so this also shows that a
  // .gz file is really packed.
  const std::vector<std::string> signatures = {"%YAML", std::string("\x1F\x8B", 2), "<?xml", "{"};

  for (size_t e = 0; e < kEndings.size(); e++) {
    SCOPED_TRACE(kEndings[e]);
    // Each round takes five texts, three as labels and two as settings, so 280 texts take 56
    // rounds a format. The three labels of a round must differ from each other, or the model would
    // be refused for a repeated person.
    for (size_t first = 0; first < texts.size(); first += 5) {
      auto text = [&](size_t k) { return texts[(first + k) % texts.size()]; };
      TrainedRecognizer original = renamed(base, {text(0), text(1), text(2)});
      // In the first round the threshold is 1e-300, a tiny number that must not turn into 0. Later
      // 1e-300 is lost in rounding and leaves fractions such as 5 / 3, which need their full
      // digits.
      original.settings = {text(3), text(4), static_cast<double>(first) / 3 + 1e-300};
      // 4 x 1 has the same 4 pixels as 2 x 2, so setMean and Wopt still fit, while a swap of width
      // and height would be noticed.
      original.faceSize = cv::Size(4, 1);
      std::string path = dir + "/model" + kEndings[e];
      ASSERT_EQ(saveModel(path, original), "") << "texts from " << first;
      // rfind with position 0 can match only at the start, so this is a test for a prefix.
      EXPECT_EQ(readAll(path).rfind(signatures[e], 0), 0u);
      TrainedRecognizer loaded;
      ASSERT_EQ(loadModel(path, loaded), "") << "texts from " << first;
      // The next round saves under the same name, and saveModel refuses a name that exists.
      fs::remove(path);

      EXPECT_EQ(loaded.svmClassifier->labels, original.svmClassifier->labels);
      EXPECT_EQ(loaded.nnClassifier->labels, original.nnClassifier->labels);
      EXPECT_EQ(loaded.settings.lighting, original.settings.lighting);
      EXPECT_EQ(loaded.settings.rejectionRule, original.settings.rejectionRule);
      EXPECT_EQ(loaded.settings.rejectionThreshold, original.settings.rejectionThreshold);
      EXPECT_EQ(loaded.nnClassifier->threshold, 100.0 / 3);
      EXPECT_EQ(loaded.faceSize, cv::Size(4, 1));
      ASSERT_EQ(loaded.svmClassifier->failures.size(), 1u);
      const PairFailure& failure = loaded.svmClassifier->failures[0];
      EXPECT_EQ(failure.model, 1);
      // The pairs are ordered 0-1, 0-2, 1-0 and so on, so machine 1 sets person 0 against person
      // 2.
      EXPECT_EQ(failure.pair.positive, 0);
      EXPECT_EQ(failure.pair.negative, 2);
      EXPECT_EQ(failure.reason, "the parameter search found no model");
      EXPECT_FALSE(loaded.svmClassifier->svmModels[1]->isTrained());
      // Two features, as three people have; one arbitrary point is enough because the decision
      // values are compared exactly.
      cv::Mat queryRow = (cv::Mat_<float>(1, 2) << 0.25f, -0.5f);
      expectSameDecisionValues(decisionValues(*loaded.svmClassifier, queryRow),
                               decisionValues(*original.svmClassifier, queryRow));
    }
  }
}

// A file of this version saved before a setting existed (the settings block or
// one key of it absent) loads with the defaults; a key this reader does not
// know, written by a newer one of the same version, is passed over.
TEST(ModelFile, OlderAndNewerFilesOfTheSameVersionLoad) {
  TrainedRecognizer original = handMadeRecognizer();
  original.settings = {"clahe", "nearest", 0.375};
  std::string dir = makeScratchDir("ModelFile.Versions");
  ASSERT_EQ(saveModel(dir + "/model.yml", original), "");
  const std::string saved = readAll(dir + "/model.yml");

  struct Case {
    const char* name;
    std::string text;
    RecognizerSettings expected;
  };
  // Without the whole block all three settings fall back to their defaults; without the single key
  // only the threshold becomes 0, and the other two keep what was saved. The unknown key goes in
  // just before the end marker, where it splits no other block.
  const std::vector<Case> cases = {
      {"no settings", withoutTopLevelKey(saved, "settings"), RecognizerSettings()},
      {"no rejection threshold", withoutLine(saved, "rejectionThreshold:"), {"clahe", "nearest", 0}},
      {"an unknown key", replaceFirst(saved, "\nend:", "\nfutureOption: [ 1, 2 ]\nend:"), {"clahe", "nearest", 0.375}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeTextFile(dir + "/edited.yml", c.text);
    TrainedRecognizer loaded;
    ASSERT_EQ(loadModel(dir + "/edited.yml", loaded), "");
    EXPECT_EQ(loaded.settings.lighting, c.expected.lighting);
    EXPECT_EQ(loaded.settings.rejectionRule, c.expected.rejectionRule);
    EXPECT_EQ(loaded.settings.rejectionThreshold, c.expected.rejectionThreshold);
    EXPECT_EQ(loaded.svmClassifier->labels, original.svmClassifier->labels);
  }
}

// Every bad file is one error line that names the file and says what is wrong;
// nothing crashes, and the recognizer given to loadModel stays as it was.
TEST(ModelFile, BadFilesGiveOneErrorLineAndLeaveTheRecognizerAlone) {
  std::string dir = makeScratchDir("ModelFile.Bad");
  ASSERT_EQ(writeModelFile(dir + "/base.yml", handMadeRecognizer(), 1), "");  // text edits need the text layout
  ASSERT_EQ(writeModelFile(dir + "/base.yml.gz", handMadeRecognizer(), 1), "");
  const std::string base = readAll(dir + "/base.yml");
  const std::string gz = readAll(dir + "/base.yml.gz");
  // A real image file, as an example of bytes that are in none of the three text formats.
  std::vector<uchar> png;
  cv::imencode(".png", cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), png);

  using Make = std::function<void(const std::string& path)>;
  // The bytes are captured by value: the returned function runs later, in the loop over the cases,
  // when the argument is long gone.
  auto text = [](std::string bytes) -> Make { return [bytes](const std::string& path) { writeTextFile(path, bytes); }; };
  auto edited = [](std::function<void(TrainedRecognizer&)> edit) -> Make {
    return [edit](const std::string& path) {
      // Starts from a fresh model each time, so one case's edit cannot reach the next. It writes
      // with writeModelFile because saveModel would refuse a model that does not read back, and
      // the bad file would never exist.
      TrainedRecognizer recognizer = handMadeRecognizer();
      edit(recognizer);
      ASSERT_EQ(writeModelFile(path, recognizer, 1), "");
    };
  };
  // Trains on one row of zeros and one of ones, `variables` wide. With 3 the machine is valid by
  // itself but does not fit a model of three people, whose machines take 2 features.
  auto trainedOn = [](int variables) {
    cv::Ptr<cv::ml::SVM> machine = untrainedSvm();
    cv::Mat rows = (cv::Mat_<float>(2, 1) << 0.f, 1.f), answers = (cv::Mat_<int>(2, 1) << 1, -1);
    machine->train(cv::repeat(rows, 1, variables), cv::ml::ROW_SAMPLE, answers);
    return machine;
  };

  struct Case {
    const char* name;
    const char* ending;
    Make make;
    // An empty text is found in every string. The cut files use it because their message depends
    // on where the cut falls; for them only the prefix and the single line are checked.
    const char* expected;  // part of the error line
  };
  // The sizes in the expected lines come from the default hand-made model: 3 people and a 2 x 2
  // face give setMean 4 x 1, Wopt 4 x 2, 6 machines and 6 samples of 2 numbers. A case usually
  // breaks one of these and leaves the rest intact, so that the intended check is the one that
  // answers.
  const std::vector<Case> cases = {
      {"missing", ".yml", [](const std::string&) {}, "cannot open: No such file or directory"},
      {"directory", ".yml", [](const std::string& path) { fs::create_directory(path); }, "not a regular file"},
      {"empty", ".yml", text(""), "the file is empty"},
      {"binary", ".yml", text(std::string(png.begin(), png.end())), "not a model file (not YAML, XML or JSON"},
      {"gzip under a plain name", ".yml", text(gz), "not a model file"},
      {"YAML without its header", ".yml", text("name: foo\n"), "not a model file"},
      {"another program's YAML", ".yml", text("%YAML:1.0\n---\nname: foo\nitems: [ 1, 2 ]\n"), "no format key"},
      {"another program's JSON", ".json", text("{ \"format\": 3 }"), "its format is not \"lorvex-model\""},
      {"another program's XML", ".xml", text("<?xml version=\"1.0\"?>\n<opencv_storage><a>1</a></opencv_storage>\n"),
       "no format key"},
      {"newer version", ".yml", text(replaceFirst(base, "version: 1", "version: 3")),
       "lorvex model version 3, but this program reads versions 1 to 2"},
      {"no end marker", ".yml", text(withoutLine(base, "end: lorvex-model")), "cut short"},
      {"cut at a quarter", ".yml", text(base.substr(0, base.size() / 4)), ""},
      {"cut at half", ".yml", text(base.substr(0, base.size() / 2)), ""},
      {"cut short of the end", ".yml", text(base.substr(0, base.size() - 8)), ""},
      {"compressed, cut at half", ".yml.gz", text(gz.substr(0, gz.size() / 2)), ""},
      {"compressed, cut in its header", ".yml.gz", text(gz.substr(0, 20)), "holds nothing readable"},
      {"one person", ".yml", edited([](TrainedRecognizer& r) { r.svmClassifier->labels = {"alone"}; }),
       "a model needs at least 2 people, found 1"},
      {"two people alike", ".yml", edited([](TrainedRecognizer& r) { r.svmClassifier->labels[2] = "person0"; }),
       "\"person0\" appears twice"},
      {"face size against setMean", ".yml", edited([](TrainedRecognizer& r) { r.faceSize = cv::Size(3, 2); }),
       "setMean is 4 x 1, expected 6 x 1 (pixels of the 3 x 2 face)"},
      {"Wopt rows against setMean", ".yml",
       edited([](TrainedRecognizer& r) { r.trainingSet->Wopt = r.trainingSet->Wopt.rowRange(0, 3).clone(); }),
       "Wopt is 3 x 2, expected 4 x 2 (pixels of the 2 x 2 face, people - 1)"},
      {"Wopt columns against people - 1", ".yml",
       edited([](TrainedRecognizer& r) { r.trainingSet->Wopt = r.trainingSet->Wopt.colRange(0, 1).clone(); }),
       "Wopt is 4 x 1, expected 4 x 2"},
      {"machines against people", ".yml", edited([](TrainedRecognizer& r) { r.svmClassifier->svmModels.pop_back(); }),
       "3 people need 6 machines, found 5"},
      {"machine of another size", ".yml",
       edited([&](TrainedRecognizer& r) { r.svmClassifier->svmModels[2] = trainedOn(3); }),
       "machines[2].svm has 3 variables, expected 2 (people - 1)"},
      {"samples against their labels", ".yml",
       edited([](TrainedRecognizer& r) { r.nnClassifier->labels.pop_back(); }), "6 samples but 5 labels"},
      {"samples against people - 1", ".yml",
       edited([](TrainedRecognizer& r) {
         // Cuts every sample alike, from 2 numbers to 1, so that they still form one matrix and
         // the failure is its width against the number of people.
         for (cv::Mat& sample : r.nnClassifier->samples) sample = sample.rowRange(0, 1).clone();
       }),
       "nearestNeighbour.samples is 6 x 1, expected 6 x 2"},
      {"sample of nobody", ".yml", edited([](TrainedRecognizer& r) { r.nnClassifier->labels[3] = "stranger"; }),
       "nearestNeighbour.labels[3] \"stranger\" is none of the people"},
      {"setMean of doubles", ".yml",
       edited([](TrainedRecognizer& r) { r.trainingSet->setMean.convertTo(r.trainingSet->setMean, CV_64F); }),
       "setMean holds elements of type \"d\", expected f"},
      {"value that is not a number", ".yml",
       edited([](TrainedRecognizer& r) { r.trainingSet->Wopt.at<float>(1, 1) = std::nanf(""); }),
       "Wopt holds a value that is not a finite number"},
      {"matrix short of elements", ".yml", text(replaceFirst(base, "rows: 4", "rows: 5")),
       "setMean is 5 x 1 but holds 4 elements"},
      {"Wopt not a matrix", ".yml", text(replaceFirst(base, "Wopt: !!opencv-matrix", "Wopt: 5\nWas: !!opencv-matrix")),
       "Wopt is not a matrix"},
      {"machine out of its place", ".yml", text(replaceFirst(base, "pair: [ 0, 1 ]", "pair: [ 1, 0 ]")),
       "machines[0] is the machine of people [1, 0], expected [0, 1] in its position"},
      {"untrained machine marked trained", ".yml", text(replaceFirst(base, "trained: 0", "trained: 1")),
       "machines[1].svm is missing"},
      {"trained neither 1 nor 0", ".yml", text(replaceFirst(base, "trained: 1", "trained: 7")),
       "machines[0].trained is 7, expected 1 or 0"},
      {"machine of other classes", ".yml", text(replaceFirst(base, "data: [ -1, 1 ]", "data: [ 0, 1 ]")),
       "machines[0].svm does not tell class -1 from class +1"},
      {"support vector it does not have", ".yml", text(replaceFirst(base, "index: [ ", "index: [ 99, ")),
       "machines[0].svm refers to support vector 99 of"},
      {"no nearest-neighbour threshold", ".yml", text(withoutLine(base, "threshold:")),
       "nearestNeighbour.threshold is missing"},
      {"setting of another type", ".yml", text(replaceFirst(base, "lighting: none", "lighting: 5")),
       "settings.lighting is not text"},
      {"label with a broken escape", ".yml", text(replaceFirst(base, "person0", "person%0")),
       "labels[0] \"person%0\" has a % without two hexadecimal digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name becomes the file's name, so names must be unique within an ending and hold
    // no slash.
    std::string path = dir + "/" + c.name + c.ending;
    c.make(path);
    TrainedRecognizer kept = handMadeRecognizer();
    // These pointers are compared after the failed load: equal addresses show that none of the
    // three parts was replaced. What the parts hold is not compared.
    const ImageSet* set = kept.trainingSet.get();
    const SVMOneVsOneClassifier* svm = kept.svmClassifier.get();
    const NNClassifier* nn = kept.nnClassifier.get();
    kept.settings.lighting = "kept";
    std::string error = loadModel(path, kept);
    // The line must start with exactly this path, so the user learns which file is meant.
    EXPECT_EQ(error.rfind("Error: " + path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(kept.trainingSet.get(), set);
    EXPECT_EQ(kept.svmClassifier.get(), svm);
    EXPECT_EQ(kept.nnClassifier.get(), nn);
    EXPECT_EQ(kept.faceSize, cv::Size(2, 2));
    EXPECT_EQ(kept.settings.lighting, "kept");
  }
}

// Every number a model holds is finite and within its meaning, else the model
// is refused with the field and the machine named: a poisoned machine would
// otherwise load and name every face after one person.
TEST(ModelFile, PoisonedNumbersAreRefusedNamingTheFieldAndTheMachine) {
  std::string dir = makeScratchDir("ModelFile.Poisoned");
  TrainedRecognizer recognizer = handMadeRecognizer();
  recognizer.settings = {"none", "nearest", 0.5};
  // The first layout writes each machine as its own block under its pair, which gives
  // withValueAfter an anchor for each machine.
  ASSERT_EQ(writeModelFile(dir + "/base.yml", recognizer, 1), "");
  const std::string base = readAll(dir + "/base.yml");
  const std::string first = "pair: [ 0, 1 ]", third = "pair: [ 1, 0 ]";  // machines 0 and 2

  struct Case {
    const char* name;
    std::string text;
    const char* expected;  // part of the error line
  };
  // The counts follow from machine 0's training: all six rows became support vectors, so sv_total
  // is 6, an sv_count of 2 disagrees with it, and an sv_total of 7 is one more than the rows
  // stored. An alpha list of six, with its first number replaced by two, holds 7.
  const std::vector<Case> cases = {
      {"gamma NaN", withValueAfter(base, first, "gamma: ", ".nan"), "machines[0].svm.kernel.gamma is nan"},
      {"gamma infinite", withValueAfter(base, first, "gamma: ", ".inf"), "machines[0].svm.kernel.gamma is inf"},
      {"gamma 0", withValueAfter(base, first, "gamma: ", "0."), "machines[0].svm.kernel.gamma is 0, expected"},
      {"gamma below 0", withValueAfter(base, third, "gamma: ", "-2."), "machines[2].svm.kernel.gamma is -2"},
      {"C NaN", withValueAfter(base, third, "C: ", ".nan"), "machines[2].svm.C is nan"},
      {"C 0", withValueAfter(base, first, "C: ", "0."), "machines[0].svm.C is 0, expected a finite number above 0"},
      {"rho NaN", withValueAfter(base, first, "rho: ", ".nan"), "machines[0].svm.decision_functions[0].rho is nan"},
      {"rho infinite", withValueAfter(base, third, "rho: ", "-.inf"),
       "machines[2].svm.decision_functions[0].rho is -inf"},
      {"alpha NaN", withValueAfter(base, third, "alpha: [ ", ".nan"),
       "machines[2].svm.decision_functions[0].alpha holds a value that is not a finite number"},
      {"support vector infinite", withValueAfter(base, first, "support_vectors:\n            - [ ", ".inf"),
       "machines[0].svm.support_vectors holds a value that is not a finite number"},
      {"index list removed", withoutLine(base, "index: ["), "machines[0].svm.decision_functions[0].index is missing"},
      {"sv_count 2 of 6", withValueAfter(base, first, "sv_count: ", "2"),
       "machines[0].svm.decision_functions[0].sv_count is 2, expected sv_total 6"},
      {"sv_total beyond its rows", withValueAfter(base, first, "sv_total: ", "7"),
       "machines[0].svm.support_vectors holds 6 rows, but sv_total is 7"},
      {"alpha of another length", withValueAfter(base, first, "alpha: [ ", "1., 2."),
       "machines[0].svm.decision_functions[0].alpha holds 7 values, but sv_count is 6"},
      {"kernel of another type", withValueAfter(base, first, "type: ", "POLY"), "machines[0].svm.kernel.type is not RBF"},
      {"nearest-neighbour threshold NaN", withValueAfter(base, "nearestNeighbour:", "threshold: ", ".nan"),
       "nearestNeighbour.threshold is not a finite number"},
      {"nearest-neighbour threshold below 0", withValueAfter(base, "nearestNeighbour:", "threshold: ", "-1"),
       "nearestNeighbour.threshold is -1, expected a number of at least 0"},
      {"rejection threshold infinite", withValueAfter(base, "settings:", "rejectionThreshold: ", ".inf"),
       "settings.rejectionThreshold is not a finite number"},
      {"rejection threshold below 0", withValueAfter(base, "settings:", "rejectionThreshold: ", "-0.5"),
       "settings.rejectionThreshold is -0.5, expected a number of at least 0"},
      {"sample infinite", withValueAfter(base, "nearestNeighbour:", "data: [ ", ".inf"),
       "nearestNeighbour.samples holds a value that is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A replacement equal to the value already there would leave the file good and test nothing.
    ASSERT_NE(c.text, base);
    std::string path = dir + "/poisoned.yml";
    writeTextFile(path, c.text);
    TrainedRecognizer loaded;
    std::string error = loadModel(path, loaded);
    EXPECT_EQ(error.rfind("Error: " + path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // The recognizer started empty, so a classifier here would mean that parts of a refused model
    // were handed over.
    EXPECT_FALSE(loaded.svmClassifier) << error;
  }
}

// The version-2 layout keeps every check of the first: each number of each
// machine finite and within its meaning, its counts matching its lists, rows
// and indices in range, the untrained machines exactly those listed under
// failures; the error names the field and the machine.
TEST(ModelFile, VersionTwoColumnsAreCheckedMachineByMachine) {
  std::string dir = makeScratchDir("ModelFile.VersionTwo");
  ASSERT_EQ(saveModel(dir + "/base.yml", handMadeRecognizer()), "");  // machine 1 untrained
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Builds an edit that touches the one matrix whose path is `key` and passes the others through.
  // A mistyped key would change nothing; the file would then load, and the case would fail for
  // want of an error.
  auto at = [](const char* key, std::function<void(cv::Mat&)> change) -> MatrixEdit {
    return [key, change](const std::string& path, cv::Mat& matrix) {
      if (path == key) change(matrix);
    };
  };
  struct Case {
    const char* name;
    MatrixEdit edit;
    const char* expected;  // part of the error line
  };
  // Columns such as gamma and svCount have one entry a machine, so entry 2 is machine 2. The lists
  // of all machines are joined end to end: machine 0 has entries 0 to 5 and the untrained machine
  // 1 none, so entry 7 of supportRows is the second one of machine 2.
  const std::vector<Case> cases = {
      {"gamma NaN", at("machines.gamma", [&](cv::Mat& m) { m.at<double>(2) = nan; }),
       "machines.gamma of machine 2 is nan, expected a finite number above 0"},
      {"gamma 0", at("machines.gamma", [](cv::Mat& m) { m.at<double>(3) = 0; }), "machines.gamma of machine 3 is 0"},
      {"C infinite", at("machines.C", [&](cv::Mat& m) { m.at<double>(0) = inf; }), "machines.C of machine 0 is inf"},
      {"C below 0", at("machines.C", [](cv::Mat& m) { m.at<double>(4) = -1; }), "machines.C of machine 4 is -1"},
      {"rho NaN", at("machines.rho", [&](cv::Mat& m) { m.at<double>(5) = nan; }),
       "machines.rho of machine 5 is nan, expected a finite number"},
      {"alpha NaN", at("machines.alpha", [&](cv::Mat& m) { m.at<double>(0) = nan; }),
       "machines.alpha of machine 0 holds nan"},
      {"support vector infinite", at("supportVectors", [&](cv::Mat& m) { m.at<float>(0, 1) = inf; }),
       "supportVectors row 0, a support vector of machine 0, holds a value that is not a finite number"},
      {"support row out of range", at("machines.supportRows", [](cv::Mat& m) { m.at<int>(7) = 999; }),
       "machines.supportRows of machine 2 refers to row 999 of"},
      {"index out of range", at("machines.index", [](cv::Mat& m) { m.at<int>(0) = -1; }),
       "machines.index of machine 0 refers to support vector -1 of"},
      {"count beyond the lists", at("machines.svCount", [](cv::Mat& m) { m.at<int>(5) += 1; }),
       "machines.svCount of machine 5 is"},
      {"counts short of the lists", at("machines.svCount", [](cv::Mat& m) { m.at<int>(5) -= 1; }),
       "machines.index of machine 5 refers to support vector 5 of 5"},  // its last weight now past its count
      {"trained machine listed as failed", at("machines.svCount", [](cv::Mat& m) { m.at<int>(1) = 3; }),
       "machines.svCount of machine 1 is 3, but it is listed under failures"},
      {"gamma column short", at("machines.gamma", [](cv::Mat& m) { m = m.rowRange(0, 5).clone(); }),
       "machines.gamma is 5 x 1, expected 6 x 1"},
      {"support vectors of another width", at("supportVectors", [](cv::Mat& m) { m = m.colRange(0, 1).clone(); }),
       "supportVectors is"},
      {"alpha of integers", at("machines.alpha", [](cv::Mat& m) { m.convertTo(m, CV_32S); }),
       "machines.alpha holds elements of type \"i\", expected d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir + "/edited.yml";
    // Removes the previous case's file, so that a rewrite that wrote nothing cannot be judged by
    // an old one.
    fs::remove(path);
    rewriteModel(dir + "/base.yml", path, c.edit);
    TrainedRecognizer loaded;
    std::string error = loadModel(path, loaded);
    EXPECT_EQ(error.rfind("Error: " + path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_FALSE(loaded.svmClassifier) << error;
  }
  // The copy itself, unedited, loads: the refusals above come from the edits.
  rewriteModel(dir + "/base.yml", dir + "/copy.yml", [](const std::string&, cv::Mat&) {});
  TrainedRecognizer copy;
  EXPECT_EQ(loadModel(dir + "/copy.yml", copy), "");
  // copyNode writes the matrices and lists as plain text, so from here on the file can be edited
  // as text.
  const std::string text = readAll(dir + "/copy.yml");
  struct TextCase {
    const char* name;
    std::string text;
    const char* expected;
  } textCases[] = {
      {"no failures", withoutTopLevelKey(text, "failures"), "machines.svCount of machine 1 is 0, expected at least 1"},
      {"failure out of order", replaceFirst(text, "model: 1", "model: 9"), "failures[0].model is 9"},
      {"the same machine failed twice",
       replaceFirst(text, "failure: the parameter search found no model\n",
                    "failure: the parameter search found no model\n   -\n      model: 1\n      failure: again\n"),
       "failures[1].model is 1, expected a machine after 1"},
      {"no support vectors", withoutTopLevelKey(text, "supportVectors"), "supportVectors is missing"},
  };
  // A count of 0 is accepted only for a machine listed under failures, so dropping that list
  // exposes machine 1. The list must also rise strictly: a second entry for machine 1 fails
  // because it does not come after the first.
  for (const TextCase& c : textCases) {
    SCOPED_TRACE(c.name);
    writeTextFile(dir + "/edited.yml", c.text);
    TrainedRecognizer loaded;
    std::string error = loadModel(dir + "/edited.yml", loaded);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

// A model is written whole under a new name or not at all: never over a file or
// a link that is there, never into a missing or closed folder, never when it
// would not read back; a failed save leaves no file behind.
TEST(ModelFile, SaveWritesANewFileWholeOrNothing) {
  std::string dir = makeScratchDir("ModelFile.Save");
  TrainedRecognizer recognizer = handMadeRecognizer();
  ASSERT_EQ(saveModel(dir + "/model.yml", recognizer), "");
  // Just the model itself: a successful save leaves no temporary either.
  EXPECT_EQ(entries(dir), 1u);
  const std::string saved = readAll(dir + "/model.yml");
  // Both links lead to places where a save that followed them would show: it would overwrite
  // "outside" or create "nowhere".
  writeTextFile(dir + "/outside", "keep");
  fs::create_symlink(dir + "/outside", dir + "/link.yml");
  fs::create_symlink(dir + "/nowhere", dir + "/dangling.yml");
  fs::create_directory(dir + "/folder.yml");

  TrainedRecognizer inconsistent = handMadeRecognizer();
  // 40 x 40 means 1600 pixels, while setMean still holds 4 numbers, so the fault shows only when
  // the written file is read back.
  inconsistent.faceSize = cv::Size(40, 40);
  struct Case {
    const char* name;
    std::string path;
    // A reference, as a recognizer owns its parts through unique_ptr and cannot be copied; both
    // recognizers outlive the list of cases.
    const TrainedRecognizer& recognizer;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"existing model", dir + "/model.yml", recognizer, "exists already; give --force to replace it, or another name"},
      {"link", dir + "/link.yml", recognizer, "exists already; give --force to replace it, or another name"},
      {"dangling link", dir + "/dangling.yml", recognizer, "exists already; give --force to replace it, or another name"},
      {"a folder, which --force does not replace", dir + "/folder.yml", recognizer,
       "exists already; a model is saved only under a new name"},
      {"missing folder", dir + "/no-such-dir/model.yml", recognizer, "cannot save the model: No such file or directory"},
      {"sizes that disagree", dir + "/inconsistent.yml", inconsistent,
       "cannot save the model: the written file does not read back: setMean is 4 x 1, expected 1600 x 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = saveModel(c.path, c.recognizer);
    EXPECT_EQ(error.rfind("Error: " + c.path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  // The refusals must also leave their targets as they were: the model byte for byte, the linked
  // file unread and unwritten, the link still a link.
  EXPECT_EQ(readAll(dir + "/model.yml"), saved);
  EXPECT_EQ(readAll(dir + "/outside"), "keep");
  EXPECT_TRUE(fs::is_symlink(dir + "/link.yml"));
  EXPECT_FALSE(fs::exists(dir + "/nowhere"));
  EXPECT_EQ(saveModel(dir + "/folder.yml", recognizer, 1, true),
            "Error: " + dir + "/folder.yml: exists already; a model is saved only under a new name");
  EXPECT_EQ(entries(dir), 5u);  // model.yml, outside, the two links and the folder: no temporary left

  if (geteuid() != 0) {  // root writes into any folder
    std::string closed = dir + "/closed";
    fs::create_directory(closed);
    // Reading and entering stay allowed, because entries() has to list the folder; only creating
    // files in it is denied.
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    std::string error = saveModel(closed + "/model.yml", recognizer);
    EXPECT_EQ(error, "Error: " + closed + "/model.yml: cannot save the model: Permission denied");
    EXPECT_EQ(entries(closed), 0u);
  }
}

// A compressed file that unpacks far beyond what a model of its size can be,
// and a plain file far larger than the sizes it declares allow, are refused
// while they are read, before FileStorage parses (and makes room for) them.
TEST(ModelFile, BombsAndOversizedFilesAreRefusedBeforeTheyAreParsed) {
  std::string dir = makeScratchDir("ModelFile.Bombs");
  ASSERT_EQ(saveModel(dir + "/base.yml", handMadeRecognizer()), "");
  const std::string base = readAll(dir + "/base.yml");
  // The genuine opening lines stay, so the file passes as a model, and then setMean claims
  // 333000001 rows. At 4 bytes a float, a reader that believed it would ask for some 1.3 GB.
  const std::string head = base.substr(0, base.find("setMean:")) + "setMean: !!opencv-matrix\n   rows: 333000001\n"
                           "   cols: 1\n   dt: f\n   data: [ ";
  // 1 << 28 is 268435456 bytes; the repeated "0., " packs down to almost nothing.
  writeGzipOfRepeats(dir + "/bomb.yml.gz", head, "0., ", size_t(1) << 28);  // 256 MB in some 250 KB
  // 24 MB of spaces inside the list: valid as text, but far more than its declared sizes account
  // for.
  writeTextFile(dir + "/oversized.yml", head + std::string(24u << 20, ' ') + "0. ]\n");
  // 80 MB of spaces is more than the 64 MB tail named in the error line, so that tail holds only
  // spaces and the end of the list, and no sizes.
  writeTextFile(dir + "/large.yml", head + std::string(80u << 20, ' ') + "0. ]\n");  // more than is kept whole

  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"bomb.yml.gz", "unpacks to more than"},
      {"oversized.yml", "more than a model of its declared sizes can"},
      {"large.yml", "declares no nearestNeighbour.samples size (nor an embedding route's faceCount) in its last 64 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir + "/" + c.name;
    TrainedRecognizer loaded;
    const auto start = std::chrono::steady_clock::now();
    std::string error = loadModel(path, loaded);
    EXPECT_EQ(error.rfind("Error: " + path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_FALSE(loaded.svmClassifier);
    // Not a timing test: a parse of the whole text would take tens of seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

// The .gz ending compresses in any case, and such a file loads back.
TEST(ModelFile, CompressedEndingInAnyCase) {
  std::string dir = makeScratchDir("ModelFile.Case");
  for (const char* name : {"m.yml.GZ", "m.XML.Gz", "m.Json.gz", "m.YAML"}) {
    SCOPED_TRACE(name);
    std::string path = dir + "/" + name;
    ASSERT_EQ(saveModel(path, handMadeRecognizer()), "");
    // The first dot is at index 1, so a search from index 2 finds one only where there is a second
    // ending: "m.yml.GZ" has it at 5, "m.YAML" has none and must stay plain text.
    const bool packed = std::string(name).find('.', 2) != std::string::npos;
    EXPECT_EQ(readAll(path).rfind(std::string("\x1F\x8B", 2), 0) == 0, packed);
    TrainedRecognizer loaded;
    EXPECT_EQ(loadModel(path, loaded), "");
    EXPECT_EQ(loaded.svmClassifier->labels, handMadeRecognizer().svmClassifier->labels);
  }
}

// A save that runs out of room says why, in the system's words, and leaves
// nothing behind: on a full disc (a small tmpfs, where it can be mounted) and
// past the file size limit (in a child that ignores SIGXFSZ, so that write
// fails with EFBIG instead of ending the process).
TEST(ModelFile, SaveOutOfRoomSaysWhyAndLeavesNothing) {
  // 10000 pixels give 10000 numbers in setMean and 20000 in Wopt, well past both 64 KB limits
  // below.
  const TrainedRecognizer big = handMadeRecognizer(3, cv::Size(100, 100));  // some 600 KB of text
  std::string limited = makeScratchDir("ModelFile.FileSizeLimit");
  // The signal setting and the size limit hold for a whole process, so they are set in a child and
  // end with it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 64 * 1024 = 65536 bytes.
    rlimit limit{64 << 10, 64 << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error = saveModel(limited + "/model.yml", big);
    bool expected = error == "Error: " + limited + "/model.yml: cannot save the model: " + std::strerror(EFBIG);
    // A failed expectation in the child would not reach the parent's results, so the child prints
    // the error itself and reports through its exit code.
    if (!expected) std::fprintf(stderr, "%s\n", error.c_str());
    // _exit skips the exit handlers and the flushing of buffers copied from the parent, which
    // would otherwise print pending output twice.
    _exit(expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WIFEXITED comes first, as the exit code has a meaning only for a child that was not ended by a
  // signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(entries(limited), 0u);

  std::string full = makeScratchDir("ModelFile.FullDisc");
  // Without root the condition is already true and mount is not tried. The single quotes keep a
  // path with spaces as one argument of the shell.
  if (geteuid() != 0 || std::system(("mount -t tmpfs -o size=64k tmpfs '" + full + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs to fill here (needs root)";
  }
  std::string error = saveModel(full + "/model.yml.gz", big);
  // Both errors are collected and compared only after the umount, so that a failed check cannot
  // leave the file system mounted.
  error += "|" + saveModel(full + "/model.yml", big);
  // Must be counted before the umount: afterwards the path shows the folder underneath, which is
  // empty in any case.
  size_t left = entries(full);
  EXPECT_EQ(std::system(("umount '" + full + "'").c_str()), 0);
  EXPECT_EQ(error, "Error: " + full + "/model.yml.gz: cannot save the model: No space left on device|Error: " + full +
                       "/model.yml: cannot save the model: No space left on device");
  EXPECT_EQ(left, 0u);
}

// The model's bytes are on disk before the rename gives them the target's
// name: the temporary is synced, then renamed, in every format.
TEST(ModelFile, SaveSyncsTheTemporaryBeforeTheRename) {
  // The expected log lines are built from this path, so symbolic links in it are resolved first.
  std::string dir = fs::canonical(makeScratchDir("ModelFile.Sync")).string();
  for (const char* ending : {".yml", ".xml.gz"}) {
    SCOPED_TRACE(ending);
    // The log is shared and keeps the calls of the previous round until it is cleared.
    file_calls::log.clear();
    file_calls::logging = true;
    std::string error = saveModel(dir + "/model" + ending, handMadeRecognizer());
    // Switched off before the first assert, so that a test that stops early does not leave the
    // logging on.
    file_calls::logging = false;
    ASSERT_EQ(error, "");
    const std::vector<std::string>& log = file_calls::log;
    ASSERT_FALSE(log.empty());
    // The rename has to be the last logged call, and its source begins with a dot: the hidden
    // temporary beside the target.
    ASSERT_EQ(log.back().rfind("rename " + dir + "/.model", 0), 0u) << ::testing::PrintToString(log);
    std::string temporary = log.back().substr(std::string("rename ").size());
    // The search leaves out the last entry, the rename, so a hit proves that the sync of this very
    // file came earlier. The assert that the log is not empty makes end() - 1 valid.
    EXPECT_NE(std::find(log.begin(), log.end() - 1, "fsync " + temporary), log.end() - 1)
        << ::testing::PrintToString(log);
  }
}

// A save killed while it writes leaves nothing under the target name (only its
// hidden temporary), so no broken model is ever loaded from there.
TEST(ModelFile, KilledSaveLeavesNoModelUnderTheTargetName) {
  std::string dir = makeScratchDir("ModelFile.Killed");
  // 90000 pixels give 270000 numbers, so that writing takes long enough for the parent to notice
  // the growing temporary.
  TrainedRecognizer big = handMadeRecognizer(3, cv::Size(300, 300));  // some megabytes to write
  bool caught = false;
  // A child may finish before it is seen writing, so there are up to five attempts. Each has a
  // target of its own, since a finished save leaves its file behind.
  for (int attempt = 0; attempt < 5 && !caught; attempt++) {
    std::string target = dir + "/model" + std::to_string(attempt) + ".yml";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(saveModel(target, big).empty() ? 0 : 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // With WNOHANG waitpid returns 0 while the child still runs; once it has ended, the call
    // collects it and the loop stops.
    while (!caught && std::chrono::steady_clock::now() < deadline && waitpid(child, nullptr, WNOHANG) == 0) {
      for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        std::error_code ignored;
        if (entry.path().filename().string().rfind(".model" + std::to_string(attempt), 0) == 0 &&
            fs::file_size(entry.path(), ignored) > 0) {
          // SIGKILL cannot be caught or ignored, so none of the child's own clean-up runs, much as
          // when the power fails.
          kill(child, SIGKILL);
          caught = true;
          break;
        }
      }
    }
    if (caught) {
      // Waits until the killed child is really gone, so nothing can still appear under the target
      // name during the checks.
      waitpid(child, nullptr, 0);
      // symlink_status does not follow links, so even a dangling link under the target's name
      // would count as existing.
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      TrainedRecognizer loaded;
      EXPECT_EQ(loadModel(target, loaded), "Error: " + target + ": cannot open: No such file or directory");
      EXPECT_EQ(saveModel(target, handMadeRecognizer()), "");  // the orphaned temporary is in nobody's way
    }
  }
  // If every child had finished first, none of the checks above would have run and the test would
  // pass without proving anything.
  EXPECT_TRUE(caught) << "no save was caught while it wrote";
}
