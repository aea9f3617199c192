// What lorvex and lorvex-eval print today over the demo data the build
// generates, pinned byte for byte: every --features, --name-by, --reject and
// --format, on one worker and on four (the same bytes); the models each route
// saves and what they name when loaded, with --reject given over them; the
// lorvex-eval report of each route; and the usage errors of those options. A
// refactoring of the naming routes, the face detector or main.cpp is then
// checked step by step against the same bytes.
//
// The expected files are in tests/expected/characterization/: one file per run
// (the command, its exit status, its standard output and standard error), the
// saved models as they are, cpu-fingerprint.txt (the machine they were
// recorded on) and demo-data.txt (a digest of the inputs they were recorded
// from). Paths are written as <scratch>, <demo-data>, <build> and <source>,
// and the jsonl summary's "seconds" as <elapsed>; nothing else is masked
// (progress is off, so standard error holds no times).
//
// To rewrite the expected files deliberately, after a change of output that is
// meant, run every case at once and review the difference:
//
//   LORVEX_UPDATE_CHARACTERIZATION=1 ctest --test-dir build -R Characterization -j15
//   git diff tests/expected/characterization
//
// Only the value 1 rewrites. A rewriting case prints each file it changed and
// ends as skipped, never as passed, so a run with the variable left set is no
// check. Runs that must give the same bytes as the one recorded (four workers
// against one) are still compared while rewriting. Without the variable nothing
// is written: a missing expected file fails.
//
// Another machine: OpenCV picks SIMD code by the CPU, so floating point may
// differ there in the last digits. When this machine's fingerprint differs from
// the recorded one, every byte that is not part of a number is still compared
// exactly, integers too, and numbers with a fraction or an exponent within a
// relative 1e-6; the test output says so. A model's base64 matrices are then
// read back and compared within 1e-6 of each matrix's largest entry, the rest
// of its text as above; the runs that load it check how it names.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "testing/demo_clips.hpp"
#include "testing/run_program.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kExpectedDir = std::string(LORVEX_SOURCE_DIR) + "/tests/expected/characterization";
const std::string kEvalBin = std::string(LORVEX_BUILD_DIR) + "/lorvex-eval";
const std::string kDemoTestList = kDemoDir + "/testImages3.txt";
constexpr double kRelativeTolerance = 1e-6;

bool updating() {
  const char* value = std::getenv("LORVEX_UPDATE_CHARACTERIZATION");
  return value && std::string(value) == "1";
}

bool weightsInstalled() { return fs::exists(std::string(LORVEX_BUILD_DIR) + "/face_recognition_model.bin"); }

#define SKIP_EMBEDDING_WITHOUT_WEIGHTS(features)                                                  \
  if ((features) == "embedding" && !weightsInstalled())                                          \
  GTEST_SKIP() << "no embedding weights in the build tree (face_recognition_model.bin; bash "   \
                  "scripts/setup.sh fetches them): the embedding route's pins are not checked"

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Paths of this checkout and run, and the wall time: the only bytes that may
// differ between two runs of the same code. The scratch folder lies in the
// build tree and the demo data may, so they go first.
std::string masked(std::string text, const std::string& scratch) {
  replaceAll(text, scratch, "<scratch>");
  replaceAll(text, LORVEX_DEMO_DATA_DIR, "<demo-data>");
  replaceAll(text, LORVEX_BUILD_DIR, "<build>");
  replaceAll(text, LORVEX_SOURCE_DIR, "<source>");
  static const std::regex seconds("\"seconds\":[-+0-9.eE]+");
  return std::regex_replace(text, seconds, "\"seconds\":<elapsed>");
}

// ---- the machine ------------------------------------------------------------

