/*
 * Builds a list of who appears in which video and when, and writes it as CSV or as an HTML page.
 * Gallery appearances are first flattened into rows, each carrying its video's report path as seen
 * from the page. The CSV keeps the rows in that order, while the page regroups them by person and
 * then by video, with links into the reports. The ending of the output path chooses the form, and
 * the text is complete before the file is written.
 */
#include "recognizer/index/appearance_index.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "recognizer/output/contact_sheet.hpp"
#include "recognizer/output/csv_output.hpp"
#include "recognizer/output/label_text.hpp"
#include "recognizer/output/report.hpp"
#include "recognizer/video/face_result.hpp"

namespace fs = std::filesystem;

namespace {

// Milliseconds to seconds with three decimals: 12345.6 becomes "12.346".
std::string seconds(double ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", ms / 1000);
  return text;
}

// A missing score gives an empty cell, which keeps it apart from a real score of 0, written "0".
std::string scoreText(const std::optional<double>& score) {
  if (!score) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", *score);
  return text;
}

// A path as a URL's path: every byte but letters, digits, "-._~" and "/" as %XX.
std::string urlPath(const std::string& path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string url;
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("-._~/", c)) {
      url += static_cast<char>(c);
    } else {
      // The high and low four bits pick one hex digit each: a space, 0x20, becomes "%20". The
      // loop's unsigned char keeps both indexes within 0 to 15 for bytes above 127.
      url += {'%', digits[c >> 4], digits[c & 15]};
    }
  }
  return url;
}

// `report` (a name in `reportsIn`) as a path from `pageDir`.
std::string reportFromPage(const std::string& report, const std::string& reportsIn, const std::string& pageDir) {
  if (report.empty()) return "";
  std::error_code failed;
  // Both ends are made absolute and canonical because lexically_relative only compares path text.
  // Report "a.html" in "out", seen from "out/pages", gives "../a.html". The weak form also accepts
  // a path that does not exist yet.
  fs::path target = fs::weakly_canonical(fs::absolute(fs::path(reportsIn.empty() ? "." : reportsIn) / report), failed);
  if (failed) return "";
  fs::path from = fs::weakly_canonical(fs::absolute(pageDir.empty() ? "." : pageDir), failed);
  if (failed) return "";
  return target.lexically_relative(from).string();
}

// People as people sort names, then strangers by id, then "none".
bool personBefore(const IndexRow& a, const IndexRow& b) {
  // The stranger number is tested before the name, so a row with a positive number ranks as a
  // stranger whatever its name says.
  auto rank = [](const IndexRow& r) { return r.stranger > 0 ? 1 : r.name == "none" ? 2 : 0; };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  if (rank(a) == 1) return a.stranger < b.stranger;
  return sortsBefore(a.name, b.name);
}

const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222;background:#fafafa}"
    ".person{margin:10px 0;padding:6px 10px;background:#fff;border:1px solid #ddd}"
    ".person h2{margin:4px 0}.video{margin:4px 0 4px 1em}.video a{color:#3a7bd5}"
    ".range{display:inline-block;margin-right:1em}.stranger h2{color:#c0392b}"
    ".note{font-size:12px;color:#555}";

}  // namespace

// No sources means every video in the gallery; otherwise the order of `sources` is kept and one
// the gallery does not hold is passed over.
std::vector<IndexRow> indexRows(const Gallery& gallery, const std::vector<std::string>& sources,
                                const std::string& reportsIn, const std::string& pageDir) {
  std::vector<GalleryVideo> videos;
  if (sources.empty()) {
    videos = gallery.videos();
  } else {
    for (const std::string& source : sources) {
      if (const GalleryVideo* video = gallery.video(source)) videos.push_back(*video);
    }
  }
  std::vector<IndexRow> rows;
  for (const GalleryVideo& video : videos) {
    const std::string report = reportFromPage(video.report, reportsIn, pageDir);
    std::vector<IndexRow> of;
    for (const GalleryAppearance& a : gallery.appearancesOf(video)) {
      of.push_back({shownName(a.name, a.stranger), a.stranger, a.source, a.track, a.startMs, a.endMs, a.faces,
                    a.score, report});
    }
    // Sorted within one video only, by start and then by track, so the order of the videos
    // themselves is left alone.
    std::stable_sort(of.begin(), of.end(), [](const IndexRow& x, const IndexRow& y) {
      return x.startMs < y.startMs || (x.startMs == y.startMs && x.track < y.track);
    });
    rows.insert(rows.end(), of.begin(), of.end());
  }
  return rows;
}

