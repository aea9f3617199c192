/*
 * Reads and writes the designed part of a model file: the projection, one machine for each ordered
 * pair of people, and the nearest-neighbour samples. Reading fills a DesignedSection whose
 * version, faceSize and labels must be set beforehand, since the expected sizes come from them;
 * each step returns an error text or "", and the first error ends the reading.
 * installDesignedSection then moves the parts into a recognizer. Version 1 keeps each machine in
 * the form cv::ml::SVM writes itself. Version 2 keeps columns of numbers over one shared matrix of
 * support vectors, from which the machines are rebuilt in batches on threads.
 */
#include "recognizer/routes/designed/designed_section.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "common/printable_text.hpp"
#include "recognizer/core/image_set.hpp"
#include "recognizer/core/nn_classifier.hpp"
#include "recognizer/model_fields/storage_fields.hpp"

namespace {

// Checks the two matrices against the face size and the number of people. A 20 x 30 face and 5
// people need a setMean of 600 x 1 and a Wopt of 600 x 4.
std::string readProjection(const cv::FileNode& root, DesignedSection& parts) {
  std::string error = readMatrix(root["setMean"], "setMean", parts.setMean);
  if (error.empty()) error = readMatrix(root["Wopt"], "Wopt", parts.Wopt);
  if (!error.empty()) return error;
  // One factor is widened before the multiplication, so a huge face size from the file cannot
  // overflow int.
  const long long d = static_cast<long long>(parts.faceSize.width) * parts.faceSize.height;
  const long long f = static_cast<long long>(parts.labels.size()) - 1;
  std::string pixels = " (pixels of the " + sizeText(parts.faceSize.width, parts.faceSize.height) + " face";
  if (parts.setMean.rows != d || parts.setMean.cols != 1) {
    return "setMean is " + sizeText(parts.setMean.rows, parts.setMean.cols) + ", expected " + sizeText(d, 1) + pixels +
           ")";
  }
  if (parts.Wopt.rows != d || parts.Wopt.cols != f) {
    return "Wopt is " + sizeText(parts.Wopt.rows, parts.Wopt.cols) + ", expected " + sizeText(d, f) + pixels +
           ", people - 1)";
  }
  return "";
}

// A whole number at `node`, or -1 when there is none.
int wholeOr(const cv::FileNode& node, int otherwise = -1) { return node.isInt() ? static_cast<int>(node) : otherwise; }


// An RBF C-SVC whose gamma and C are finite and above 0 (cv::ml::SVM refuses
// some of these as it reads, and lets NaN through).
std::string checkMachineKind(const cv::FileNode& node, const std::string& name) {
  // The type is tested before the conversion, so a missing field or one of another kind ends in
  // this message.
  if (!node["svmType"].isString() || static_cast<std::string>(node["svmType"]) != "C_SVC") {
    return name + ".svmType is not C_SVC";
  }
  cv::FileNode kernel = node["kernel"];
  if (!kernel.isMap() || !kernel["type"].isString() || static_cast<std::string>(kernel["type"]) != "RBF") {
    return name + ".kernel.type is not RBF";
  }
  for (const auto& [field, value] : {std::make_pair(".kernel.gamma", kernel["gamma"]), std::make_pair(".C", node["C"])}) {
    // A whole number is accepted as well, since a value such as 1 may be stored without a
    // fraction.
    if (!value.isReal() && !value.isInt()) return name + field + " is not a number";
    const double number = static_cast<double>(value);
    if (!std::isfinite(number) || number <= 0) {
      return name + field + " is " + numberText(number) + ", expected a finite number above 0";
    }
  }
  return "";
}

// The lists of one machine against the counts that cv::ml::SVM trusts when it
// reads itself: it makes room for sv_total rows of var_count values and for
// sv_count weights and indices, and fills what the lists hold (a short or
// missing list leaves zeros, a decision function over support vector 0).
std::string checkMachineLists(const cv::FileNode& node, const std::string& name, int variables) {
  if (!node.isMap()) return name + " is missing";
  // The variables are the coordinates of a projected face, people - 1 of them. A missing var_count
  // is reported as "no variables".
  if (wholeOr(node["var_count"]) != variables) {
    return name + " has " + (node["var_count"].isInt() ? std::to_string(wholeOr(node["var_count"])) : "no") +
           " variables, expected " + std::to_string(variables) + " (people - 1)";
  }
  std::string error = checkMachineKind(node, name);
  if (!error.empty()) return error;
  cv::FileNode functions = node["decision_functions"];
  if (!functions.isSeq() || functions.size() != 1 || !functions[0].isMap()) {
    return name + " is not one decision function over its support vectors";
  }
  // A missing or fractional sv_total comes back as -1 and fails the same test as 0. Past this
  // point total is safe to convert to size_t.
  const int total = wholeOr(node["sv_total"]);
  if (total < 1) return name + ".sv_total is not a whole number of at least 1";
  cv::FileNode vectors = node["support_vectors"];
  if (!vectors.isSeq() || vectors.size() != static_cast<size_t>(total)) {
    return name + ".support_vectors holds " + std::to_string(vectors.isSeq() ? vectors.size() : 0) +
           " rows, but sv_total is " + std::to_string(total);
  }
  // Each row is measured on its own, because a right number of rows says nothing about their
  // widths.
  for (size_t r = 0; r < vectors.size(); r++) {
    if (!vectors[static_cast<int>(r)].isSeq() || vectors[static_cast<int>(r)].size() != static_cast<size_t>(variables)) {
      return name + ".support_vectors[" + std::to_string(r) + "] is not a row of " + std::to_string(variables) +
             " values";
    }
  }
  const std::string function = name + ".decision_functions[0]";
  const int count = wholeOr(functions[0]["sv_count"]);
  // With a single decision function, it has to use all the support vectors of the machine, so both
  // counts must agree.
  if (count != total) {
    return function + ".sv_count is " + (count < 0 ? std::string("not a whole number") : std::to_string(count)) +
           ", expected sv_total " + std::to_string(total);
  }
  cv::FileNode index = functions[0]["index"];
  // Runs before the lists are known to be complete: an index that is missing or no list skips the
  // loop and is reported below. With a total of 3, the indices 0, 1 and 2 pass.
  for (size_t i = 0; index.isSeq() && i < index.size(); i++) {
    int at = wholeOr(index[static_cast<int>(i)]);
    if (at < 0 || at >= total) {
      return name + " refers to support vector " + std::to_string(at) + " of " + std::to_string(total);
    }
  }
  for (const char* list : {"alpha", "index"}) {
    cv::FileNode values = functions[0][list];
    if (values.isNone()) return function + "." + list + " is missing";
    if (!values.isSeq() || values.size() != static_cast<size_t>(count)) {
      return function + "." + list + " holds " + std::to_string(values.isSeq() ? values.size() : 0) +
             " values, but sv_count is " + std::to_string(count);
    }
  }
  return "";
}

// What a machine read holds: a finite offset, weights and support vectors.
std::string checkMachineNumbers(const cv::ml::SVM& machine, const std::string& name, const cv::Mat& alpha,
                                double rho) {
  // Runs on the machine after it has read itself, since the checks on the file's lists look at
  // lengths and indices, not at the weights or vectors. cv::checkRange refuses both NaN and
  // infinity.
  const std::string function = name + ".decision_functions[0]";
  if (!std::isfinite(rho)) return function + ".rho is " + numberText(rho) + ", expected a finite number";
  if (!cv::checkRange(alpha)) return function + ".alpha holds a value that is not a finite number";
  if (!cv::checkRange(machine.getSupportVectors())) {
    return name + ".support_vectors holds a value that is not a finite number";
  }
  return "";
}

// The machine's own sizes are checked before it reads itself (cv::ml::SVM
// trusts them, and a decision function that names a support vector it does not
// have would make predict read outside its buffers), its numbers after.
std::string readTrainedMachine(const cv::FileNode& node, const std::string& name, int variables,
                               cv::Ptr<cv::ml::SVM>& machine) {
  std::string error = checkMachineLists(node, name, variables);
  if (!error.empty()) return error;
  cv::Mat classes, alpha, index;
  double rho = 0;
  // OpenCV reports malformed data by throwing; the catch turns that into an error text like those
  // of the other checks.
  try {
    node["class_labels"] >> classes;
    // Type and length come first, so that at<int> reads two real integers. The order -1, +1
    // matters too: it is the one writeMachineText produces.
    if (classes.type() != CV_32S || classes.total() != 2 || classes.at<int>(0) != -1 || classes.at<int>(1) != 1) {
      return name + " does not tell class -1 from class +1";
    }
    machine = cv::ml::SVM::create();
    machine->read(node);
    if (!machine->isTrained() || machine->getVarCount() != variables) return name + " is not a trained machine";
    rho = machine->getDecisionFunction(0, alpha, index);
  } catch (const cv::Exception& e) {
    return name + " cannot be read: " + e.err;
  }
  return checkMachineNumbers(*machine, name, alpha, rho);
}

// Reads the machine at position m of the version 1 list. On success exactly one machine is
// appended, trained or not, so that a machine's index in parts.machines stays its model number.
std::string readMachine(const cv::FileNode& node, int m, int n, DesignedSection& parts) {
  const std::string name = "machines[" + std::to_string(m) + "]";
  if (!node.isMap()) return name + " is not a map";
  ModelPair expected = modelPairAt(m, n);
  cv::FileNode pair = node["pair"];
  if (!pair.isSeq() || pair.size() != 2 || !pair[0].isInt() || !pair[1].isInt()) {
    return name + ".pair is not two class numbers";
  }
  // The vote tells machines apart by position, so a machine stored in another pair's place would
  // vote for the wrong people. The pair in the file must be the one that modelPairAt gives for m.
  if (static_cast<int>(pair[0]) != expected.positive || static_cast<int>(pair[1]) != expected.negative) {
    return name + " is the machine of people [" + std::to_string(static_cast<int>(pair[0])) + ", " +
           std::to_string(static_cast<int>(pair[1])) + "], expected [" + std::to_string(expected.positive) + ", " +
           std::to_string(expected.negative) + "] in its position";
  }
  int trained = -1;
  std::string error = readInt(node["trained"], name + ".trained", trained);
  if (!error.empty()) return error;
  if (trained == 1) {
    // The empty place is added first and filled by reference. If the read fails, the error is
    // returned and the section must not be installed.
    parts.machines.emplace_back();
    return readTrainedMachine(node["svm"], name + ".svm", n - 1, parts.machines.back());
  }
  if (trained != 0) return name + ".trained is " + std::to_string(trained) + ", expected 1 or 0";
  std::string reason;
  // The reason is optional here: without it the failure is recorded with an empty text.
  if (!node["failure"].isNone()) error = readText(node["failure"], name + ".failure", reason);
  // A placeholder holds the position, so the machines after it keep their numbers.
  parts.machines.push_back(untrainedSvm());
  parts.failures.push_back({m, expected, reason});
  return error;
}

std::string readMachines(const cv::FileNode& node, DesignedSection& parts) {
  if (node.isNone()) return "machines is missing";
  if (!node.isSeq()) return "machines is not a list";
  const int n = static_cast<int>(parts.labels.size());
  // Both orders of a pair have a machine of their own: 4 people need 4 * 3 = 12.
  const size_t expected = static_cast<size_t>(n) * static_cast<size_t>(n - 1);
  if (node.size() != expected) {
    return "machines: " + std::to_string(n) + " people need " + std::to_string(expected) + " machines, found " +
           std::to_string(node.size());
  }
  int m = 0;
  for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it, ++m) {
    std::string error = readMachine(*it, m, n, parts);
    if (!error.empty()) return error;
  }
  return "";
}