// The CPU as /proc/cpuinfo names its first core: vendor, model name, and
// family, model and stepping (a virtual machine's model name may say little).
std::string cpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string fields[] = {"vendor_id", "model name", "cpu family", "model", "stepping"};
  std::string values[5];
  for (std::string line; std::getline(cpuinfo, line) && !line.empty();) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(key.find_last_not_of(" \t") + 1);
    const size_t value = line.find_first_not_of(" \t", colon + 1);
    for (int i = 0; i < 5; i++) {
      if (key == fields[i] && value != std::string::npos) values[i] = line.substr(value);
    }
  }
  if (values[1].empty()) return "unknown";
  return values[0] + " " + values[1] + " (family " + values[2] + ", model " + values[3] + ", stepping " + values[4] + ")";
}

// What decides which code OpenCV runs: its version, the CPU, the features it
// was compiled for (baseline and dispatched) and those this CPU has.
std::string cpuFingerprint() {
  std::string available;
  for (int feature = 0; feature < CV_HARDWARE_MAX_FEATURE; feature++) {
    const std::string name = cv::getHardwareFeatureName(feature);
    if (!name.empty() && cv::checkHardwareSupport(feature)) available += (available.empty() ? "" : " ") + name;
  }
  return "opencv: " + cv::getVersionString() + "\ncpu: " + cpuModel() + "\ncompiled for: " + cv::getCPUFeaturesLine() +
         "\navailable: " + available + "\n";
}

// FNV-1a over the demo data's files (names and bytes, list paths masked), so
// that a failure on a machine whose build drew or encoded them otherwise says so.
std::string demoDataDigest() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(LORVEX_DEMO_DATA_DIR)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::uint64_t hash = 1469598103934665603ull;
  for (const fs::path& file : files) {
    for (unsigned char c : fs::relative(file, LORVEX_DEMO_DATA_DIR).string() + '\0' + masked(readAll(file), "")) {
      hash = (hash ^ c) * 1099511628211ull;
    }
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("fnv1a64 of every file of <demo-data>: ") + hex + "\n";
}

struct Machine {
  std::string fingerprint, recordedFingerprint, digest, recordedDigest;
  bool same() const { return fingerprint == recordedFingerprint; }
};

const Machine& machine() {
  static const Machine m{cpuFingerprint(), readAll(kExpectedDir + "/cpu-fingerprint.txt"), demoDataDigest(),
                         readAll(kExpectedDir + "/demo-data.txt")};
  return m;
}

// ---- comparing --------------------------------------------------------------

bool wordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool digit(const std::string& s, size_t at) { return at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])); }

// The length of the number that starts at `at` (-12, 0.5, 100., 1.25e-07), 0
// when none does. Only a whole token counts: no digit of a word (s31, 40x40, a
// hex digest) and no part of a dotted version (4.6.0) is a number.
size_t numberAt(const std::string& s, size_t at) {
  if (at > 0 && (wordByte(s[at - 1]) || s[at - 1] == '.')) return 0;
  size_t i = at;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) i++;
  const size_t digits = i;
  while (digit(s, i)) i++;
  if (i == digits) return 0;
  if (i < s.size() && s[i] == '.') {
    i++;
    while (digit(s, i)) i++;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) j++;
    if (digit(s, j)) {
      while (digit(s, j)) j++;
      i = j;
    }
  }
  if (i < s.size() && (wordByte(s[i]) || (s[i] == '.' && digit(s, i + 1)))) return 0;
  return i - at;
}

bool integral(const std::string& number) { return number.find_first_of(".eE") == std::string::npos; }

bool closeEnough(double a, double b) {
  return a == b || std::abs(a - b) <= kRelativeTolerance * std::max(std::abs(a), std::abs(b));
}

std::string lineAround(const std::string& text, size_t at) {
  at = std::min(at, text.size());
  const size_t start = at == 0 ? 0 : text.rfind('\n', at - 1);
  const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
  const size_t end = text.find('\n', at);
  std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
  return line.size() > 400 ? line.substr(0, 400) + "..." : line;
}

