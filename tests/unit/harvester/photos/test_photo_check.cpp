/*
 * Tests the two steps that keep a photo's size in hand: checkDownloadedPhoto, which refuses a
 * download by its content or its pixel count, and searchScale, which says how far to shrink a
 * photo before the face search. Both are measured against kSearchPixels, the first taking it as a
 * limit passed in, the second as the size to reach. The downloads are written to a scratch folder
 * as raw bytes, some of them only a header.
 */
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
#include "testing/encoded_images.hpp"
#include "testing/run_program.hpp"

// The encoded images are 37 x 23, which is 851 pixels, so limits of 850 and 851 stand on either
// side of the inclusive bound.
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
    // Every case overwrites the same file, whose name has no extension, so the verdict can come
    // only from the bytes.
    std::string path = dir + "/download";
    writeTextFile(path, c.bytes);
    PhotoCheck check = checkDownloadedPhoto(path, c.maxPixels);
    EXPECT_EQ(check.problem, c.problem) << c.what;
    if (c.problem.empty()) {
      EXPECT_EQ(check.size, cv::Size(37, 23)) << c.what;
    }
  }
}

// The scale divides both sides, so it is the square root of the excess: 20000 x 20000 is 400
// million pixels, ten times the bound of 40 million, which gives sqrt(10). It stays at 1 for a
// photo within the bound, which is never enlarged.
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
    // Rounding each side may end slightly above the bound, hence the tolerance: 20000 / sqrt(10)
    // rounds to 6325, and 6325 x 6325 is 40005625.
    double working = double(cvRound(c.size.width / scale)) * cvRound(c.size.height / scale);
    EXPECT_LE(working, kSearchPixels * 1.001) << c.size;
  }
}