// ---- version 2: machines as columns over one matrix of support vectors ----

struct MachineColumns {
  // gamma, c, rho and svCount have one row a machine. supportRows, index and alpha have one row
  // for each support vector a machine uses, machine after machine, so a machine's entries start
  // where the counts before it add up to.
  cv::Mat supportVectors, gamma, c, rho, svCount, supportRows, index, alpha;
  // Worked out once a row, since many machines may share a row and each checks the rows it uses.
  std::vector<bool> finiteRows;  // of supportVectors
};

// Reads a matrix of element type dt and insists on one column of exactly `rows` entries, which is
// what lets the later checks index it by machine or entry number.
std::string readColumn(const cv::FileNode& node, const std::string& name, const std::string& dt, long long rows,
                       cv::Mat& column) {
  std::string error = readMatrixOf(node, name, dt, column, false);
  if (!error.empty()) return error;
  if (column.cols != 1 || column.rows != rows) {
    return name + " is " + sizeText(column.rows, column.cols) + ", expected " + sizeText(rows, 1);
  }
  return "";
}

// The machine text begins with a space, so the parts join up as "machines.gamma of machine 3 is 0,
// expected a finite number above 0".
std::string checkPositive(const char* field, const std::string& machine, double value) {
  if (std::isfinite(value) && value > 0) return "";
  return std::string(field) + machine + " is " + numberText(value) + ", expected a finite number above 0";
}

