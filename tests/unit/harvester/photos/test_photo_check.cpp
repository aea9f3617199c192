#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "harvester/photos/photo_check.hpp"
#include "testing/run_program.hpp"

namespace {

// A 37 x 23 image of noise (sizes that no format rounds), encoded by OpenCV.
std::string encoded(const std::string& extension, const std::vector<int>& params = {}, int channels = 3,
                    cv::Size size = {37, 23}) {
  cv::Mat image(size, CV_8UC(channels));
  cv::randu(image, 0, 256);
  std::vector<unsigned char> bytes;
  cv::imencode(extension, image, bytes, params);
  return std::string(bytes.begin(), bytes.end());
}

// The same size in floating point, for the formats that hold only that.
std::string floatEncoded(const std::string& extension) {
  std::vector<unsigned char> bytes;
  cv::imencode(extension, cv::Mat(23, 37, CV_32FC3, cv::Scalar(0.25, 0.5, 0.75)), bytes);
  return std::string(bytes.begin(), bytes.end());
}

std::optional<cv::Size> sizeOf(const std::string& bytes) {
  std::istringstream in(bytes);
  return photo_header::headerSize(in);
}

// A JPEG header of a huge frame and nothing after it: never decodable.
std::string hugeJpegHeader(int width, int height) {
  std::string header = "\xFF\xD8\xFF\xC0";
  header += std::string("\x00\x11\x08", 3);
  for (int value : {height, width}) header += {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
  return header + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
}

// A classic TIFF of one directory that states `width` x `height` (SHORT or LONG
// values, little- or big-endian) and holds no strips: its size, and nothing to
// decode. An 875 KB TIFF may well declare 30000 x 30000.
std::string tiffHeader(std::uint32_t width, std::uint32_t height, bool little = true, int type = 4) {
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
std::string bigTiffHeader(std::uint64_t width, std::uint64_t height) {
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
std::string huffmanTablesFirst(const std::string& jpeg) {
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

}  // namespace

// Every format this OpenCV writes, as it writes it; the others from their
// layouts. OpenCV reads OpenEXR only when asked to.
TEST(PhotoHeader, EveryDecodableFormatGivesItsSizeWithoutDecoding) {
  setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 1);
  struct Case {
    std::string what, bytes;
    std::optional<cv::Size> size;
  } cases[] = {
      {"TIFF", encoded(".tiff"), cv::Size(37, 23)},
      {"gray TIFF", encoded(".tiff", {}, 1), cv::Size(37, 23)},
      {"TIFF, big-endian SHORT values", tiffHeader(300, 200, false, 3), cv::Size(300, 200)},
      {"TIFF of 30000 x 30000", tiffHeader(30000, 30000), cv::Size(30000, 30000)},
      {"BigTIFF", bigTiffHeader(70000, 60000), cv::Size(70000, 60000)},
      {"TIFF cut before its directory", tiffHeader(300, 200).substr(0, 12), std::nullopt},
      {"PGM", encoded(".pgm", {}, 1), cv::Size(37, 23)},
      {"PPM", encoded(".ppm"), cv::Size(37, 23)},
      {"PBM", encoded(".pbm", {}, 1), cv::Size(37, 23)},
      {"plain PGM with comments", "P2\n# made by hand\n 37 # width\n23\n255\n", cv::Size(37, 23)},
      {"PAM", encoded(".pam"), cv::Size(37, 23)},
      {"PFM", floatEncoded(".pfm"), cv::Size(37, 23)},
      {"Sun raster", encoded(".sr"), cv::Size(37, 23)},
      {"Radiance HDR", encoded(".hdr"), cv::Size(37, 23)},
      {"Radiance HDR, columns first", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+X 640 -Y 480\n", cv::Size(640, 480)},
      {"JPEG 2000", encoded(".jp2", {}, 3, {370, 230}), cv::Size(370, 230)},  // too small an image has no codestream
      {"JPEG 2000 codestream", std::string("\xFF\x4F\xFF\x51\x00\x29\x00\x00", 8) +
                                   std::string("\x00\x00\x4E\x20\x00\x00\x27\x10", 8) + std::string(16, '\0'),
       cv::Size(20000, 10000)},
      {"OpenEXR", floatEncoded(".exr"), cv::Size(37, 23)},
      {"GIF", std::string("GIF89a\x25\x00\x17\x00\x80\x00\x00", 13), cv::Size(37, 23)},
  };
  for (const Case& c : cases) {
    if (c.bytes.empty()) {
      ADD_FAILURE() << c.what << ": this OpenCV did not encode it";
      continue;
    }
    EXPECT_EQ(sizeOf(c.bytes), c.size) << c.what;
  }
}

TEST(PhotoHeader, SizesAsTheEncoderWroteThem) {
  std::string jpeg = encoded(".jpg");
  // An EXIF-sized segment before the frame, as cameras write them.
  std::string withApp1 = jpeg.substr(0, 2) + "\xFF\xE1" + std::string("\xEA\x62", 2) + std::string(60000, 'e') +
                         jpeg.substr(2);
  std::string tablesFirst = huffmanTablesFirst(jpeg);
  ASSERT_LT(tablesFirst.find("\xFF\xC4"), tablesFirst.find("\xFF\xC0"));
  ASSERT_EQ(cv::imdecode(std::vector<unsigned char>(tablesFirst.begin(), tablesFirst.end()), cv::IMREAD_COLOR).size(),
            cv::Size(37, 23));
  std::string bmp = encoded(".bmp");
  std::string topDownBmp = bmp;
  topDownBmp.replace(22, 4, std::string("\xE9\xFF\xFF\xFF", 4));  // height -23
  struct Case {
    std::string what, bytes;
    std::optional<cv::Size> size;
  } cases[] = {
      {"JPEG", jpeg, cv::Size(37, 23)},
      {"progressive JPEG", encoded(".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), cv::Size(37, 23)},
      {"JPEG with a 60 kB segment first", withApp1, cv::Size(37, 23)},
      {"JPEG with its huffman tables before its frame", tablesFirst, cv::Size(37, 23)},
      {"a huge JPEG frame", hugeJpegHeader(65535, 40000), cv::Size(65535, 40000)},
      {"PNG", encoded(".png"), cv::Size(37, 23)},
      {"lossy WebP", encoded(".webp", {cv::IMWRITE_WEBP_QUALITY, 80}), cv::Size(37, 23)},
      {"lossless WebP", encoded(".webp", {cv::IMWRITE_WEBP_QUALITY, 101}), cv::Size(37, 23)},
      {"extended WebP (alpha)", encoded(".webp", {cv::IMWRITE_WEBP_QUALITY, 80}, 4), cv::Size(37, 23)},
      {"BMP", bmp, cv::Size(37, 23)},
      {"top-down BMP", topDownBmp, cv::Size(37, 23)},
      {"a JPEG cut before its frame", jpeg.substr(0, 10), std::nullopt},
      {"a JPEG frame of height 0", hugeJpegHeader(100, 0), std::nullopt},
      {"text", "hello", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sizeOf(c.bytes), c.size) << c.what;
}

TEST(CheckDownloadedPhoto, SaysWhatTheDownloadIsAndBoundsItsPixels) {
  std::string dir = makeScratchDir("CheckDownloadedPhoto");
  std::string png = encoded(".png"), tiff = encoded(".tiff");
  const std::string tooLarge = "the photo is 37 x 23 pixels, more than --max-pixels 850";
  struct Case {
    std::string what, bytes;
    std::int64_t maxPixels;
    std::string problem;
  } cases[] = {
      {"empty", "", 1000, "the download is empty"},
      {"an HTML page", "<!DOCTYPE html>\n<html><body>Not Found</body></html>", 1000,
       "the download is an HTML page, not an image"},
      {"an HTML page after a byte-order mark", "\xEF\xBB\xBF \n<HTML>", 1000, "the download is an HTML page, not an image"},
      {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", 1000, "the download is not an image"},
      {"GIF, which this OpenCV cannot read", "GIF89a\x01\x00\x01\x00\x80\x00\x00", 1000, "the download is not an image"},
      {"a PNG signature and nothing of a PNG", "\x89PNG\r\n\x1A\n" + std::string(40, 'x'), 1000,
       "the download does not decode as an image"},
      {"a huge JPEG, refused from its header alone", hugeJpegHeader(65535, 40000), kSearchPixels,
       "the photo is 65535 x 40000 pixels, more than --max-pixels 40000000"},
      {"PNG above the bound", png, 850, tooLarge},
      {"PNG at the bound", png, 851, ""},
      {"TIFF above the bound", tiff, 850, tooLarge},
      {"TIFF at the bound", tiff, 851, ""},
      {"a TIFF of 30000 x 30000, refused from its header alone", tiffHeader(30000, 30000), kSearchPixels,
       "the photo is 30000 x 30000 pixels, more than --max-pixels 40000000"},
  };
  for (const Case& c : cases) {
    std::string path = dir + "/download";
    writeTextFile(path, c.bytes);
    PhotoCheck check = checkDownloadedPhoto(path, c.maxPixels);
    EXPECT_EQ(check.problem, c.problem) << c.what;
    if (c.problem.empty()) {
      EXPECT_EQ(check.size, cv::Size(37, 23)) << c.what;
    }
  }
}

TEST(SearchScale, BringsALargePhotoDownToTheSearchBound) {
  struct Case {
    cv::Size size;
    double scale;
  } cases[] = {
      {{640, 480}, 1},
      {{8000, 5000}, 1},  // exactly the bound
      {{20000, 20000}, std::sqrt(10.0)},
      {{65535, 65535}, std::sqrt(65535.0 * 65535 / kSearchPixels)},
  };
  for (const Case& c : cases) {
    double scale = searchScale(c.size);
    EXPECT_DOUBLE_EQ(scale, c.scale) << c.size;
    double working = double(cvRound(c.size.width / scale)) * cvRound(c.size.height / scale);
    EXPECT_LE(working, kSearchPixels * 1.001) << c.size;
  }
}
