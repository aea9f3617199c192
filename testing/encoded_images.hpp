// Image files as bytes, for the tests of what reads them before decoding: the
// formats OpenCV encodes (a 37 x 23 picture of noise, sizes that no format
// rounds), and headers written by hand that declare huge pictures and hold
// nothing to decode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

// A 37 x 23 image of noise (sizes that no format rounds), encoded by OpenCV.
inline std::string encoded(const std::string& extension, const std::vector<int>& params = {}, int channels = 3,
                    cv::Size size = {37, 23}) {
  cv::Mat image(size, CV_8UC(channels));
  cv::randu(image, 0, 256);
  std::vector<unsigned char> bytes;
  cv::imencode(extension, image, bytes, params);
  return std::string(bytes.begin(), bytes.end());
}

// The same size in floating point, for the formats that hold only that.
inline std::string floatEncoded(const std::string& extension) {
  std::vector<unsigned char> bytes;
  cv::imencode(extension, cv::Mat(23, 37, CV_32FC3, cv::Scalar(0.25, 0.5, 0.75)), bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A JPEG header of a huge frame and nothing after it: never decodable.
inline std::string hugeJpegHeader(int width, int height) {
  std::string header = "\xFF\xD8\xFF\xC0";
  header += std::string("\x00\x11\x08", 3);
  for (int value : {height, width}) header += {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
  return header + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
}

// A classic TIFF of one directory that states `width` x `height` (SHORT or LONG
// values, little- or big-endian) and holds no strips: its size, and nothing to
// decode. An 875 KB TIFF may well declare 30000 x 30000.
inline std::string tiffHeader(std::uint32_t width, std::uint32_t height, bool little = true, int type = 4) {
  auto put = [little](std::string& b, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) {
      int shift = 8 * (little ? k : bytes - 1 - k);
      b += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  std::string b = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
  put(b, 8, 4);
  put(b, 3, 2);
  for (std::uint64_t tag : {254u, 256u, 257u}) {
    std::uint64_t value = tag == 254 ? 0 : tag == 256 ? width : height;
    put(b, tag, 2);
    put(b, static_cast<std::uint64_t>(type), 2);
    put(b, 1, 4);
    put(b, value, type == 3 ? 2 : 4);
    if (type == 3) put(b, 0, 2);
  }
  put(b, 0, 4);
  return b;
}

// The same in the BigTIFF layout (8-byte offsets and counts, LONG8 values).
inline std::string bigTiffHeader(std::uint64_t width, std::uint64_t height) {
  auto put = [](std::string& b, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) b += static_cast<char>((value >> (8 * k)) & 0xFF);
  };
  std::string b("II+\0", 4);
  put(b, 8, 2);
  put(b, 0, 2);
  put(b, 16, 8);
  put(b, 2, 8);
  for (std::uint64_t tag : {256u, 257u}) {
    put(b, tag, 2);
    put(b, 16, 2);
    put(b, 1, 8);
    put(b, tag == 256 ? width : height, 8);
  }
  put(b, 0, 8);
  return b;
}

// The same JPEG with its huffman tables (DHT, FFC4) moved before its frame
// header, an order other encoders write: segment by segment up to the scan.
inline std::string huffmanTablesFirst(const std::string& jpeg) {
  std::string tables, others;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg.compare(at, 2, "\xFF\xDA") != 0) {
    std::size_t length = 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
    (jpeg.compare(at, 2, "\xFF\xC4") == 0 ? tables : others) += jpeg.substr(at, length);
    at += length;
  }
  std::size_t frame = others.find("\xFF\xC0");
  return jpeg.substr(0, 2) + others.substr(0, frame) + tables + others.substr(frame) + jpeg.substr(at);
}

namespace encoded_images_detail {

inline std::string bigEndian(std::uint32_t value) {
  return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                     static_cast<char>(value)};
}

// A PNG chunk: length, type and data, and the CRC of type and data.
inline std::string pngChunk(const std::string& type, const std::string& data) {
  const std::string crcd = type + data;
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : crcd) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return bigEndian(static_cast<std::uint32_t>(data.size())) + crcd + bigEndian(crc ^ 0xFFFFFFFFu);
}

}  // namespace encoded_images_detail

// A PNG signature and an image header chunk that states `width` x `height`
// (8-bit colour), and no image data; `withData`: then a little image data
// (64 zero bytes, stored) and the end chunk, so that a decoder reads the whole
// header and only then finds the rows missing.
inline std::string pngHeader(std::uint32_t width, std::uint32_t height, bool withData = false) {
  using namespace encoded_images_detail;
  std::string png = "\x89PNG\r\n\x1A\n" +
                    pngChunk("IHDR", bigEndian(width) + bigEndian(height) + std::string("\x08\x02\x00\x00\x00", 5));
  if (!withData) return png;
  // A zlib stream of one stored block of 64 zero bytes; its Adler-32 is 64 << 16 | 1.
  const std::string zlib = std::string("\x78\x01\x01\x40\x00\xBF\xFF", 7) + std::string(64, '\0') + bigEndian(64u << 16 | 1u);
  return png + pngChunk("IDAT", zlib) + pngChunk("IEND", "");
}

// The start of a lossless WebP that states `width` x `height` (at most 16384
// each), as a 10 KB file of one colour may.
inline std::string losslessWebpHeader(std::uint32_t width, std::uint32_t height) {
  std::uint32_t bits = (width - 1) | (height - 1) << 14;
  std::string chunk = "\x2F" + std::string{static_cast<char>(bits), static_cast<char>(bits >> 8),
                                           static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)};
  return std::string("RIFF\x1A\x00\x00\x00WEBPVP8L\x0D\x00\x00\x00", 20) + chunk + std::string(8, '\0');
}