// The support vectors, weights and indices of one machine: entries [at, at + count).
std::string checkEntryLists(const MachineColumns& columns, const std::string& machine, long long at, int count) {
  for (long long j = at; j < at + count; j++) {
    const int entry = static_cast<int>(j);
    // The two numbers have different ranges: row points into the shared matrix, index into the
    // machine's own vectors. For a machine with 3 entries from 5 on, entries 5 to 7 may name any
    // shared row, but their index must be 0, 1 or 2.
    const int row = columns.supportRows.at<int>(entry), index = columns.index.at<int>(entry);
    if (row < 0 || row >= columns.supportVectors.rows) {
      return "machines.supportRows" + machine + " refers to row " + std::to_string(row) + " of " +
             std::to_string(columns.supportVectors.rows) + " support vectors";
    }
    // Safe to look up only after the range test on row above.
    if (!columns.finiteRows[static_cast<size_t>(row)]) {
      return "supportVectors row " + std::to_string(row) + ", a support vector" + machine +
             ", holds a value that is not a finite number";
    }
    if (index < 0 || index >= count) {
      return "machines.index" + machine + " refers to support vector " + std::to_string(index) + " of " +
             std::to_string(count);
    }
    if (!std::isfinite(columns.alpha.at<double>(entry))) {
      return "machines.alpha" + machine + " holds " + numberText(columns.alpha.at<double>(entry)) +
             ", expected a finite number";
    }
  }
  return "";
}