std::string differenceAt(const std::string& expected, size_t e, const std::string& actual, size_t a) {
  const long line = std::count(expected.begin(), expected.begin() + static_cast<long>(std::min(e, expected.size())), '\n') + 1;
  return "line " + std::to_string(line) + "\n  expected: " + lineAround(expected, e) + "\n  actual:   " +
         lineAround(actual, a);
}

// "" when the texts are the same bytes; else where they first differ.
std::string exactDifference(const std::string& expected, const std::string& actual) {
  const auto [e, a] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  if (e == expected.end() && a == actual.end()) return "";
  return differenceAt(expected, static_cast<size_t>(e - expected.begin()), actual,
                      static_cast<size_t>(a - actual.begin()));
}

// "" when the texts differ at most in the last digits of numbers that have a
// fraction or an exponent; else where they first differ otherwise.
std::string tolerantDifference(const std::string& expected, const std::string& actual) {
  size_t e = 0, a = 0;
  while (e < expected.size() && a < actual.size()) {
    const size_t ne = numberAt(expected, e), na = numberAt(actual, a);
    if (ne > 0 && na > 0) {
      const std::string x = expected.substr(e, ne), y = actual.substr(a, na);
      if (x != y && (integral(x) || integral(y) || !closeEnough(std::strtod(x.c_str(), nullptr),
                                                                std::strtod(y.c_str(), nullptr)))) {
        return differenceAt(expected, e, actual, a);
      }
      e += ne;
      a += na;
    } else if (expected[e] == actual[a]) {
      e++;
      a++;
    } else {
      return differenceAt(expected, e, actual, a);
    }
  }
  return e == expected.size() && a == actual.size() ? "" : differenceAt(expected, e, actual, a);
}

// While rewriting, a run compared with the one just recorded ran here too.
bool exactHere() { return updating() || machine().same(); }

std::string textDifference(const std::string& expected, const std::string& actual) {
  return exactHere() ? exactDifference(expected, actual) : tolerantDifference(expected, actual);
}

// A model's text with the lines of each base64 block replaced by one marker:
// their bytes are floats, compared as numbers instead.
std::string withoutBinary(const std::string& yaml) {
  std::istringstream lines(yaml);
  std::string kept;
  size_t blockIndent = std::string::npos;
  for (std::string line; std::getline(lines, line);) {
    const size_t indent = line.find_first_not_of(' ');
    if (blockIndent != std::string::npos && indent != std::string::npos && indent > blockIndent) continue;
    blockIndent = std::string::npos;
    kept += line + "\n";
    if (line.size() >= 10 && line.compare(line.size() - 10, 10, "!!binary |") == 0) {
      blockIndent = indent;
      kept += "<binary>\n";
    }
  }
  return kept;
}

void collectMatrices(const cv::FileNode& node, const std::string& path, std::vector<std::pair<std::string, cv::Mat>>& into) {
  if (node.isMap() && !node["dt"].empty() && !node["data"].empty()) {
    cv::Mat m;
    node >> m;
    into.emplace_back(path, m);
  } else if (node.isMap() || node.isSeq()) {
    int index = 0;
    for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it, ++index) {
      const cv::FileNode child = *it;
      collectMatrices(child, path + "/" + (node.isMap() ? child.name() : std::to_string(index)), into);
    }
  }
}

// "" when every matrix of the two models has the same shape and type, integer
// entries equal and the others within 1e-6 of the matrix's largest entry (an
// entry near zero is a sum that cancelled: its own magnitude is no scale).
std::string matrixDifference(const std::string& expected, const std::string& actual) {
  std::vector<std::pair<std::string, cv::Mat>> want, got;
  cv::FileStorage wantFile(expected, cv::FileStorage::READ | cv::FileStorage::MEMORY);
  cv::FileStorage gotFile(actual, cv::FileStorage::READ | cv::FileStorage::MEMORY);
  collectMatrices(wantFile.root(), "", want);
  collectMatrices(gotFile.root(), "", got);
  if (want.size() != got.size()) return "the models hold a different number of matrices";
  for (size_t i = 0; i < want.size(); i++) {
    const auto& [name, w] = want[i];
    const cv::Mat& g = got[i].second;
    if (got[i].first != name || w.size() != g.size() || w.type() != g.type()) return "matrix " + name + " differs in shape";
    if (w.empty()) continue;
    if (w.depth() < CV_32F) {
      if (cv::norm(w, g, cv::NORM_INF) != 0) return "integer matrix " + name + " differs";
      continue;
    }
    const double scale = std::max(cv::norm(w, cv::NORM_INF), cv::norm(g, cv::NORM_INF));
    const double off = cv::norm(w, g, cv::NORM_INF);
    if (off > kRelativeTolerance * scale) {
      return "matrix " + name + " differs by " + std::to_string(off) + " (largest entry " + std::to_string(scale) + ")";
    }
  }
  return "";
}

