/*
 * Finds a picture's stated size from its first bytes, and tells whether a JPEG reaches its end
 * marker. headerSize reads up to 32 bytes, picks the format by signature, then either takes the
 * size from those bytes or moves the stream to where that format's walker starts. The walkers
 * return nothing when a read falls short, and bound or check the lengths and counts they meet.
 * Nearly all results pass through size(), which refuses what a cv::Size cannot hold. The stream
 * must be seekable, and its position is not restored afterwards.
 */
#include "common/image_header.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

namespace image_header {

namespace {


// Gives exactly `size` bytes or nothing. A short read leaves the stream failed, so further reads
// fail too until someone calls clear().
std::optional<std::string> read(std::istream& in, std::size_t size) {
  std::string bytes(size, '\0');
  if (!in.read(&bytes[0], static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

// The cast keeps bytes from 0x80 up from being sign-extended into the shifts below. There is no
// bounds check here: callers make sure of the length first.
std::uint32_t byte(const std::string& b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t bigEndian16(const std::string& b, std::size_t i) { return byte(b, i) << 8 | byte(b, i + 1); }
std::uint32_t bigEndian32(const std::string& b, std::size_t i) {
  return bigEndian16(b, i) << 16 | bigEndian16(b, i + 2);
}
std::uint32_t littleEndian16(const std::string& b, std::size_t i) { return byte(b, i + 1) << 8 | byte(b, i); }
std::uint32_t littleEndian32(const std::string& b, std::size_t i) {
  return littleEndian16(b, i + 2) << 16 | littleEndian16(b, i);
}

// Takes 64-bit values so that callers can add, subtract or pass unsigned fields without wrapping:
// a width of 0xFFFFFFFF arrives as 4294967295 and is refused, not turned into -1. A walker's
// starting value of -1, for a field it did not find, is refused here as well.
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
    // The length counts its own two bytes; below 2 the subtraction that follows would wrap to a
    // huge skip.
    if (!length || bigEndian16(*length, 0) < 2) return std::nullopt;
    std::uint32_t rest = bigEndian16(*length, 0) - 2;
    if (c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC) {
      std::optional<std::string> frame = read(in, 5);
      if (!frame) return std::nullopt;
      // The frame holds one precision byte, then height, then width: 08 01 E0 02 80 is 640 wide
      // and 480 high.
      return size(bigEndian16(*frame, 3), bigEndian16(*frame, 1));
    }
    // Skipping past the end of the file sets only eofbit, so this test passes; the get() of the
    // next round then returns EOF and ends the walk.
    if (!in.ignore(rest)) return std::nullopt;
  }
}

// Needs at least 16 bytes of head, which headerSize checks. The first chunk's name is at 12 and
// its data starts at 20; each layout checks the further length it needs.
std::optional<cv::Size> webp(const std::string& head) {
  std::string chunk = head.substr(12, 4);
  if (chunk == "VP8 " && head.size() >= 30 && head.compare(23, 3, "\x9D\x01\x2A") == 0) {
    // The low 14 bits are the dimension; the top two are a scaling hint and are masked off.
    return size(littleEndian16(head, 26) & 0x3FFF, littleEndian16(head, 28) & 0x3FFF);
  }
  if (chunk == "VP8L" && head.size() >= 25 && byte(head, 20) == 0x2F) {
    std::uint32_t bits = littleEndian32(head, 21);
    // Two 14-bit fields, each stored less one: 0x77C27F gives 0x27F + 1 = 640 wide and 0x1DF + 1 =
    // 480 high.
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
  // A header of 12 bytes is the old kind with 16-bit dimensions; the others are read as signed
  // 32-bit ones.
  if (littleEndian32(head, 14) == 12) return size(littleEndian16(head, 18), littleEndian16(head, 20));
  std::int64_t height = static_cast<std::int32_t>(littleEndian32(head, 22));  // negative: rows top-down
  // The absolute value is taken in 64 bits, so a height of -2147483648 becomes 2147483648 and is
  // refused by size() instead of overflowing.
  return size(static_cast<std::int32_t>(littleEndian32(head, 18)), std::llabs(height));
}

// TIFF: the first directory's ImageWidth (256) and ImageLength (257), in the
// file's byte order; classic (42) and BigTIFF (43) layouts.
std::optional<cv::Size> tiff(std::istream& in, const std::string& head) {
  bool little = head[0] == 'I';
  // Builds the value from its most significant byte down, whichever end the file stores first: the
  // bytes 2A 00 of a little-endian file are taken as 00, 2A and give 42.
  auto number = [little](const std::string& b, std::size_t i, int bytes) {
    std::uint64_t value = 0;
    for (int k = 0; k < bytes; ++k) {
      std::uint64_t byteValue = byte(b, i + static_cast<std::size_t>(little ? bytes - 1 - k : k));
      value = value << 8 | byteValue;
    }
    return value;
  };
  bool big = number(head, 2, 2) == 43;
  // BigTIFF keeps its directory offset in bytes 8 to 15, the classic layout in 4 to 7.
  if (head.size() < (big ? 16u : 8u)) return std::nullopt;
  std::uint64_t offset = big ? number(head, 8, 8) : number(head, 4, 4);
  const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, valueAt = big ? 12 : 8;
  // A file shorter than 32 bytes left the stream failed in headerSize, and seekg would not move
  // it.
  in.clear();
  // The bound keeps the offset positive once it is cast to a signed type.
  if (offset > (std::uint64_t(1) << 62) || !in.seekg(static_cast<std::streamoff>(offset))) return std::nullopt;
  std::optional<std::string> count = read(in, static_cast<std::size_t>(countBytes));
  if (!count) return std::nullopt;
  std::int64_t width = -1, height = -1;
  // The count comes from the file, up to 64 bits in BigTIFF, so the walk stops at 4096 entries.
  for (std::uint64_t e = 0, entries = number(*count, 0, countBytes); e < entries && e < 4096; ++e) {
    std::optional<std::string> entry = read(in, static_cast<std::size_t>(entryBytes));
    if (!entry) return std::nullopt;
    std::uint64_t tag = number(*entry, 0, 2), type = number(*entry, 2, 2);
    // SHORT, LONG or LONG8, the value held in the entry itself.
    int valueBytes = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
    if ((tag != 256 && tag != 257) || valueBytes == 0) continue;
    // A value shorter than its field sits at the field's start in both byte orders, so reading
    // just valueBytes from valueAt is right for either.
    std::uint64_t value = number(*entry, static_cast<std::size_t>(valueAt), valueBytes);
    (tag == 256 ? width : height) = value > INT32_MAX ? INT64_MAX : static_cast<std::int64_t>(value);
  }
  // A dimension over INT32_MAX was marked INT64_MAX above. Through size() it would come out as "no
  // size known"; the largest cv::Size lets a caller's limit see that the picture is huge.
  if (width == INT64_MAX || height == INT64_MAX) return cv::Size(INT32_MAX, INT32_MAX);  // beyond any bound
  return size(width, height);
}

// The next number of a PNM/PFM header: white space and "#" comments skipped.
std::optional<std::int64_t> pnmNumber(std::istream& in) {
  int c = in.get();
  for (;;) {
    while (c != EOF && std::isspace(c)) c = in.get();
    if (c != '#') break;
    while (c != EOF && c != '\n') c = in.get();
  }
  if (c == EOF || !std::isdigit(c)) return std::nullopt;
  std::int64_t value = 0;
  // Capped at each digit: INT64_MAX / 16 times 10 plus 9 still fits, and the cap is far above what
  // size() accepts, so an endless run of digits ends as a refusal.
  for (; c != EOF && std::isdigit(c); c = in.get()) value = std::min<std::int64_t>(value * 10 + (c - '0'), INT64_MAX / 16);
  return value;
}

// PAM (P7): "WIDTH n" and "HEIGHT n" lines before ENDHDR.
std::optional<cv::Size> pam(std::istream& in) {
  std::int64_t width = -1, height = -1;
  std::string line;
  // Starts just after "P7", so the first line read is the rest of that one and matches no key.
  for (int lines = 0; lines < 64 && std::getline(in, line); ++lines) {
    std::istringstream words(line);
    std::string key;
    std::int64_t value = -1;
    words >> key >> value;
    if (key == "ENDHDR") return size(width, height);
    if (key == "WIDTH") width = value;
    if (key == "HEIGHT") height = value;
  }
  return std::nullopt;
}

// Radiance HDR: header lines, an empty line, then the resolution line such as
// "-Y 480 +X 640" (rows first when Y comes first).
std::optional<cv::Size> hdr(std::istream& in) {
  std::string line;
  for (int lines = 0; lines < 256 && std::getline(in, line); ++lines) {
    if (!line.empty()) continue;
    if (!std::getline(in, line)) return std::nullopt;
    std::istringstream words(line);
    std::string first, second;
    std::int64_t a = -1, b = -1;
    words >> first >> a >> second >> b;
    if (first.size() != 2 || second.size() != 2) return std::nullopt;
    // For "-Y 480 +X 640" a is 480 and b is 640, hence size(b, a). The signs only tell the scan
    // direction and are not looked at.
    if (first[1] == 'Y' && second[1] == 'X') return size(b, a);
    if (first[1] == 'X' && second[1] == 'Y') return size(a, b);
    return std::nullopt;
  }
  return std::nullopt;
}

// A JPEG 2000 codestream's SIZ segment, just after the SOC marker.
std::optional<cv::Size> j2kCodestream(std::istream& in) {
  std::optional<std::string> siz = read(in, 24);
  if (!siz || siz->compare(0, 2, "\xFF\x51") != 0) return std::nullopt;
  // The picture is the reference grid less its offset: an extent of 700 with an offset of 60 gives
  // 640. Widening first lets an offset beyond the extent go negative, which size() refuses.
  std::int64_t width = std::int64_t(bigEndian32(*siz, 6)) - bigEndian32(*siz, 14);
  std::int64_t height = std::int64_t(bigEndian32(*siz, 10)) - bigEndian32(*siz, 18);
  return size(width, height);
}

// A JP2 file: the boxes up to the header box's image header (ihdr: height, width).
std::optional<cv::Size> jp2(std::istream& in) {
  in.clear();
  // Past the 12-byte signature box that headerSize has matched.
  in.seekg(12);
  for (int boxes = 0; boxes < 64; ++boxes) {
    std::optional<std::string> box = read(in, 8);
    if (!box) return std::nullopt;
    std::uint64_t length = bigEndian32(*box, 0);
    std::string type = box->substr(4, 4);
    // Only the 8-byte box header has been consumed, so the next round reads the first box inside
    // it.
    if (type == "jp2h") continue;  // a superbox: its boxes follow
    if (type == "ihdr") {
      std::optional<std::string> ihdr = read(in, 8);
      if (!ihdr) return std::nullopt;
      return size(bigEndian32(*ihdr, 4), bigEndian32(*ihdr, 0));
    }
    if (length < 8) return std::nullopt;  // 0 (to the end) or 1 (64-bit) before the header: none here
    if (!in.ignore(static_cast<std::streamsize>(length - 8))) return std::nullopt;
  }
  return std::nullopt;
}

// OpenEXR: the header's attributes (name, type, size, value) up to dataWindow,
// a box2i of xMin, yMin, xMax, yMax.
std::optional<cv::Size> exr(std::istream& in) {
  in.clear();
  in.seekg(8);
  for (int attributes = 0; attributes < 256; ++attributes) {
    std::string name, type;
    // An empty name is the zero byte that closes the header: no dataWindow came before it.
    if (!std::getline(in, name, '\0') || name.empty() || !std::getline(in, type, '\0')) return std::nullopt;
    std::optional<std::string> length = read(in, 4);
    if (!length) return std::nullopt;
    std::uint32_t bytes = littleEndian32(*length, 0);
    if (name == "dataWindow" && type == "box2i" && bytes == 16) {
      std::optional<std::string> box = read(in, 16);
      if (!box) return std::nullopt;
      auto at = [&](std::size_t i) { return std::int64_t(static_cast<std::int32_t>(littleEndian32(*box, i))); };
      // Both corners belong to the window, hence the + 1: xMin -10 and xMax 629 make 640.
      return size(at(8) - at(0) + 1, at(12) - at(4) + 1);
    }
    if (!in.ignore(bytes)) return std::nullopt;
  }
  return std::nullopt;
}


// After the start of a JPEG: segment by segment, and through each scan's
// entropy-coded data (where 0xFF 0x00 is a data byte, 0xFF 0xD0..0xD7 a restart
// and 0xFF fill bytes pad), up to the end-of-image marker.
bool reachesJpegEnd(std::istream& in) {
  // Reads the buffer directly from the stream's present position, which must be just after the
  // start-of-image marker.
  std::istreambuf_iterator<char> at(in), end;
  auto next = [&]() -> int {
    if (at == end) return EOF;
    int c = static_cast<unsigned char>(*at);
    ++at;
    return c;
  };
  auto skip = [&](std::uint32_t bytes) {
    for (; bytes > 0; --bytes) {
      if (next() == EOF) return false;
    }
    return true;
  };
  int marker = -1;  // a marker met inside a scan's data, not yet taken
  for (;;) {
    int c = marker;
    marker = -1;
    if (c < 0) {
      if (next() != 0xFF) return false;
      c = next();
    }
    while (c == 0xFF) c = next();
    if (c == EOF) return false;
    if (c == 0xD9) return true;
    if (c == 0x01 || (c >= 0xD0 && c <= 0xD8)) continue;  // markers without a length
    int high = next(), low = next();
    // Testing `low` is enough: if `high` already met the end, so does `low`.
    if (low == EOF || ((high << 8) | low) < 2) return false;
    if (!skip(static_cast<std::uint32_t>((high << 8) | low) - 2)) return false;
    // Only a start-of-scan segment is followed by entropy-coded data; after any other the next
    // marker comes at once.
    if (c != 0xDA) continue;
    for (;;) {  // the scan's data, up to the marker after it
      int d = next();
      if (d == EOF) return false;
      if (d != 0xFF) continue;
      int e = next();
      while (e == 0xFF) e = next();
      if (e == EOF) return false;
      if (e == 0x00 || (e >= 0xD0 && e <= 0xD7)) continue;
      // Both bytes of this marker are consumed, so it is handed to the outer loop, which would
      // otherwise look for a fresh 0xFF. With FF D9 after the data, the next round takes 0xD9 and
      // returns true; a further scan of a progressive file goes on the same way.
      marker = e;
      break;
    }
  }
}

}  // namespace

bool hasSizedSignature(const std::string& head) {
  // The length is passed because some signatures contain zero bytes, where a plain C string would
  // end. A head shorter than the signature does not match.
  auto starts = [&](const char* signature, std::size_t length) { return head.compare(0, length, signature, length) == 0; };
  return starts("\xFF\xD8", 2) || starts("\x89PNG\r\n\x1A\n", 8) || (starts("RIFF", 4) && head.size() >= 12 &&
         head.compare(8, 4, "WEBP") == 0) || starts("BM", 2) || starts("II*\0", 4) || starts("MM\0*", 4) ||
         starts("II+\0", 4) || starts("MM\0+", 4) || (head.size() >= 2 && head[0] == 'P' &&
         std::strchr("1234567fF", head[1]) != nullptr && head[1] != '\0') || starts("\x59\xA6\x6A\x95", 4) ||
         starts("#?", 2) || starts("\0\0\0\x0CjP  \r\n\x87\n", 12) || starts("\xFF\x4F\xFF\x51", 4) ||
         starts("\x76\x2F\x31\x01", 4) || starts("GIF87a", 6) || starts("GIF89a", 6);
}

std::optional<cv::Size> headerSize(std::istream& in) {
  std::string head(32, '\0');
  in.read(&head[0], 32);
  // Cut to what was really read, so the length checks below hold for tiny files.
  head.resize(static_cast<std::size_t>(in.gcount()));
  // Clears first, since a short first read leaves failbit set and seekg would then do nothing.
  auto from = [&](std::streamoff position) -> std::istream& {
    in.clear();
    in.seekg(position);
    return in;
  };
  if (head.compare(0, 2, "\xFF\xD8") == 0) return jpeg(from(2));
  if (head.size() >= 24 && head.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0 && head.compare(12, 4, "IHDR") == 0) {
    return size(bigEndian32(head, 16), bigEndian32(head, 20));
  }
  if (head.size() >= 16 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WEBP") == 0) return webp(head);
  if (head.compare(0, 2, "BM") == 0) return bmp(head);
  if (head.size() >= 8 && (head.compare(0, 4, "II*\0", 4) == 0 || head.compare(0, 4, "MM\0*", 4) == 0 ||
                           head.compare(0, 4, "II+\0", 4) == 0 || head.compare(0, 4, "MM\0+", 4) == 0)) {
    return tiff(in, head);
  }
  if (head.size() >= 2 && head[0] == 'P' && head[1] == '7') return pam(from(2));
  // strchr also finds the string's closing zero, so a zero second byte is ruled out beforehand.
  if (head.size() >= 2 && head[0] == 'P' && head[1] != '\0' && std::strchr("123456fF", head[1])) {
    std::istream& numbers = from(2);
    std::optional<std::int64_t> width = pnmNumber(numbers);
    std::optional<std::int64_t> height = width ? pnmNumber(numbers) : std::nullopt;
    return height ? size(*width, *height) : std::nullopt;
  }
  if (head.size() >= 12 && head.compare(0, 4, "\x59\xA6\x6A\x95") == 0) {  // Sun raster
    return size(bigEndian32(head, 4), bigEndian32(head, 8));
  }
  if (head.compare(0, 2, "#?") == 0) return hdr(from(0));
  // Built with its length because the signature begins with zero bytes; as a C string it would be
  // empty.
  if (head.size() >= 12 && head.compare(0, 12, std::string("\0\0\0\x0CjP  \r\n\x87\n", 12)) == 0) return jp2(in);
  if (head.compare(0, 2, "\xFF\x4F") == 0) return j2kCodestream(from(2));
  if (head.size() >= 8 && head.compare(0, 4, "\x76\x2F\x31\x01") == 0) return exr(in);
  if (head.size() >= 10 && (head.compare(0, 6, "GIF87a") == 0 || head.compare(0, 6, "GIF89a") == 0)) {
    return size(littleEndian16(head, 6), littleEndian16(head, 8));
  }
  return std::nullopt;
}

bool jpegCutShort(std::istream& in) {
  // An earlier reader such as headerSize may have left the stream failed or far into the file.
  in.clear();
  in.seekg(0);
  char start[2] = {};
  if (!in.read(start, 2) || start[0] != '\xFF' || start[1] != '\xD8') return false;
  return !reachesJpegEnd(in);
}

}  // namespace image_header
