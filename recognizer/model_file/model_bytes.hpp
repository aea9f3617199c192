// A model file's bytes, read and written whole by this room rather than by
// cv::FileStorage, so that what is read is bounded before it is parsed and a
// failed write says why (FileStorage reports neither).
//
// readModelText reads the file (inflating it when its name ends in .gz, in any
// case), and refuses a compressed file that unpacks to more than
// kMaxUnpackRatio times its size plus kUnpackAllowance: no model compresses
// that well, a decompression bomb does. checkDeclaredSize then refuses a text
// larger than a model of the sizes its header declares can be, before
// FileStorage builds its tree (about twice the text) from it.
// writeModelText writes `text` (deflated for a .gz name) to `path`, synced,
// and returns "" or the system's reason (errno text: "No space left on
// device"). Each returns "" or what is wrong, without the file name.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kMaxUnpackRatio = 64;
constexpr std::size_t kUnpackAllowance = 16u << 20;

// Whether the name ends in .gz, in any case.
bool isCompressedName(const std::string& path);

// A model's text as read: whole while it is at most kKeptText bytes, else only
// its first and last kKeptText bytes (where the sizes are declared), so that
// reading a large one takes bounded memory; FileStorage then reads the file.
constexpr std::size_t kKeptText = 64u << 20;
struct ModelText {
  std::size_t size = 0;  // of the whole text
  std::string text;      // all of it, when whole()
  std::string head, tail;
  bool keepAll = false;  // keep all, however large
  bool whole() const { return keepAll || size <= kKeptText; }
};

std::string readModelText(const std::string& path, ModelText& read);

// All of the text, however large (for a compressed file whose ending
// FileStorage does not know, such as .GZ).
std::string readWholeModelText(const std::string& path, std::string& text);

// The most text a model can take whose header declares faces of faceWidth x
// faceHeight pixels, Wopt's people - 1 columns and nearestNeighbour's sample
// rows, and whose embedding route ends with its faceCount and personCount, in
// any of the three formats; a declaration the text lacks counts as small (the
// parse then names what is missing).
std::string checkDeclaredSize(const ModelText& read);

std::string writeModelText(const std::string& path, const std::string& text);