// ---- the expected files -----------------------------------------------------

// One run: the command (paths masked), how it ended, what it printed.
struct Record {
  std::string command, ending, out, err;

  std::string text() const {
    return command + "\n" + ending + "\nstdout: " + std::to_string(out.size()) + " bytes\n" + out +
           "\nstderr: " + std::to_string(err.size()) + " bytes\n" + err + "\n";
  }
};

// Reads what text() wrote: each stream's length comes before its bytes, so
// any bytes, a last line without its newline too, read back as they were.
bool parseRecord(const std::string& text, Record& record) {
  size_t at = 0;
  auto line = [&](std::string& into) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    into = text.substr(at, end - at);
    at = end + 1;
    return true;
  };
  auto stream = [&](const std::string& name, std::string& into) {
    std::string header;
    if (!line(header) || header.rfind(name + ": ", 0) != 0) return false;
    const size_t bytes = std::strtoull(header.c_str() + name.size() + 2, nullptr, 10);
    if (header != name + ": " + std::to_string(bytes) + " bytes" || at + bytes + 1 > text.size()) return false;
    into = text.substr(at, bytes);
    at += bytes;
    return text[at++] == '\n';
  };
  return line(record.command) && line(record.ending) && stream("stdout", record.out) &&
         stream("stderr", record.err) && at == text.size();
}

void writeAtomically(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  const std::string temporary = path + ".new";
  writeTextFile(temporary, bytes);
  fs::rename(temporary, path);
}

// The expected files of one test: compares each run and model with its file,
// or, when rewriting, writes the file and reports it.
class Pins {
 public:
  explicit Pins(std::string scratch) : scratch_(std::move(scratch)) {}

  // `recorded`: this run is the one its file holds; false for one that must
  // give the same bytes (compared even while rewriting).
  void run(const std::string& file, const Record& actual, bool recorded = true) {
    if (updating() && recorded) return rewrite(file, actual.text());
    const std::string path = kExpectedDir + "/" + file;
    Record expected;
    if (!fs::exists(path)) {
      ADD_FAILURE() << "no expected file " << file << " (LORVEX_UPDATE_CHARACTERIZATION=1 records it)";
      return;
    }
    if (!parseRecord(readAll(path), expected)) {
      ADD_FAILURE() << file << " is not a run record (LORVEX_UPDATE_CHARACTERIZATION=1 rewrites it)";
      return;
    }
    std::string why;
    if (expected.command != actual.command) why += "\ncommand:\n  expected: " + expected.command + "\n  actual:   " + actual.command;
    if (expected.ending != actual.ending) why += "\nending: expected \"" + expected.ending + "\", got \"" + actual.ending + "\"";
    for (const auto& [name, want, got] : {std::tuple{"stdout", &expected.out, &actual.out},
                                          std::tuple{"stderr", &expected.err, &actual.err}}) {
      const std::string difference = textDifference(*want, *got);
      if (!difference.empty()) why += std::string("\n") + name + " differs at " + difference;
    }
    if (!why.empty()) fail(file, actual.text(), why);
  }

