// Reading the published weights: the manifest's tensors in order, uint8 ones
// dequantised, float32 ones as stored, and the files' faults named.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "recognizer/embedding/embedding_weights.hpp"
#include "testing/embedding_weights_here.hpp"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own to hold a manifest and a weights file, written under
// the names the reader looks for. The folder is removed afterwards, so a test that makes it the
// working directory has to leave it before it ends.
class EmbeddingWeightsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side out of each other's folder; tests
    // within one process run in turn and can reuse the name.
    dir_ = fs::temp_directory_path() / ("embedding_weights_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces both files, so one test can call it repeatedly with different contents. The streams
  // are temporaries that close at the end of their statements, which puts the bytes on disk before
  // the paths are returned.
  EmbeddingFiles write(const std::string& manifest, const std::vector<char>& bytes) {
    std::ofstream(dir_ / kEmbeddingManifestFile) << manifest;
    std::ofstream(dir_ / kEmbeddingWeightsFile, std::ios::binary).write(bytes.data(), bytes.size());
    return {(dir_ / kEmbeddingManifestFile).string(), (dir_ / kEmbeddingWeightsFile).string()};
  }

  fs::path dir_;
};

// A quantised [2] tensor then a float32 [1, 2] one.
const std::string kTwoTensors = R"([{"paths": ["face_recognition_model.bin"], "weights": [
  {"name": "q", "shape": [2], "dtype": "float32", "quantization": {"dtype": "uint8", "scale": 0.5, "min": -1.0}},
  {"name": "f", "shape": [1, 2], "dtype": "float32"}]}])";

// Ten bytes without padding, in the manifest's order: two uint8 values for q, then two floats of
// four bytes each for f. The floats start at offset 2, which is not aligned for a float, so they
// are copied in with memcpy.
std::vector<char> twoTensorBytes() {
  std::vector<char> bytes = {0, static_cast<char>(200)};
  const float floats[] = {1.25f, -3.5f};
  bytes.resize(2 + sizeof floats);
  std::memcpy(bytes.data() + 2, floats, sizeof floats);
  return bytes;
}

}  // namespace

TEST_F(EmbeddingWeightsFiles, DequantisesUint8AndKeepsFloat32) {
  EmbeddingWeights weights = readEmbeddingWeights(write(kTwoTensors, twoTensorBytes()));
  ASSERT_EQ(weights.size(), 2u);
  EXPECT_EQ(weights["q"].shape, std::vector<int>{2});
  // Stored 0 gives 0 * 0.5 - 1 = -1 and stored 200 gives 200 * 0.5 - 1 = 99. The 200 also shows
  // that bytes are read as unsigned: as a signed char it would be -56 and give -29.
  EXPECT_EQ(weights["q"].values, (std::vector<float>{-1.0f, 99.0f}));  // q * scale + min
  EXPECT_EQ(weights["f"].shape, (std::vector<int>{1, 2}));
  EXPECT_EQ(weights["f"].values, (std::vector<float>{1.25f, -3.5f}));
}

