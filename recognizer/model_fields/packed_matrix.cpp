/*
 * Stores a matrix as a list of base64 texts plus its rows and columns, and reads it back. The
 * writer cuts the raw bytes into blocks of kPackedBlockBytes, the last one possibly shorter. The
 * reader works out from the size how many blocks and characters there must be and refuses anything
 * else. The element type is not stored, so the reader's caller must ask for the type that was
 * written.
 */
#include "recognizer/model_fields/packed_matrix.hpp"

#include <openssl/evp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "recognizer/model_fields/storage_fields.hpp"

// The bytes are the machine's own: a file written on a big-endian one would
// read wrong, so such a build is refused here.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packed matrices are kept little-endian");

namespace {

// Every started group of 3 bytes takes 4 characters, padding included: 3 bytes give 4, and 4 bytes
// give 8.
int base64Length(int bytes) { return 4 * ((bytes + 2) / 3); }

}  // namespace

bool isPackedMatrix(const cv::FileNode& node) { return node.isMap() && !node["blocks"].isNone(); }

void writePackedMatrix(cv::FileStorage& fs, const std::string& key, const cv::Mat& matrix) {
  // The blocks run across row ends through a single pointer, so a matrix with gaps between its
  // rows is first copied into one piece.
  const cv::Mat whole = matrix.isContinuous() ? matrix : matrix.clone();
  const auto* bytes = whole.ptr<unsigned char>();
  const size_t total = whole.total() * whole.elemSize();
  // The extra byte is for the terminating NUL that EVP_EncodeBlock writes after the text.
  std::vector<unsigned char> text(static_cast<size_t>(base64Length(kPackedBlockBytes)) + 1);
  fs << key << "{" << "blocks" << "[";
  for (size_t at = 0; at < total; at += kPackedBlockBytes) {
    const int n = static_cast<int>(std::min<size_t>(kPackedBlockBytes, total - at));
    const int length = EVP_EncodeBlock(text.data(), bytes + at, n);
    fs << std::string(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(length));
  }
  fs << "]" << "rows" << whole.rows << "cols" << whole.cols << "}";
}

// A negative `cols` accepts any width. `matrix` is assigned only after every check, so an error
// leaves it untouched. Elements are counted as 4 bytes each, so `type` must be a single-channel
// 4-byte type such as CV_32F.
std::string readPackedMatrix(const cv::FileNode& node, const std::string& name, int type, int cols, cv::Mat& matrix) {
  if (node.isNone()) return name + " is missing";
  if (!isPackedMatrix(node)) return name + " is not a packed matrix (blocks, rows, cols)";
  int rows = 0, columns = 0;
  std::string error = readInt(node["rows"], name + ".rows", rows);
  if (error.empty()) error = readInt(node["cols"], name + ".cols", columns);
  if (!error.empty()) return error;
  // No rows is a valid size, whatever the width; rows without columns are not.
  if (rows < 0 || columns < 0 || (cols >= 0 && columns != cols) || (rows > 0 && columns == 0)) {
    return name + " is " + sizeText(rows, columns) +
           (cols >= 0 ? ", expected " + std::to_string(cols) + " columns" : ", not a size");
  }
  const size_t total = static_cast<size_t>(rows) * static_cast<size_t>(columns) * 4;
  // Rounded up, so a single byte beyond a full block calls for another block, and an empty matrix
  // for none.
  const size_t blocks = (total + kPackedBlockBytes - 1) / kPackedBlockBytes;
  // XML reads a list of one text as that text.
  const cv::FileNode list = node["blocks"];
  std::vector<cv::FileNode> texts;
  if (list.isSeq()) {
    for (const cv::FileNode& text : list) texts.push_back(text);
  }
  else if (list.isString() && !isEmptyList(list)) texts.push_back(list);
  // SIZE_MAX marks a node that is no list at all, so the error can tell it from a list of the
  // wrong length.
  const size_t given = list.isSeq() || list.isString() ? texts.size() : SIZE_MAX;
  if (given != blocks) {
    return name + ".blocks holds " + (given == SIZE_MAX ? std::string("no list") : std::to_string(given) + " blocks") +
           ", expected " + std::to_string(blocks) + " for " + sizeText(rows, columns);
  }
  // Allocated only once the block count fits the stated size, so a wrong size in the file is
  // reported before memory is taken for it.
  cv::Mat read(rows, columns, type);
  auto* bytes = read.ptr<unsigned char>();
  std::vector<unsigned char> decoded(kPackedBlockBytes + 3);
  size_t at = 0, index = 0;
  for (const cv::FileNode& block : texts) {
    const int n = static_cast<int>(std::min<size_t>(kPackedBlockBytes, total - at));
    const std::string where = name + ".blocks[" + std::to_string(index++) + "]";
    if (!block.isString()) return where + " is not a text";
    const std::string text = static_cast<std::string>(block);
    if (static_cast<int>(text.size()) != base64Length(n)) {
      return where + " holds " + std::to_string(text.size()) + " characters, expected " +
             std::to_string(base64Length(n));
    }
    // EVP_DecodeBlock returns -1 on bad input and otherwise counts padding as decoded zero bytes.
    // For n = 4 the 8 characters decode to 6 bytes, hence the 3 spare bytes in `decoded`, the test
    // for fewer than n, and a copy of just n.
    if (EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size())) < n) {
      return where + " is not base64";
    }
    std::memcpy(bytes + at, decoded.data(), static_cast<size_t>(n));
    at += static_cast<size_t>(n);
  }
  // Any 4 bytes decode to some float, NaN and infinity included, so the values themselves are
  // checked here.
  if (type == CV_32F) {
    const float* values = read.ptr<float>();
    for (size_t i = 0; i < read.total(); i++) {
      if (!std::isfinite(values[i])) return name + " holds a value that is not a finite number";
    }
  }
  matrix = read;
  return "";
}