  void model(const std::string& file, const std::string& actual) {
    if (updating()) return rewrite(file, actual);
    const std::string path = kExpectedDir + "/" + file;
    if (!fs::exists(path)) {
      ADD_FAILURE() << "no expected model " << file << " (LORVEX_UPDATE_CHARACTERIZATION=1 records it)";
      return;
    }
    const std::string expected = readAll(path);
    std::string why;
    if (exactHere()) {
      why = exactDifference(expected, actual);
    } else {
      why = tolerantDifference(withoutBinary(expected), withoutBinary(actual));
      if (why.empty()) why = matrixDifference(expected, actual);
    }
    if (!why.empty()) fail(file, actual, "\nthe model differs at " + why);
  }

  const std::vector<std::string>& rewritten() const { return rewritten_; }

 private:
  void rewrite(const std::string& file, const std::string& bytes) {
    const std::string path = kExpectedDir + "/" + file;
    if (fs::exists(path) && readAll(path) == bytes) return;
    writeAtomically(path, bytes);
    rewritten_.push_back(file);
    std::cout << "[characterization] rewrote tests/expected/characterization/" << file << std::endl;
  }

  // Keeps what the run gave beside the scratch files, for a diff by hand.
  void fail(const std::string& file, const std::string& actual, const std::string& why) {
    const std::string kept = scratch_ + "/actual/" + file;
    fs::create_directories(fs::path(kept).parent_path());
    writeTextFile(kept, actual);
    std::string note;
    if (machine().digest != machine().recordedDigest) {
      note = "\n(the demo data differ from those the expected files were recorded from: " + machine().digest + ")";
    }
    ADD_FAILURE() << file << " no longer matches" << why << "\nwhat this run gave: " << kept
                  << "\n(diff it with tests/expected/characterization/" << file
                  << "; LORVEX_UPDATE_CHARACTERIZATION=1 rewrites the files if the change is meant)" << note;
  }

  std::string scratch_;
  std::vector<std::string> rewritten_;
};

// Each test has a fresh scratch folder and its pins; the tolerant comparison
// is announced, and a rewriting test ends as skipped.
class PinnedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '.');
    scratch = makeScratchDir(name);
    pins = std::make_unique<Pins>(scratch);
    if (updating()) {
      rewriteMachineFile("cpu-fingerprint.txt", machine().fingerprint);
      rewriteMachineFile("demo-data.txt", machine().digest);
    } else if (!machine().same()) {
      std::cout << "[characterization] numbers compared within a relative " << kRelativeTolerance
                << ", every other byte exactly: this machine's fingerprint differs from the one the expected files "
                   "were recorded on, and OpenCV's floating point may differ in the last digits there.\nrecorded:\n"
                << (machine().recordedFingerprint.empty() ? "(none)\n" : machine().recordedFingerprint) << "here:\n"
                << machine().fingerprint << std::flush;
    }
  }

  void TearDown() override {
    if (updating() && !HasFailure()) {
      GTEST_SKIP() << "LORVEX_UPDATE_CHARACTERIZATION=1: recorded from this run, " << pins->rewritten().size()
                   << " expected files changed; review git diff tests/expected/characterization";
    }
  }

  ProgramRun lorvex(const std::vector<std::string>& args) { return program(LORVEX_BIN, args); }
  ProgramRun eval(const std::vector<std::string>& args) { return program(kEvalBin, args); }

  // The record of a run, under the command as written (its program by name).
  Record record(const std::string& programName, const std::vector<std::string>& args, const ProgramRun& run,
                const std::string& note = "") const {
    std::string command = programName;
    for (const std::string& arg : args) command += " " + arg;
    return {masked(command + note, scratch),
            run.signal ? "signal: " + std::to_string(run.signal) : "exit status: " + std::to_string(run.status),
            masked(run.out, scratch), masked(run.err, scratch)};
  }

  std::string scratch;
  std::unique_ptr<Pins> pins;

 private:
  ProgramRun program(const std::string& bin, std::vector<std::string> args) {
    args.insert(args.begin(), bin);
    return runProgram(args, LORVEX_BUILD_DIR, {}, 600);
  }

  void rewriteMachineFile(const std::string& file, const std::string& text) {
    if (readAll(kExpectedDir + "/" + file) == text) return;
    writeAtomically(kExpectedDir + "/" + file, text);
    std::cout << "[characterization] rewrote tests/expected/characterization/" << file << std::endl;
  }
};