// Each entry of the columns against the machine it belongs to: counts that add
// up to the lists, rows and indices in range, gamma and C finite and above 0.
std::string checkMachineEntry(const MachineColumns& columns, int m, long long at, bool trained) {
  // `at` is the sum of the counts of the machines before m, so the machines must be checked in
  // order, from 0 on.
  const std::string machine = " of machine " + std::to_string(m);
  const int count = columns.svCount.at<int>(m);
  if (!trained) {
    // A failed machine owns no entries, so the next one starts at the same place.
    if (count == 0) return "";
    return "machines.svCount" + machine + " is " + std::to_string(count) + ", but it is listed under failures";
  }
  if (count < 1) {
    return "machines.svCount" + machine + " is " + std::to_string(count) +
           ", expected at least 1 (it is not listed under failures)";
  }
  // Must come before checkEntryLists, which reads these entries without a bound of its own. With
  // 10 entries and at = 8, a count of 3 would need 11 and is refused.
  if (at + count > columns.alpha.rows) {
    return "machines.svCount" + machine + " is " + std::to_string(count) + ", past the " +
           std::to_string(columns.alpha.rows) + " entries of alpha";
  }
  std::string error = checkPositive("machines.gamma", machine, columns.gamma.at<double>(m));
  if (error.empty()) error = checkPositive("machines.C", machine, columns.c.at<double>(m));
  if (error.empty() && !std::isfinite(columns.rho.at<double>(m))) {
    error = "machines.rho" + machine + " is " + numberText(columns.rho.at<double>(m)) + ", expected a finite number";
  }
  return error.empty() ? checkEntryLists(columns, machine, at, count) : error;
}

// Reads the columns and checks their shapes; what the entries say is left to checkMachineEntry.
// Each step runs only while there is no error, so the first one is the one reported.
std::string readMachineColumns(const cv::FileNode& root, int n, MachineColumns& columns) {
  const long long machines = static_cast<long long>(n) * (n - 1);
  std::string error = readMatrixOf(root["supportVectors"], "supportVectors", "f", columns.supportVectors, false);
  // A matrix without rows passes whatever its width, as when no machine could be trained.
  if (error.empty() && columns.supportVectors.rows > 0 && columns.supportVectors.cols != n - 1) {
    error = "supportVectors is " + sizeText(columns.supportVectors.rows, columns.supportVectors.cols) + ", expected " +
            sizeText(columns.supportVectors.rows, n - 1) + " (people - 1 columns)";
  }
  const cv::FileNode node = root["machines"];
  if (error.empty() && node.isNone()) error = "machines is missing";
  if (error.empty() && !node.isMap()) error = "machines is not a map";
  const std::pair<const char*, cv::Mat*> perMachine[] = {
      {"gamma", &columns.gamma}, {"C", &columns.c}, {"rho", &columns.rho}, {"svCount", &columns.svCount}};
  for (const auto& [key, column] : perMachine) {
    // The counts are read as integers and the other three columns as doubles, matching the at<int>
    // and at<double> of the later checks.
    if (error.empty()) error = readColumn(node[key], std::string("machines.") + key, column == &columns.svCount ? "i" : "d", machines, *column);
  }
  if (error.empty()) error = readMatrixOf(node["alpha"], "machines.alpha", "d", columns.alpha, false);
  // The length of alpha sets the length that supportRows and index must have, so one entry number
  // is valid in all three.
  const long long entries = columns.alpha.rows;
  if (error.empty()) error = readColumn(node["supportRows"], "machines.supportRows", "i", entries, columns.supportRows);
  if (error.empty()) error = readColumn(node["index"], "machines.index", "i", entries, columns.index);
  if (error.empty() && columns.alpha.cols != 1 && entries > 0) error = "machines.alpha is not one column";
  for (int r = 0; error.empty() && r < columns.supportVectors.rows; r++) {
    columns.finiteRows.push_back(cv::checkRange(columns.supportVectors.row(r)));
  }
  return error;
}

