// The who-appears-where index over a gallery (--index OUT.csv or OUT.html):
// one row per appearance of everyone, known people, strangers (stranger-K)
// and "none", in every video the gallery says is done, in the batch's order
// (the gallery's own when it is read alone), each video's by start:
//   name,video,start,end,faces,score
// (times in seconds into the video, to the millisecond; the video as the run
// names it; the score empty without one; fields quoted as CSV quotes them).
// The HTML page is one element per person (data-person="NAME"), known people
// as people sort names, then strangers by id, then "none", each with every
// video they appear in and each time range there, linking the appearance in
// that video's report when the run wrote one (a path relative to the page).
// Self-contained: styles inline, no script, nothing fetched, every text
// escaped.
//
// Ensures: written whole or not at all, only under a name that is free (or,
// with `replace`, in one step over the file there); "" or one error line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recognizer/strangers/gallery.hpp"

struct IndexRow {
  std::string name;    // as the outputs show it: stranger-K for a stranger
  int stranger = 0;
  std::string video;   // the source
  int track = 0;
  double startMs = 0, endMs = 0;
  long long faces = 0;
  std::optional<double> score;
  std::string report;  // the video's report, as a path from the page's folder ("" without one)
};

// The rows of `sources` (in that order; every done video of the gallery, in
// its order, when empty) that the gallery holds. `reportsIn` is the folder the
// gallery's report names lie in ("" : the working folder), `pageDir` the
// folder of the page the report paths are written for.
std::vector<IndexRow> indexRows(const Gallery& gallery, const std::vector<std::string>& sources,
                                const std::string& reportsIn, const std::string& pageDir);

std::string indexCsv(const std::vector<IndexRow>& rows);
std::string indexHtml(const std::vector<IndexRow>& rows);

// Whether `path` names an HTML page (.html or .htm, in any case); else CSV.
bool isHtmlIndex(const std::string& path);

// The index of `rows` at `path`, CSV or HTML by its ending.
std::string writeIndex(const std::string& path, const std::vector<IndexRow>& rows, bool replace);