std::string gtestName(std::string name) {
  for (char& c : name) {
    if (!wordByte(c)) c = '_';
  }
  return name;
}

}  // namespace

// ---- every route, naming, rejection and format, on one worker and on four ----

struct MatrixCase {
  std::string features, nameBy, reject, format;
};

void PrintTo(const MatrixCase& c, std::ostream* os) {
  *os << "--features " << c.features << " --name-by " << c.nameBy << " --reject " << c.reject << " --format " << c.format;
}

std::vector<MatrixCase> everyMatrixCase() {
  std::vector<MatrixCase> cases;
  for (const char* features : {"pixels", "lbp-hog", "embedding"}) {
    for (const char* nameBy : {"face", "track"}) {
      for (const char* reject : {"off", "auto"}) {
        for (const char* format : {"text", "jsonl", "csv"}) cases.push_back({features, nameBy, reject, format});
      }
    }
  }
  return cases;
}

class LorvexMatrix : public PinnedTest, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(LorvexMatrix, OneWorkerAndFourPrintTheRecordedBytes) {
  const MatrixCase& c = GetParam();
  SKIP_EMBEDDING_WITHOUT_WEIGHTS(c.features);
  const std::vector<std::string> args = {"--training", kDemoTrainingList, "--video",   kDemoVideo, "--features",
                                         c.features,   "--name-by",        c.nameBy,    "--reject", c.reject,
                                         "--format",   c.format,           "--progress=false"};
  const std::string file = "matrix/" + c.features + "_by-" + c.nameBy + "_reject-" + c.reject + "." + c.format + ".txt";
  for (const std::string threads : {"1", "4"}) {
    std::vector<std::string> withThreads = args;
    withThreads.insert(withThreads.end(), {"--threads", threads});
    pins->run(file, record("lorvex", args, lorvex(withThreads), " --threads 1 (and 4, the same bytes)"), threads == "1");
  }
}

INSTANTIATE_TEST_SUITE_P(Characterization, LorvexMatrix, ::testing::ValuesIn(everyMatrixCase()),
                         [](const ::testing::TestParamInfo<MatrixCase>& info) {
                           const MatrixCase& c = info.param;
                           return gtestName(c.features + "_" + c.nameBy + "_" + c.reject + "_" + c.format);
                         });

// ---- saved models and the runs that load them -----------------------------

struct ModelCase {
  std::string features, reject, threshold;  // threshold: a --reject T that refuses some demo faces
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.features << " --reject " << c.reject; }

class LorvexModel : public PinnedTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(LorvexModel, TheSavedModelAndWhatItNamesAreTheRecordedBytes) {
  const ModelCase& c = GetParam();
  SKIP_EMBEDDING_WITHOUT_WEIGHTS(c.features);
  const std::string stem = "models/" + c.features + "_reject-" + c.reject;
  const std::string model = scratch + "/model.yml";
  const std::vector<std::string> save = {"--training", kDemoTrainingList, "--video", kDemoVideo, "--features", c.features,
                                         "--reject", c.reject, "--save-model", model, "--progress=false", "--threads", "1"};
  ProgramRun saved = lorvex(save);
  pins->run(stem + ".save.txt", record("lorvex", save, saved));
  ASSERT_TRUE(fs::exists(model)) << saved.err;
  pins->model(stem + ".yml", readAll(model));

