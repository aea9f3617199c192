// Packed matrices: exactly the same values back in every format, block
// boundaries included, and a damaged one refused with its key.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recognizer/model_fields/packed_matrix.hpp"

namespace {

// With the MEMORY flag nothing is written to disk: the string passed as the file name only selects
// the format by its ending, and the whole document comes back as text.
std::string written(const std::string& format, const cv::Mat& matrix) {
  cv::FileStorage fs(format, cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
  writePackedMatrix(fs, "m", matrix);
  return fs.releaseAndGetString();
}

// `type` and `cols` are what the reader demands, while the number of rows is taken from the text.
// An empty string means success; otherwise the message starts with the key "m".
std::string readBack(const std::string& text, int type, int cols, cv::Mat& matrix) {
  cv::FileStorage fs(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
  return readPackedMatrix(fs["m"], "m", type, cols, matrix);
}

}  // namespace

TEST(PackedMatrix, EveryValueComesBackInEveryFormat) {
  cv::RNG rng(7);
  struct Case {
    int rows, cols, type;
  };
  // One value, one block exactly (3000 bytes), one byte past it, many blocks, integers.
  const Case cases[] = {{1, 1, CV_32F}, {750, 1, CV_32F}, {1, 751, CV_32F}, {40, 128, CV_32F}, {12, 1, CV_32S}};
  // At four bytes a value, 750 values fill one block of 3000 bytes, 751 make 3004 and so open a
  // second block, and 40 x 128 make 20480, which is six full blocks and one of 2480.
  for (const Case& c : cases) {
    cv::Mat matrix(c.rows, c.cols, c.type);
    if (c.type == CV_32F) rng.fill(matrix, cv::RNG::NORMAL, 0, 1);
    else rng.fill(matrix, cv::RNG::UNIFORM, -5, 100000);
    for (const std::string format : {".yml", ".json", ".xml"}) {
      cv::Mat back;
      ASSERT_EQ(readBack(written(format, matrix), c.type, c.cols, back), "") << format << " " << c.rows << "x" << c.cols;
      ASSERT_EQ(back.size(), matrix.size());
      EXPECT_EQ(cv::norm(back, matrix, cv::NORM_INF), 0) << format << " " << c.rows << "x" << c.cols;
    }
  }
}

TEST(PackedMatrix, ADamagedOneIsRefusedNamingWhat) {
  cv::Mat matrix(8, 128, CV_32F, cv::Scalar(0.25));  // 4096 bytes: two blocks
  const std::string text = written(".yml", matrix);
  cv::FileStorage parsed(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
  // The block is read through the parser but replaced in the raw text, so it must stand there
  // unbroken; the search in the loop asserts that.
  const std::string first = static_cast<std::string>(parsed["m"]["blocks"][0]);
  std::string notBase64 = first;
  // Four characters replace four, so the block keeps its expected length and only the decoding can
  // refuse it.
  notBase64.replace(100, 4, "%%%%");
  struct Case {
    const char* name;
    std::string from, to, expected;
  };
  // The expected lengths follow from the declared size. Nine rows are 9 x 128 x 4 = 4608 bytes,
  // which leaves 1608 for the second block, or 2144 base64 characters; the eight rows written left
  // 1096 bytes, or 1464 characters. 900 rows are 460800 bytes, hence 154 blocks. The short block
  // loses four characters, a whole base64 group, so only its length gives it away.
  const std::vector<Case> cases = {
      {"a row more", "rows: 8", "rows: 9", "m.blocks[1] holds 1464 characters, expected 2144"},
      {"rows declared away", "rows: 8", "rows: 900", "m.blocks holds 2 blocks, expected 154 for 900 x 128"},
      {"other columns", "cols: 128", "cols: 64", "m is 8 x 64, expected 128 columns"},
      {"a negative size", "rows: 8", "rows: -8", "m is -8 x 128"},
      {"a short block", first, first.substr(4), "m.blocks[0] holds 3996 characters, expected 4000"},
      {"not base64", first, notBase64, "m.blocks[0] is not base64"},
      {"no blocks", "blocks", "bricks", "m is not a packed matrix"},
  };
  for (const Case& c : cases) {
    std::string changed = text;
    // Without this check, a change in how the text is laid out would make the replacement below
    // throw instead of naming the case.
    ASSERT_NE(changed.find(c.from), std::string::npos) << c.name;
    changed.replace(changed.find(c.from), c.from.size(), c.to);
    cv::Mat back;
    const std::string error = readBack(changed, CV_32F, 128, back);
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
  }
  // A row fewer declared than written: the last block is too long.
  cv::Mat nine(9, 128, CV_32F, cv::Scalar(1));
  cv::Mat back;
  std::string changed = written(".yml", nine);
  // The reverse of the first case: the second block holds the 1608 bytes of nine rows where eight
  // leave room for 1096.
  changed.replace(changed.find("rows: 9"), 7, "rows: 8");
  EXPECT_NE(readBack(changed, CV_32F, 128, back).find("m.blocks[1] holds 2144 characters, expected 1464"),
            std::string::npos);
  cv::Mat bad(2, 128, CV_32F, cv::Scalar(1));
  // The size and the base64 text of this matrix are in order, so the value can be refused only
  // after decoding.
  bad.at<float>(1, 5) = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(readBack(written(".json", bad), CV_32F, 128, back), "m holds a value that is not a finite number");
}