// Each message must hold both the name of the faulty file and the reason. One byte less leaves 7
// of the 8 bytes f needs after q has taken its 2; one byte more makes 11 where the manifest
// accounts for 10. A negative or zero dimension is reported against the weights file, while broken
// JSON or a missing shape is reported against the manifest.
TEST_F(EmbeddingWeightsFiles, NamesTheFileAtFault) {
  std::vector<char> bytes = twoTensorBytes();
  std::vector<char> longer = bytes;
  longer.push_back(0);
  struct Case { std::string manifest; std::vector<char> bytes; std::string file, says; };
  const std::vector<Case> cases = {
      {kTwoTensors, std::vector<char>(bytes.begin(), bytes.end() - 1), kEmbeddingWeightsFile, "too short for tensor f"},
      {kTwoTensors, longer, kEmbeddingWeightsFile, "the manifest names 10"},
      {R"([{"weights": [{"name": "q", "shape": [-1], "dtype": "float32"}]}])", bytes, kEmbeddingWeightsFile,
       "tensor q has an impossible shape"},
      {R"([{"weights": [{"name": "q", "shape": [2, 0], "dtype": "float32"}]}])", bytes,
       kEmbeddingWeightsFile, "tensor q has an impossible shape"},
      {"{not json", bytes, kEmbeddingManifestFile, "not a weights manifest"},
      {R"([{"weights": [{"name": "q", "dtype": "float32"}]}])", bytes, kEmbeddingManifestFile, "shape"},
  };
  for (const Case& c : cases) {
    try {
      readEmbeddingWeights(write(c.manifest, c.bytes));
      // Reached only if nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << c.says << ": not noticed";
    } catch (const std::runtime_error& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.file), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
}

TEST_F(EmbeddingWeightsFiles, FindsThemInTheGivenFolderOrSaysHowToGetThem) {
  write(kTwoTensors, twoTensorBytes());
  // The working directory belongs to the whole process, so it is remembered here and restored at
  // the end for the tests that follow.
  fs::path here = fs::current_path();
  fs::current_path(dir_.parent_path());  // a working directory without them
  EmbeddingFiles found = findEmbeddingFiles(dir_.string());
  EXPECT_EQ(found.weights, (dir_ / kEmbeddingWeightsFile).string());
  fs::remove(dir_ / kEmbeddingManifestFile);  // one of the two is not enough
  try {
    findEmbeddingFiles(dir_.string());
    ADD_FAILURE() << "a folder with the weights but no manifest was taken";
  } catch (const std::runtime_error& e) {
    // The message has to name the command that fetches the files, since that is what the user
    // needs next.
    EXPECT_NE(std::string(e.what()).find("bash scripts/setup.sh"), std::string::npos) << e.what();
  }
  fs::current_path(here);
}

// Each file is checked against its pinned SHA-256 before anything reads it: a
// copy whose every scale is 0 (it reads well, and gives other numbers for
// every face) is refused naming the file; the working directory is searched
// only when it is the folder asked for.
TEST_F(EmbeddingWeightsFiles, OnlyThePublishedFilesPassAndTheWorkingFolderOnlyWhenAsked) {
  SKIP_WITHOUT_EMBEDDING_WEIGHTS();
  const fs::path build = LORVEX_BUILD_DIR;
  // Real copies are needed because the check compares digests of whole files; made-up contents
  // such as kTwoTensors cannot pass it.
  for (const char* file : {kEmbeddingManifestFile, kEmbeddingWeightsFile}) fs::copy_file(build / file, dir_ / file);
  const fs::path here = fs::current_path();
  fs::current_path(dir_);
  setEmbeddingWeightsFolder(".");
  // The returned path is built from the folder as it was given, so "." gives "./" and the file
  // name, not an absolute path.
  EXPECT_EQ(checkedEmbeddingFiles().weights, "./" + std::string(kEmbeddingWeightsFile));
  setEmbeddingWeightsFolder("");
  EXPECT_THROW(checkedEmbeddingFiles(), std::runtime_error);  // this test's folder has none beside it

  std::ifstream in(dir_ / kEmbeddingManifestFile);
  std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Closed before the same file is opened again for writing below.
  in.close();
  // Changes the number after each "scale" key and nothing else, so the manifest stays valid JSON
  // with the same names and shapes; only the digest can tell it apart. The pattern expects no
  // space after the colon.
  const std::string scaled = std::regex_replace(manifest, std::regex("\"scale\":[-0-9.e]+"), "\"scale\":0");
  // If the pattern matched nothing, the manifest would still be the published one and the refusal
  // below would not be put to the test.
  ASSERT_NE(scaled, manifest);
  std::ofstream(dir_ / kEmbeddingManifestFile, std::ios::trunc) << scaled;
  setEmbeddingWeightsFolder(".");
  try {
    checkedEmbeddingFiles();
    ADD_FAILURE() << "a manifest of other scales was taken";
  } catch (const std::runtime_error& e) {
    // rfind with position 0 matches only at the start, so the message must begin with the path of
    // the manifest.
    EXPECT_EQ(std::string(e.what()).rfind("./" + std::string(kEmbeddingManifestFile) +
                                              " is not the published face network's (SHA-256 ", 0), 0u)
        << e.what();
    EXPECT_NE(std::string(e.what()).find(std::string("pinned ") + kEmbeddingManifestSha256 +
                                         "); bash scripts/setup.sh fetches the published weights"),
              std::string::npos)
        << e.what();
  }
  // The folder setting and the working directory both outlive this test, so both are put back, and
  // the process has left dir_ before TearDown deletes it.
  setEmbeddingWeightsFolder("");
  fs::current_path(here);
}

// The published network: 117 tensors, 5 614 592 numbers.
TEST(EmbeddingWeights, ThePublishedFilesHoldTheWholeNetwork) {
  SKIP_WITHOUT_EMBEDDING_WEIGHTS();
  size_t numbers = 0;
  // Counts decoded values, not stored bytes, so a uint8 element and a float32 element each count
  // as one.
  for (const auto& [name, tensor] : *embeddingWeightsHere()) numbers += tensor.values.size();
  EXPECT_EQ(embeddingWeightsHere()->size(), 117u);
  EXPECT_EQ(numbers, 5614592u);
}