std::string indexCsv(const std::vector<IndexRow>& rows) {
  std::string csv = "name,video,start,end,faces,score\n";
  for (const IndexRow& r : rows) {
    csv += csvField(r.name) + "," + csvField(r.video) + "," + seconds(r.startMs) + "," + seconds(r.endMs) + "," +
           std::to_string(r.faces) + "," + scoreText(r.score) + "\n";
  }
  return csv;
}

std::string indexHtml(const std::vector<IndexRow>& rows) {
  std::vector<IndexRow> people = rows;
  // Sorts a copy, because the original order of `rows` is needed again below for each person's
  // videos.
  std::stable_sort(people.begin(), people.end(), personBefore);
  std::string html = std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                 "<title>lorvex: who appears where</title><style>") +
                     kStyle + "</style></head><body><h1>Who appears where</h1><p class=\"note\">" +
                     countText(static_cast<long long>(rows.size()), "appearance", "appearances") +
                     ". Times into each video: m:ss.s, or h:mm:ss.s from one hour on.</p>";
  // Each turn takes a run of equal names in the sorted copy as one section. `end` moves at least
  // one past `i`, so the loop is sure to finish.
  for (size_t i = 0; i < people.size();) {
    const std::string name = people[i].name;
    size_t end = i;
    while (end < people.size() && people[end].name == name) end++;
    // This person's rows in the batch's order of videos.
    std::vector<const IndexRow*> own;
    for (const IndexRow& r : rows) {
      if (r.name == name) own.push_back(&r);
    }
    // Distinct videos in the order they first occur among this person's rows.
    std::vector<std::string> videos;
    for (const IndexRow* r : own) {
      if (std::find(videos.begin(), videos.end(), r->video) == videos.end()) videos.push_back(r->video);
    }
    html += std::string("<section class=\"person") + (people[i].stranger > 0 ? " stranger" : "") +
            "\" data-person=\"" + htmlEscaped(name) + "\"><h2>" + htmlEscaped(name) + "</h2><p class=\"note\">" +
            countText(static_cast<long long>(own.size()), "appearance", "appearances") + " in " +
            countText(static_cast<long long>(videos.size()), "video", "videos") + "</p>";
    for (const std::string& video : videos) {
      std::string report;
      std::string ranges;
      for (const IndexRow* r : own) {
        if (r->video != video) continue;
        // Rows of one video carry the same report path from indexRows, so it does not matter which
        // of them sets it last.
        report = r->report;
        const std::string range = videoTime(r->startMs) + " - " + videoTime(r->endMs);
        // The path is percent-coded before "#track-" is added, so a "#" in a file name becomes
        // "%23" and cannot be taken for the start of the anchor. Without a report the time range
        // stands as plain text.
        ranges += "<span class=\"range\">" +
                  (r->report.empty() ? range
                                     : "<a href=\"" + htmlEscaped(urlPath(r->report)) + "#track-" +
                                           std::to_string(r->track) + "\">" + range + "</a>") +
                  "</span>";
      }
      const std::string shown = htmlEscaped(printableText(video));
      html += "<div class=\"video\">" +
              (report.empty() ? "<b>" + shown + "</b>"
                              : "<a class=\"report\" href=\"" + htmlEscaped(urlPath(report)) + "\"><b>" + shown +
                                    "</b></a>") +
              ": " + ranges + "</div>";
    }
    html += "</section>";
    i = end;
  }
  return html + "</body></html>\n";
}

// The case of the ending does not matter: "Index.HTM" is a page, while "index.csv" or a name with
// no ending gives CSV.
bool isHtmlIndex(const std::string& path) {
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto endsWith = [&lower](const std::string& ending) {
    // The length is compared first, since the subtraction would wrap round for a path shorter than
    // the ending.
    return lower.size() >= ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0;
  };
  return endsWith(".html") || endsWith(".htm");
}

// Without `replace` the write goes through the function for new files, and a name already taken
// (EEXIST) gets a message of its own. Success is "", as with the other error lines.
std::string writeIndex(const std::string& path, const std::vector<IndexRow>& rows, bool replace) {
  const std::string text = isHtmlIndex(path) ? indexHtml(rows) : indexCsv(rows);
  if (replace ? writeFileAtomically(path, text) : writeNewFileAtomically(path, text)) return "";
  if (errno == EEXIST) return replaceableNameLine(printableText(path));
  return "Error: cannot write the index " + printableText(path) + ": " + std::strerror(errno);
}
