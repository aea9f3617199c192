#include "harvester/photos/photo_check.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <sstream>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "common/image_header.hpp"
#include "harvester/core/tag_crops.hpp"

namespace {

// A page a server sent instead of the photo (an error page, a login form).
bool looksLikeHtml(const std::string& head) {
  // A UTF-8 byte order mark may stand before the page's first tag.
  std::size_t i = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
  if (i == head.size() || head[i] != '<') return false;
  std::string lower;
  for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A leading "<" alone is not enough: other markup passes unless "html", in either case, is in
  // the bytes given.
  return lower.find("html") != std::string::npos;
}

}  // namespace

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
  if (looksLikeHtml(head)) return {"the download is an HTML page, not an image", {}};
  file.clear();
  file.seekg(0);
  if (!openCvReadsImage(path)) return {"the download is not an image", {}};
  std::optional<cv::Size> size = image_header::headerSize(file);
  if (!size && image_header::hasSizedSignature(head)) return {kUndecodable, {}};
  // Decoding to learn the size would itself take the memory the bound is for.
  if (!size) return {"the photo's size cannot be read from its header; not decoded", {}};
  if (std::int64_t(size->width) * size->height > maxPixels) {
    return {"the photo is " + std::to_string(size->width) + " x " + std::to_string(size->height) +
                " pixels, more than --max-pixels " + std::to_string(maxPixels),
            {}};
  }
  return {"", *size};
}

double searchScale(cv::Size size) {
  double pixels = double(size.width) * size.height;
  // The root spreads the excess over both sides: four times kSearchPixels gives 2, and halving
  // each side brings the area back to kSearchPixels. Smaller photos keep 1 and are not enlarged.
  return pixels <= kSearchPixels ? 1 : std::sqrt(pixels / kSearchPixels);
}