// The untrained machines, in model order, with why each failed.
std::string readFailures(const cv::FileNode& node, int n, DesignedSection& parts, std::vector<bool>& failed) {
  const int machines = n * (n - 1);
  // Sized before any return without an error, since the caller looks up each machine in it.
  failed.assign(static_cast<size_t>(machines), false);
  if (isEmptyList(node)) return "";
  if (!node.isSeq()) return "failures is not a list";
  int i = 0, previous = -1;
  for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it, ++i) {
    const std::string name = "failures[" + std::to_string(i) + "]";
    int model = -1;
    std::string reason;
    std::string error = (*it).isMap() ? readInt((*it)["model"], name + ".model", model) : name + " is not a map";
    // Model numbers must rise strictly, which rules out duplicates as well as numbers out of
    // range. With 3 people there are 6 machines: after model 2 the next may be 3, 4 or 5. Starting
    // from -1 admits model 0.
    if (error.empty() && (model <= previous || model >= machines)) {
      error = name + ".model is " + std::to_string(model) + ", expected a machine after " + std::to_string(previous) +
              " and before " + std::to_string(machines);
    }
    if (error.empty()) error = readText((*it)["failure"], name + ".failure", reason);
    if (!error.empty()) return error;
    failed[static_cast<size_t>(model)] = true;
    parts.failures.push_back({model, modelPairAt(model, n), reason});
    previous = model;
  }
  return "";
}

// The text of one trained machine as cv::ml::SVM writes itself (base64), from
// the columns; entries [at, at + count) are its own.
void writeMachineText(cv::FileStorage& out, const MachineColumns& columns, int m, int at, int count) {
  // The keys and their nesting are what cv::ml::SVM looks for when it reads itself, so they cannot
  // be renamed. The columns must have been checked before, as nothing is tested here.
  const int variables = columns.supportVectors.cols;
  cv::Mat classes = (cv::Mat_<int>(2, 1) << -1, 1);
  out << "{" << "format" << 3 << "svmType" << "C_SVC" << "kernel" << "{" << "type" << "RBF" << "gamma"
      << columns.gamma.at<double>(m) << "}" << "C" << columns.c.at<double>(m);
  out << "var_count" << variables << "class_count" << 2 << "class_labels" << classes << "sv_total" << count;
  out << "support_vectors" << "[";
  for (int j = at; j < at + count; j++) {
    out << "[:";
    // The shared row is copied out for each machine that uses it, because a cv::ml::SVM holds its
    // own support vectors. writeRaw is given the length in bytes.
    out.writeRaw("f", columns.supportVectors.ptr<uchar>(columns.supportRows.at<int>(j)), variables * sizeof(float));
    out << "]";
  }
  out << "]" << "decision_functions" << "[" << "{" << "sv_count" << count << "rho" << columns.rho.at<double>(m);
  out << "alpha" << "[:";
  // The machine's weights lie one after another in the column, so a single call from entry `at`
  // covers all `count` of them; the indices below work the same way.
  out.writeRaw("d", columns.alpha.ptr<uchar>(at), count * sizeof(double));
  out << "]" << "index" << "[:";
  out.writeRaw("i", columns.index.ptr<uchar>(at), count * sizeof(int));
  out << "]" << "}" << "]" << "}";
}

