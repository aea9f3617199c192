#include "harvester/photos/photo_check.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "harvester/core/tag_crops.hpp"

namespace photo_header {

std::optional<std::string> read(std::istream& in, std::size_t size) {
  std::string bytes(size, '\0');
  if (!in.read(&bytes[0], static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

std::uint32_t byte(const std::string& b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t bigEndian16(const std::string& b, std::size_t i) { return byte(b, i) << 8 | byte(b, i + 1); }
std::uint32_t bigEndian32(const std::string& b, std::size_t i) {
  return bigEndian16(b, i) << 16 | bigEndian16(b, i + 2);
}
std::uint32_t littleEndian16(const std::string& b, std::size_t i) { return byte(b, i + 1) << 8 | byte(b, i); }
std::uint32_t littleEndian32(const std::string& b, std::size_t i) {
  return littleEndian16(b, i + 2) << 16 | littleEndian16(b, i);
}

std::optional<cv::Size> size(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  return cv::Size(static_cast<int>(width), static_cast<int>(height));
}

// Walks the marker segments up to the first start-of-frame (SOF0 to SOF15 but
// DHT, JPG and DAC, which share the range).
std::optional<cv::Size> jpeg(std::istream& in) {
  for (;;) {
    int c = in.get();
    if (c != 0xFF) return std::nullopt;
    while (c == 0xFF) c = in.get();
    if (c == EOF || c == 0xD9 || c == 0xDA) return std::nullopt;  // end, or scan data before any frame
    if (c == 0x01 || (c >= 0xD0 && c <= 0xD8)) continue;          // markers without a length
    std::optional<std::string> length = read(in, 2);
    if (!length || bigEndian16(*length, 0) < 2) return std::nullopt;
    std::uint32_t rest = bigEndian16(*length, 0) - 2;
    if (c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC) {
      std::optional<std::string> frame = read(in, 5);
      if (!frame) return std::nullopt;
      return size(bigEndian16(*frame, 3), bigEndian16(*frame, 1));
    }
    if (!in.ignore(rest)) return std::nullopt;
  }
}

std::optional<cv::Size> webp(const std::string& head) {
  std::string chunk = head.substr(12, 4);
  if (chunk == "VP8 " && head.size() >= 30 && head.compare(23, 3, "\x9D\x01\x2A") == 0) {
    return size(littleEndian16(head, 26) & 0x3FFF, littleEndian16(head, 28) & 0x3FFF);
  }
  if (chunk == "VP8L" && head.size() >= 25 && byte(head, 20) == 0x2F) {
    std::uint32_t bits = littleEndian32(head, 21);
    return size((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (chunk == "VP8X" && head.size() >= 30) {
    auto threeBytes = [&](std::size_t i) { return littleEndian16(head, i) | byte(head, i + 2) << 16; };
    return size(std::int64_t(threeBytes(24)) + 1, std::int64_t(threeBytes(27)) + 1);
  }
  return std::nullopt;
}

std::optional<cv::Size> bmp(const std::string& head) {
  if (head.size() < 26) return std::nullopt;
  if (littleEndian32(head, 14) == 12) return size(littleEndian16(head, 18), littleEndian16(head, 20));
  std::int64_t height = static_cast<std::int32_t>(littleEndian32(head, 22));  // negative: rows top-down
  return size(static_cast<std::int32_t>(littleEndian32(head, 18)), std::llabs(height));
}

// The size a JPEG, PNG, WebP or BMP header states; nothing for other content.
std::optional<cv::Size> headerSize(std::istream& in) {
  std::string head(32, '\0');
  in.read(&head[0], 32);
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.compare(0, 2, "\xFF\xD8") == 0) {
    in.clear();
    in.seekg(2);
    return jpeg(in);
  }
  if (head.size() >= 24 && head.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0 && head.compare(12, 4, "IHDR") == 0) {
    return size(bigEndian32(head, 16), bigEndian32(head, 20));
  }
  if (head.size() >= 16 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WEBP") == 0) return webp(head);
  if (head.compare(0, 2, "BM") == 0) return bmp(head);
  return std::nullopt;
}

// A page a server sent instead of the photo (an error page, a login form).
bool looksLikeHtml(const std::string& head) {
  std::size_t i = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
  if (i == head.size() || head[i] != '<') return false;
  std::string lower;
  for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("html") != std::string::npos;
}

}  // namespace photo_header

bool openCvReadsImage(const std::string& path) {
  try {
    return cv::haveImageReader(path);
  } catch (const cv::Exception&) {
    return false;
  }
}

PhotoCheck checkDownloadedPhoto(const std::string& path, std::int64_t maxPixels) {
  std::ifstream file(path, std::ios::binary);
  std::string head(512, '\0');
  file.read(&head[0], static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(file.gcount()));
  if (head.empty()) return {"the download is empty", {}};
  if (photo_header::looksLikeHtml(head)) return {"the download is an HTML page, not an image", {}};
  file.clear();
  file.seekg(0);
  std::optional<cv::Size> size = photo_header::headerSize(file);
  if (!size) {
    if (!openCvReadsImage(path)) return {"the download is not an image", {}};
    cv::Mat img = readPhoto(path);
    if (img.empty()) return {kUndecodable, {}};
    size = img.size();
  }
  if (std::int64_t(size->width) * size->height > maxPixels) {
    return {"the photo is " + std::to_string(size->width) + " x " + std::to_string(size->height) +
                " pixels, more than --max-pixels " + std::to_string(maxPixels),
            {}};
  }
  return {"", *size};
}

double searchScale(cv::Size size) {
  double pixels = double(size.width) * size.height;
  return pixels <= kSearchPixels ? 1 : std::sqrt(pixels / kSearchPixels);
}
