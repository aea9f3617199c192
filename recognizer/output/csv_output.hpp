// One row per face as CSV (--format csv), for spreadsheets and data frames:
//   frame,timeMs,x,y,width,height,name,score
// a header line first, then a row per face in the order the JSON records take.
// Fields are quoted as RFC 4180 says: a field holding a comma, a double quote,
// CR or LF is put in double quotes, and each double quote in it doubled; lines
// end with LF. name holds the label's bytes as they are, but that a name a
// spreadsheet would run as a formula ("=...", "+", "-", "@") starts with an
// apostrophe (common/csv_field.hpp; the JSON records keep it exact); score is the stranger
// rule's value for the face, empty when it has none. Numbers are written as the
// JSON records write them.
//
// With tracks, a last column `track` holds the face's track.
//
// Ensures: every write is checked (checked_output.hpp); the header is written
// even when no face is found.
#pragma once

#include <cstdio>
#include <string>

#include "common/csv_field.hpp"
#include "recognizer/video/frame_loop.hpp"

extern const char* const kCsvHeader;  // with its line end
extern const char* const kCsvTrackedHeader;

// The row of one face, with its line end.
std::string csvRow(const FaceResult& face, bool tracked = false);

FrameConsumer csvLines(std::FILE* out, bool tracked = false);