// cv::ml::SVM is built only by reading itself: the machines of [first, last)
// are written in its own form into memory and read back, a batch at a time so
// that the text of all of them is never held at once.
std::string buildMachines(const MachineColumns& columns, int first, int last, const std::vector<long long>& starts,
                          int variables, DesignedSection& parts) {
  std::vector<int> trained;
  // Base64 carries the bytes of the floats and doubles, so the numbers come back exactly, without
  // rounding through decimal text.
  cv::FileStorage out(".yml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY | cv::FileStorage::BASE64);
  out << "machines" << "[";
  for (int m = first; m < last; m++) {
    const int count = columns.svCount.at<int>(m);
    // Machines without entries are not written, so the list in memory can be shorter than the
    // batch; `trained` remembers which machine each item belongs to.
    if (count == 0) continue;
    writeMachineText(out, columns, m, static_cast<int>(starts[static_cast<size_t>(m)]), count);
    trained.push_back(m);
  }
  out << "]";
  cv::FileStorage in(out.releaseAndGetString(), cv::FileStorage::READ | cv::FileStorage::MEMORY);
  cv::FileNodeIterator it = in["machines"].begin();
  size_t next = 0;
  for (int m = first; m < last; m++) {
    // Walks the batch and the written list together. If machine 1 of 0 to 3 failed, trained is 0,
    // 2, 3, and the iterator moves on at those three while machine 1 gets an untrained
    // placeholder.
    if (next < trained.size() && trained[next] == m) {
      // The columns are checked already; the machine reads the text made from them.
      cv::Ptr<cv::ml::SVM> machine = cv::ml::SVM::create();
      machine->read(*it);
      if (!machine->isTrained() || machine->getVarCount() != variables) {
        return "machines: machine " + std::to_string(m) + " cannot be built from its columns";
      }
      parts.machines[static_cast<size_t>(m)] = machine;
      ++it, ++next;
    } else {
      parts.machines[static_cast<size_t>(m)] = untrainedSvm();
    }
  }
  return "";
}

// The machines built a batch at a time on `workers` threads (0: one per core),
// each batch into its own places; the first failed batch in model order names
// the error, so any number of workers gives the same answer.
std::string buildAllMachines(const MachineColumns& columns, const std::vector<long long>& starts, int variables,
                             int workers, DesignedSection& parts) {
  constexpr int kBatch = 256;
  const int machines = static_cast<int>(parts.machines.size());
  // Rounds up, so a last short batch counts: 600 machines give (600 + 255) / 256 = 3 batches, the
  // last holding machines 512 to 599.
  const int batches = (machines + kBatch - 1) / kBatch;
  // hardware_concurrency may answer 0 when the number of cores is unknown, hence at least 1.
  if (workers <= 0) workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // More threads than batches would find nothing to do. With no batches this gives 0: no thread is
  // started, and the work() of this thread ends at once.
  workers = std::min(workers, batches);
  // Each batch writes to its own error and its own machines, so the threads need no lock.
  // parts.machines must have its full size beforehand, because growing it here would move places
  // that other threads write to.
  std::vector<std::string> errors(static_cast<size_t>(batches));
  std::atomic<int> next{0};
  auto work = [&] {
    // The atomic increment hands each batch number to exactly one thread, and a thread that
    // finishes early simply takes the next.
    for (int batch = next++; batch < batches; batch = next++) {
      const int first = batch * kBatch;
      // An exception that left a thread's function would end the program, so both kinds are turned
      // into the batch's error text here.
      try {
        errors[static_cast<size_t>(batch)] =
            buildMachines(columns, first, std::min(machines, first + kBatch), starts, variables, parts);
      } catch (const cv::Exception& e) {
        errors[static_cast<size_t>(batch)] = "machines cannot be built: " + e.err;
      } catch (const std::exception& e) {
        errors[static_cast<size_t>(batch)] = std::string("machines cannot be built: ") + e.what();
      }
    }
  };
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread does a share of the work itself.
  for (int w = 1; w < workers; w++) threads.emplace_back(work);
  work();
  // The errors may be read only after all threads have ended.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& error : errors) {
    if (!error.empty()) return error;
  }
  return "";
}

// Checks all columns before building any machine, so the threads work on data whose counts, rows
// and indices are known to fit.
std::string readMachinesVersion2(const cv::FileNode& root, int workers, DesignedSection& parts) {
  const int n = static_cast<int>(parts.labels.size());
  const int machines = n * (n - 1);
  MachineColumns columns;
  std::vector<bool> failed;
  std::string error = readMachineColumns(root, n, columns);
  if (error.empty()) error = readFailures(root["failures"], n, parts, failed);
  if (!error.empty()) return error;
  // The first entry of each machine, as running sums of the counts: counts of 3, 0 and 2 give
  // starts of 0, 3 and 3, and a total of 5.
  std::vector<long long> starts(static_cast<size_t>(machines), 0);
  long long at = 0;
  for (int m = 0; m < machines; m++) {
    // The count is added to `at` only after this check, so a negative one cannot move the start
    // backwards.
    error = checkMachineEntry(columns, m, at, !failed[static_cast<size_t>(m)]);
    if (!error.empty()) return error;
    starts[static_cast<size_t>(m)] = at;
    at += columns.svCount.at<int>(m);
  }
  // checkMachineEntry refuses counts that run past the lists; this also refuses entries left over
  // that belong to no machine.
  if (at != columns.alpha.rows) {
    return "machines.svCount adds up to " + std::to_string(at) + ", but alpha holds " + std::to_string(columns.alpha.rows);
  }
  // Rows in use were already checked, with the machine named in the message. This finds a bad row
  // that no machine refers to.
  for (size_t r = 0; r < columns.finiteRows.size(); r++) {
    if (!columns.finiteRows[r]) return "supportVectors row " + std::to_string(r) + " holds a value that is not a finite number";
  }
  // Gives each machine its place before the threads start, which then only assign to existing
  // elements.
  parts.machines.resize(static_cast<size_t>(machines));
  return buildAllMachines(columns, starts, n - 1, workers, parts);
}

