// A model file's bytes, read and written whole by this room rather than by
// cv::FileStorage, so that what is read is bounded before it is parsed and a
// failed write says why (FileStorage reports neither).
//
// readModelText reads the file (inflating it when its name ends in .gz, in any
// case) into `text`, and refuses a compressed file that unpacks to more than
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

// Whether FileStorage's format ending of `path` ends in .gz, in any case.
bool isCompressedName(const std::string& path);

std::string readModelText(const std::string& path, std::string& text);

// The most text a model can take whose header declares faces of faceWidth x
// faceHeight pixels, Wopt's people - 1 columns and nearestNeighbour's sample
// rows, in any of the three formats; a declaration the text lacks counts as
// small (the parse then names what is missing).
std::string checkDeclaredSize(const std::string& text);

std::string writeModelText(const std::string& path, const std::string& text);
