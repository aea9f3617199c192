// Image files looked at before decoding: every decodable format's size from
// its header, and JPEGs cut short told from whole ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/image_header.hpp"
#include "testing/encoded_images.hpp"

namespace {

// The answer is nullopt when no size can be read. The bytes travel in a std::string, so NUL bytes
// inside a header reach the stream as well.
std::optional<cv::Size> sizeOf(const std::string& bytes) {
  std::istringstream in(bytes);
  return image_header::headerSize(in);
}

// False means "not a JPEG cut short", which also covers bytes that are no JPEG: the PNG and the
// empty string below both expect it.
bool cutShort(const std::string& bytes) {
  std::istringstream in(bytes);
  return image_header::jpegCutShort(in);
}

}  // namespace


// Every format this OpenCV writes, as it writes it; the others from their
// layouts. OpenCV reads OpenEXR only when asked to.
TEST(ImageHeader, EveryDecodableFormatGivesItsSizeWithoutDecoding) {
  // This has to run before the table below, because floatEncoded(".exr") is called while the table
  // is being built. The last argument replaces a value already set, and the setting stays for the
  // rest of the process.
  setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 1);
  // Hand-written headers holding NUL bytes give their length to std::string, since a bare literal
  // would end at the first NUL. The codestream's sizes are big-endian, 00 00 4E 20 being 20000 and
  // 00 00 27 10 being 10000; the GIF's are little-endian, 25 00 being 37 and 17 00 being 23.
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
    // Empty bytes would otherwise show up as a wrong size. The failure is not fatal, so the
    // remaining formats are still checked.
    if (c.bytes.empty()) {
      ADD_FAILURE() << c.what << ": this OpenCV did not encode it";
      continue;
    }
    EXPECT_EQ(sizeOf(c.bytes), c.size) << c.what;
  }
}

TEST(ImageHeader, SizesAsTheEncoderWroteThem) {
  // The base of the variants below. The extra segment goes in after the two-byte start marker, and
  // its length field counts itself: EA 62 is 60002, two length bytes and 60000 of filler.
  std::string jpeg = encoded(".jpg");
  // An EXIF-sized segment before the frame, as cameras write them.
  std::string withApp1 = jpeg.substr(0, 2) + "\xFF\xE1" + std::string("\xEA\x62", 2) + std::string(60000, 'e') +
                         jpeg.substr(2);
  std::string tablesFirst = huffmanTablesFirst(jpeg);
  // The table marker C4 lies among the numbers of the frame markers (C0 to CF) without being one,
  // so a reader that took the whole range for frames would find a false size here. Without this
  // order the case would not test that.
  ASSERT_LT(tablesFirst.find("\xFF\xC4"), tablesFirst.find("\xFF\xC0"));
  // Shows that the rearranged bytes are still a JPEG that decodes, so a wrong size below is the
  // header reader's doing.
  ASSERT_EQ(cv::imdecode(std::vector<unsigned char>(tablesFirst.begin(), tablesFirst.end()), cv::IMREAD_COLOR).size(),
            cv::Size(37, 23));
  std::string bmp = encoded(".bmp");
  std::string topDownBmp = bmp;
  // The height is a signed little-endian number at byte 22, after the 14-byte file header, the
  // 4-byte header size and the 4-byte width. E9 FF FF FF is -23, a sign that only gives the row
  // order, so the size expected is still 23.
  topDownBmp.replace(22, 4, std::string("\xE9\xFF\xFF\xFF", 4));  // height -23
  // A WebP quality above 100 makes OpenCV write the lossless form. A frame height of 0 is legal in
  // JPEG and leaves the height to a later marker, so the header alone gives no size.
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


// libjpeg decodes a JPEG cut anywhere after its frame header, the missing rows
// grey, with a warning that names no file: the cut is told from the bytes.
TEST(JpegCutShort, EveryCutIsToldAndWholeFilesPass) {
  const std::string jpeg = encoded(".jpg", {}, 3, {300, 200});
  // Several scans mean that more segments follow the first scan's data, so the end of one scan is
  // not the end of the picture.
  const std::string progressive = encoded(".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}, 3, {300, 200});
  // Restart markers stand inside the scan data and must not be taken for its end.
  const std::string restarts = encoded(".jpg", {cv::IMWRITE_JPEG_RST_INTERVAL, 2}, 3, {300, 200});
  // The case without an end marker drops exactly the last two bytes, which works only if the
  // encoder puts nothing after the marker.
  ASSERT_EQ(jpeg.compare(jpeg.size() - 2, 2, "\xFF\xD9"), 0);
  // The length 00 12 is 18: two bytes for itself, four of "Exif" and twelve of 0xFF. Those look
  // like the start of markers, so the segment has to be stepped over by its length.
  const std::string withApp1 = jpeg.substr(0, 2) + "\xFF\xE1" + std::string("\x00\x12", 2) + "Exif" +
                               std::string(12, '\xFF') + jpeg.substr(2);
  // The trailer case rules out looking only at the file's last two bytes: the end marker is there,
  // 500 bytes earlier.
  struct Case {
    std::string what, bytes;
    bool cutShort;
  } cases[] = {
      {"a whole JPEG", jpeg, false},
      {"a whole progressive JPEG (several scans)", progressive, false},
      {"a whole JPEG with restart markers", restarts, false},
      {"a JPEG with 0xFF bytes in a segment before its frame", withApp1, false},
      {"a JPEG with a trailer after its end marker", jpeg + std::string(500, '\x7F'), false},
      {"a JPEG without its end marker", jpeg.substr(0, jpeg.size() - 2), true},
      {"a JPEG cut in its scan", jpeg.substr(0, jpeg.size() / 2), true},
      {"a progressive JPEG cut between its scans", progressive.substr(0, progressive.size() * 2 / 3), true},
      {"a JPEG with restart markers cut", restarts.substr(0, restarts.size() - 40), true},
      {"a JPEG cut in its headers", jpeg.substr(0, 30), true},
      {"a PNG", encoded(".png"), false},
      {"nothing", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cutShort(c.bytes), c.cutShort) << c.what;
}