  // The model's own rule, in each format and named by track; then --reject
  // over it: the other of off and auto (auto over a designed-route model saved
  // with off is an error), and a threshold.
  const std::string other = c.reject == "off" ? "auto" : "off";
  const struct {
    std::string name;
    std::vector<std::string> args;
  } loads[] = {
      {"text", {"--threads", "1"}},
      {"jsonl", {"--format", "jsonl", "--threads", "4"}},
      {"by-track.jsonl", {"--name-by", "track", "--format", "jsonl", "--threads", "4"}},
      {"reject-" + other + ".jsonl", {"--reject", other, "--format", "jsonl", "--threads", "4"}},
      {"reject-" + c.threshold + ".text", {"--reject", c.threshold, "--threads", "4"}},
  };
  for (const auto& load : loads) {
    std::vector<std::string> args = {"--model", model, "--video", kDemoVideo, "--progress=false"};
    args.insert(args.end(), load.args.begin(), load.args.end());
    pins->run(stem + ".load." + load.name + ".txt", record("lorvex", args, lorvex(args)));
  }
}

INSTANTIATE_TEST_SUITE_P(Characterization, LorvexModel,
                         ::testing::Values(ModelCase{"pixels", "off", "0.5"}, ModelCase{"pixels", "auto", "0.5"},
                                           ModelCase{"lbp-hog", "off", "0.9"}, ModelCase{"lbp-hog", "auto", "0.9"},
                                           ModelCase{"embedding", "off", "0.25"},
                                           ModelCase{"embedding", "auto", "0.25"}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           return gtestName(info.param.features + "_" + info.param.reject);
                         });

// ---- lorvex-eval's report of each route ------------------------------------

