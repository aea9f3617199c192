#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "harvester/photos/photo_check.hpp"
#include "tests/run_program.hpp"

namespace {

// A 37 x 23 image of noise (sizes that no format rounds), encoded by OpenCV.
std::string encoded(const std::string& extension, const std::vector<int>& params = {}, int channels = 3) {
  cv::Mat image(23, 37, CV_8UC(channels));
  cv::randu(image, 0, 256);
  std::vector<unsigned char> bytes;
  cv::imencode(extension, image, bytes, params);
  return std::string(bytes.begin(), bytes.end());
}

// The answer is empty when the bytes give no size, so a table can expect std::nullopt for cut or
// foreign input.
std::optional<cv::Size> sizeOf(const std::string& bytes) {
  std::istringstream in(bytes);
  return photo_header::headerSize(in);
}

// A JPEG header of a huge frame and nothing after it: never decodable.
std::string hugeJpegHeader(int width, int height) {
  std::string header = "\xFF\xD8\xFF\xC0";
  // The segment length 0x0011 is 17: 2 for itself, 1 for the precision, 4 for the sizes and 10 for
  // the component list below. The explicit count of 3 is needed because the leading zero byte
  // would otherwise end the literal.
  header += std::string("\x00\x11\x08", 3);
  // JPEG stores the height before the width, high byte first: 40000 is 0x9C40 and goes out as 9C
  // 40.
  for (int value : {height, width}) header += {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
  return header + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
}

// The same JPEG with its huffman tables (DHT, FFC4) moved before its frame
// header, an order other encoders write: segment by segment up to the scan.
std::string huffmanTablesFirst(const std::string& jpeg) {
  std::string tables, others;
  // Starts behind the two-byte start-of-image marker, which has no length field.
  std::size_t at = 2;
  // Stops at the scan marker, since the compressed data behind it is not split into segments with
  // lengths.
  while (at + 4 <= jpeg.size() && jpeg.compare(at, 2, "\xFF\xDA") != 0) {
    // The stored length counts its own two bytes but not the marker, so a stored 0x0043 (67) means
    // a step of 69.
    std::size_t length = 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
    (jpeg.compare(at, 2, "\xFF\xC4") == 0 ? tables : others) += jpeg.substr(at, length);
    at += length;
  }
  // Needs a baseline JPEG: without an FFC0 marker the position is npos and the substr below
  // throws.
  std::size_t frame = others.find("\xFF\xC0");
  return jpeg.substr(0, 2) + others.substr(0, frame) + tables + others.substr(frame) + jpeg.substr(at);
}

}  // namespace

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
      {"TIFF: decoded to learn its size", encoded(".tiff"), std::nullopt},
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

// The scale divides each side, so it is the square root of the pixel ratio: 20000 x 20000 is 400
// million pixels, ten times the bound of 40 million, giving sqrt(10). Photos within the bound keep
// 1 and are not enlarged.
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
    // The product is taken in double because 65535 x 65535 would overflow an int if the scale came
    // back as 1.
    double working = double(cvRound(c.size.width / scale)) * cvRound(c.size.height / scale);
    // Rounding the sides can pass the bound slightly: 20000 / sqrt(10) rounds to 6325, and 6325
    // squared is 40005625, within the 0.1 percent allowed.
    EXPECT_LE(working, kSearchPixels * 1.001) << c.size;
  }
}