std::string readNearestNeighbour(const cv::FileNode& node, DesignedSection& parts) {
  if (node.isNone()) return "nearestNeighbour is missing";
  if (!node.isMap()) return "nearestNeighbour is not a map";
  cv::Mat samples;
  std::string error = readNumber(node["threshold"], "nearestNeighbour.threshold", parts.threshold);
  // A threshold of 0 is allowed, a negative one is not.
  if (error.empty() && parts.threshold < 0) {
    error = "nearestNeighbour.threshold is " + numberText(parts.threshold) + ", expected a number of at least 0";
  }
  if (error.empty()) error = readTexts(node["labels"], "nearestNeighbour.labels", parts.nnLabels);
  if (error.empty()) error = readMatrix(node["samples"], "nearestNeighbour.samples", samples);
  if (!error.empty()) return error;
  const int f = static_cast<int>(parts.labels.size()) - 1;
  // Tested before the width, so that an empty matrix is reported as empty and not as having the
  // wrong columns.
  if (samples.rows == 0) return "nearestNeighbour.samples is empty";
  if (samples.cols != f) {
    return "nearestNeighbour.samples is " + sizeText(samples.rows, samples.cols) + ", expected " +
           sizeText(samples.rows, f) + " (people - 1 columns)";
  }
  // Sample m belongs to label m, so the loop below relies on both having the same length.
  if (static_cast<size_t>(samples.rows) != parts.nnLabels.size()) {
    return "nearestNeighbour has " + std::to_string(samples.rows) + " samples but " +
           std::to_string(parts.nnLabels.size()) + " labels";
  }
  std::set<std::string> people(parts.labels.begin(), parts.labels.end());
  for (size_t m = 0; m < parts.nnLabels.size(); m++) {
    if (!people.count(parts.nnLabels[m])) {
      return "nearestNeighbour.labels[" + std::to_string(m) + "] \"" + printableText(parts.nnLabels[m]) +
             "\" is none of the people";
    }
    // The file holds a projected face as a row, the classifier takes it as an f x 1 column.
    // Transposing also makes a matrix of its own, so no sample refers to the large one.
    parts.nnSamples.push_back(cv::Mat(samples.row(static_cast<int>(m)).t()));
  }
  return "";
}

}  // namespace

// Any version other than 1 is read as version 2, and `workers` matters only there. After an error
// `parts` may be half filled and must not be installed.
std::string readDesignedSection(const cv::FileNode& root, int workers, DesignedSection& parts) {
  std::string error = readProjection(root, parts);
  if (error.empty()) error = parts.version == 1 ? readMachines(root["machines"], parts) : readMachinesVersion2(root, workers, parts);
  if (error.empty()) error = readNearestNeighbour(root["nearestNeighbour"], parts);
  return error;
}

// Takes the section by value so that its lists can be moved out rather than copied. The training
// set is made first because both classifiers are given a plain pointer to it, which does not keep
// it alive: whoever holds a classifier should hold the training set too.
void installDesignedSection(DesignedSection parts, TrainedRecognizer& recognizer) {
  const int n = static_cast<int>(parts.labels.size());
  const int nSamples = static_cast<int>(parts.nnSamples.size());
  recognizer.trainingSet = std::make_shared<ImageSet>("training", parts.setMean, parts.Wopt, n, nSamples);
  recognizer.svmClassifier = std::make_shared<SVMOneVsOneClassifier>(
      recognizer.trainingSet.get(), std::move(parts.labels), std::move(parts.machines), std::move(parts.failures));
  recognizer.nnClassifier = std::make_shared<NNClassifier>(recognizer.trainingSet.get(), parts.threshold,
                                                           std::move(parts.nnLabels), std::move(parts.nnSamples));
  recognizer.faceSize = parts.faceSize;
}