class LorvexEvalReport : public PinnedTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(LorvexEvalReport, OneWorkerAndFourPrintTheRecordedBytes) {
  const std::string& features = GetParam();
  SKIP_EMBEDDING_WITHOUT_WEIGHTS(features);
  // The demo people without emil, whose test faces are then strangers.
  const std::string withoutEmil = scratch + "/train-without-emil.txt";
  std::ifstream demoList(kDemoTrainingList);
  std::string kept;
  for (std::string line; std::getline(demoList, line);) {
    if (line.rfind("emil ", 0) != 0) kept += line + "\n";
  }
  writeTextFile(withoutEmil, kept);
  const struct {
    std::string name;
    std::vector<std::string> args;
  } reports[] = {
      {"demo_reject-off", {kDemoTrainingList, kDemoTestList}},
      {"demo_reject-auto", {kDemoTrainingList, kDemoTestList, "--reject", "auto"}},
      {"strangers_reject-auto", {withoutEmil, kDemoTestList, "--reject", "auto"}},
  };
  for (const auto& report : reports) {
    std::vector<std::string> args = report.args;
    args.insert(args.end(), {"--json", "--features", features});
    const std::string file = "eval/" + features + "_" + report.name + ".txt";
    for (const std::string threads : {"1", "4"}) {
      std::vector<std::string> withThreads = args;
      withThreads.insert(withThreads.end(), {"--threads", threads});
      pins->run(file, record("lorvex-eval", args, eval(withThreads), " --threads 1 (and 4, the same bytes)"),
                threads == "1");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Characterization, LorvexEvalReport, ::testing::Values("pixels", "lbp-hog", "embedding"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return gtestName(info.param); });

// ---- usage errors of the options above --------------------------------------

class CharacterizationUsage : public PinnedTest {};

TEST_F(CharacterizationUsage, ErrorsOfTheNamingOptionsAreTheRecordedBytes) {
  const struct {
    std::string name;
    std::vector<std::string> args;
  } cases[] = {
      {"features-unknown", {"--features", "sift"}},
      {"name-by-unknown", {"--name-by", "person"}},
      {"reject-unknown", {"--reject", "maybe"}},
      {"reject-negative", {"--reject", "-1"}},
      {"format-unknown", {"--format", "xml"}},
      {"threads-negative", {"--threads", "-1"}},
      {"model-with-features", {"--model", scratch + "/m.yml", "--features", "lbp-hog"}},
      {"model-with-training", {"--model", scratch + "/m.yml", "--training", kDemoTrainingList}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--video", kDemoVideo, "--progress=false"});
    pins->run("usage/" + c.name + ".txt", record("lorvex", args, lorvex(args)));
  }
}

// ---- the comparison itself ---------------------------------------------------

// The tolerant comparison only runs on another machine, so its rules are
// checked here: last digits of fractions pass, anything else fails.
TEST(CharacterizationComparison, OnlyTheLastDigitsOfFractionsMayDiffer) {
  const struct {
    std::string expected, actual;
    bool same;
  } cases[] = {
      {"\"score\":0.10870151325807076,", "\"score\":0.10870151325807081,", true},
      {"threshold: 1.2718989203152611e+00\n", "threshold: 1.2718989203152615e+00\n", true},
      {"timeMs\":83.33333333333333}", "timeMs\":83.333333333333343}", true},
      {"threshold: 100.\n", "threshold: 100.00000000001\n", true},
      {"\"score\":0.1087015,", "\"score\":0.1087017,", false},
      {"\"score\":0.5,", "\"score\":-0.5,", false},
      {"\"votes\":4,", "\"votes\":5,", false},
      {"\"frame\":7,", "\"frame\":7.0,", false},
      {"\"name\":\"ada\"", "\"name\":\"dora\"", false},
      {"Detected: ada\n", "Detected: ada\n\n", false},
      {"s31 0.5", "s32 0.5", false},
      {"weightsSha256: 3e10ab", "weightsSha256: 3e11ab", false},
      {"opencv 4.6.0", "opencv 4.6.1", false},
      {"\"score\":null", "\"score\":0.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tolerantDifference(c.expected, c.actual).empty(), c.same) << c.expected << " | " << c.actual;
  }
  // A model's base64 lines are left to the matrix comparison; the lines
  // around them stay.
  EXPECT_EQ(withoutBinary("m: !!opencv-matrix\n   dt: f\n   data: !!binary |\n      AAAA\n      BBBB\nnext: 1\n"),
            "m: !!opencv-matrix\n   dt: f\n   data: !!binary |\n<binary>\nnext: 1\n");
}

TEST(CharacterizationComparison, ARecordReadsBackAsWritten) {
  for (const Record& written : {Record{"lorvex --a", "exit status: 0", "0.5\nDetected: ada\n\n", ""},
                                Record{"lorvex --b", "exit status: 2", "", "Error: no newline at the end"},
                                Record{"lorvex --c", "signal: 6", "stdout: 3 bytes\n\n", "\n\n"}}) {
    Record read;
    ASSERT_TRUE(parseRecord(written.text(), read)) << written.text();
    EXPECT_EQ(std::tie(read.command, read.ending, read.out, read.err),
              std::tie(written.command, written.ending, written.out, written.err));
  }
  Record read;
  EXPECT_FALSE(parseRecord("lorvex\nexit status: 0\nstdout: 9 bytes\nshort\n", read));
}

TEST(CharacterizationComparison, ModelMatricesCompareWithinTheirScale) {
  auto yaml = [](const cv::Mat& m) {
    cv::FileStorage out(".yml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY | cv::FileStorage::BASE64);
    out << "m" << m;
    return out.releaseAndGetString();
  };
  const cv::Mat m = (cv::Mat_<float>(1, 3) << 2.0f, 1e-7f, -0.5f);
  EXPECT_EQ(matrixDifference(yaml(m), yaml(m + cv::Scalar(1e-6f))), "");  // below 1e-6 of the largest entry, 2
  EXPECT_NE(matrixDifference(yaml(m), yaml(m + cv::Scalar(1e-5f))), "");
  EXPECT_NE(matrixDifference(yaml(m), yaml(m.t())), "");
  const cv::Mat counts = (cv::Mat_<int>(1, 2) << 4, 5);
  EXPECT_NE(matrixDifference(yaml(counts), yaml(counts + cv::Scalar(1))), "");
  EXPECT_NE(withoutBinary(yaml(m)).find("<binary>"), std::string::npos);
}