namespace {

// Gives "" for a model that is not listed, which writeMachinesVersion1 also passes along for
// trained machines, where it goes unused.
std::string failureOfModel(const std::vector<PairFailure>& failures, int m) {
  for (const PairFailure& failure : failures) {
    if (failure.model == m) return failure.reason;
  }
  return "";
}

// The counterpart of readMachine: the pair is written for trained and untrained machines alike, so
// the reader can check the position of either.
void writeMachine(cv::FileStorage& fs, const cv::ml::SVM& machine, ModelPair pair, const std::string& failure) {
  fs << "{" << "pair" << "[:" << pair.positive << pair.negative << "]";
  if (machine.isTrained()) {
    fs << "trained" << 1 << "svm" << "{";
    // The machine writes its own fields into the map opened just above, which is why the braces
    // are written here.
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
  // Undoes the transposition of readNearestNeighbour. Without samples the matrix stays empty,
  // which that reader refuses.
  cv::Mat rows;
  for (const cv::Mat& sample : samples) rows.push_back(cv::Mat(sample.t()));
  return rows;
}

// Version 2: each machine's support vectors as rows of one matrix that holds
// every distinct one once (the machines of a trained model share the projected
// training faces), and the machines' numbers as columns, one entry a machine.
struct WrittenColumns {
  // The same layout as MachineColumns, as filled from trained machines.
  cv::Mat gamma, c, rho, svCount, supportRows, index, alpha, supportVectors;
};

// Turns the machines into columns in model order. The reader finds a machine's entries by adding
// up the counts before it, so all the lists must grow in this one order.
WrittenColumns machineColumns(const SVMOneVsOneClassifier& svm, int variables) {
  WrittenColumns columns;
  // Two vectors count as the same only if their bytes are equal, so sharing a row never changes a
  // value.
  std::map<std::string, int> rowOf;  // a support vector's bytes -> its row
  std::vector<int> supportRows, indices;
  std::vector<double> gamma, c, rho, alphas;
  std::vector<int> counts;
  // Fixes width and type from the start, so the matrix keeps its columns even when no machine adds
  // a row.
  columns.supportVectors.create(0, variables, CV_32F);
  for (const cv::Ptr<cv::ml::SVM>& machine : svm.svmModels) {
    if (!machine->isTrained()) {
      // A failed machine still takes a row in the four columns that go by machine number, with a
      // count of 0, which readFailures and checkMachineEntry expect of it.
      gamma.push_back(0), c.push_back(0), rho.push_back(0), counts.push_back(0);
      continue;
    }
    cv::Mat vectors = machine->getSupportVectors(), alpha, index;
    rho.push_back(machine->getDecisionFunction(0, alpha, index));
    gamma.push_back(machine->getGamma()), c.push_back(machine->getC()), counts.push_back(vectors.rows);
    for (int r = 0; r < vectors.rows; r++) {
      // The length is given because the bytes of floats may include zeros, which would end a plain
      // C string.
      std::string bytes(vectors.ptr<char>(r), vectors.cols * sizeof(float));
      // Offers the next free row and keeps the earlier one if the vector is known. A vector first
      // stored as row 0 and met again in a second machine gives 0 again, and nothing is appended.
      auto found = rowOf.emplace(bytes, columns.supportVectors.rows);
      if (found.second) columns.supportVectors.push_back(vectors.row(r));
      supportRows.push_back(found.first->second);
    }
    // The reader uses one length for alpha, index and supportRows, so a machine has to bring as
    // many weights as support vectors.
    for (size_t j = 0; j < alpha.total(); j++) {
      alphas.push_back(alpha.at<double>(static_cast<int>(j)));
      indices.push_back(index.at<int>(static_cast<int>(j)));
    }
  }
  // `true` makes each matrix copy its data. Without it they would point into the local vectors,
  // which are gone once the function returns.
  columns.gamma = cv::Mat(gamma, true), columns.c = cv::Mat(c, true), columns.rho = cv::Mat(rho, true);
  columns.svCount = cv::Mat(counts, true), columns.supportRows = cv::Mat(supportRows, true);
  columns.index = cv::Mat(indices, true), columns.alpha = cv::Mat(alphas, true);
  return columns;
}

// The keys must stay those that readMachineColumns and readFailures look up.
void writeMachinesVersion2(cv::FileStorage& fs, const SVMOneVsOneClassifier& svm, int variables) {
  WrittenColumns columns = machineColumns(svm, variables);
  fs << "supportVectors" << columns.supportVectors;
  fs << "machines" << "{" << "gamma" << columns.gamma << "C" << columns.c << "rho" << columns.rho;
  fs << "svCount" << columns.svCount << "supportRows" << columns.supportRows << "index" << columns.index;
  fs << "alpha" << columns.alpha << "}";
  fs << "failures" << "[";
  // The reader insists on rising model numbers, so svm.failures has to be in model order already;
  // it is not sorted here.
  for (const PairFailure& failure : svm.failures) {
    fs << "{" << "model" << failure.model;
    writeText(fs, "failure", failure.reason);
    fs << "}";
  }
  fs << "]";
}

// Writes the machines in model order, since readMachine checks each one against the pair that
// belongs to its position.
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

// The projection, the machines and the neighbours of the designed route.
void writeDesigned(cv::FileStorage& fs, const TrainedRecognizer& recognizer, int version) {
  // The training set and both classifiers must be present, as they are used without a test.
  const ImageSet& set = *recognizer.trainingSet;
  const SVMOneVsOneClassifier& svm = *recognizer.svmClassifier;
  const NNClassifier& nn = *recognizer.nnClassifier;
  cv::write(fs, "setMean", set.setMean);
  cv::write(fs, "Wopt", set.Wopt);
  // The same split as in readDesignedSection: 1 is the old form and any other number is version 2,
  // so both sides must be given the same version.
  if (version == 1) writeMachinesVersion1(fs, svm);
  else writeMachinesVersion2(fs, svm, set.Wopt.cols);
  fs << "nearestNeighbour" << "{" << "threshold" << nn.threshold;
  writeTexts(fs, "labels", nn.labels);
  fs << "samples" << sampleRows(nn.samples) << "}";
}

}  // namespace

void writeDesignedSection(cv::FileStorage& fs, const TrainedRecognizer& recognizer, int version) {
  writeDesigned(fs, recognizer, version);
}
