/*
 * Builds a self-contained HTML page about a run, for video by appearance and for still photos by
 * name. The consumers made at the end of the file each hold one report object through a
 * shared_ptr; its callbacks collect faces while the run goes on, and the page is put together in
 * memory and written only at the finish. For video, a track's faces gather in a FaceStrip until
 * the track ends as an appearance or is dropped. Both pages share the style sheet, the escaping
 * and the face strips, whose crops are embedded as base64 JPEG.
 */
#include "recognizer/output/report.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"
#include "recognizer/output/contact_sheet.hpp"
#include "recognizer/output/label_text.hpp"

std::vector<ReportPerson> reportPeople(const TrainedRecognizer& recognizer, int faces) {
  std::vector<ReportPerson> people;
  // A model of the embedding route alone has no machines, and a loaded one no training faces.
  const ImageSet empty("none");
  const ImageSet& set = recognizer.trainingSet ? *recognizer.trainingSet : empty;
  for (const std::string& label : namedPeople(recognizer)) {
    ReportPerson person{label, {}};
    for (const ImageClass& imageClass : set.imageClasses) {
      if (imageClass.className != label) continue;
      for (const cv::Mat& sample : imageClass.samples) {
        // Leaves only this class's samples. A later class of the same name gets here with the
        // count already full and adds nothing.
        if (static_cast<int>(person.trainingFaces.size()) >= faces) break;
        // Only a sample with exactly kCropSize * kCropSize elements can be reshaped to a square
        // face; others are passed over. The clone gives the report its own pixels, independent of
        // the training set.
        if (sample.total() == static_cast<size_t>(kCropSize * kCropSize)) {
          person.trainingFaces.push_back(sample.reshape(1, kCropSize).clone());
        }
      }
    }
    // A person without training faces is still listed, and the page says that the model keeps
    // none.
    people.push_back(person);
  }
  return people;
}

std::vector<TimelineTick> timelineTicks(double lastMs) {
  // Steps people read a clock by, from a second to a day, then whole days.
  static const long long kSteps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,   600,
                                     900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
  // A time that is negative or not finite counts as 0, which gives the single tick 0:00.
  const double seconds = std::isfinite(lastMs) ? std::max(lastMs, 0.0) / 1000 : 0;
  long long step = 0;
  for (long long s : kSteps) {
    // The tick at 0 counts too, hence the - 1. If the limit were 11 ticks, 95 seconds would pass
    // over the step 5 (19 > 10) and take 10, with ticks from 0:00 to 1:30.
    if (seconds / static_cast<double>(s) <= kMostTimelineTicks - 1) {
      step = s;
      break;
    }
  }
  // Longer than the largest step can cover, so whole days, rounded up. With a limit of 11, a
  // length of 11.5 days gives ceil(1.15) = 2 days a step.
  if (step == 0) step = 86400 * static_cast<long long>(std::ceil(seconds / 86400 / (kMostTimelineTicks - 1)));
  std::vector<TimelineTick> ticks;
  for (long long at = 0; static_cast<double>(at) <= seconds; at += step) {
    char label[48];
    // 75 seconds read "1:15" and 3675 seconds "1:01:15".
    if (at < 3600) std::snprintf(label, sizeof label, "%lld:%02lld", at / 60, at % 60);
    else std::snprintf(label, sizeof label, "%lld:%02lld:%02lld", at / 3600, at / 60 % 60, at % 60);
    ticks.push_back({1000.0 * static_cast<double>(at), label});
  }
  return ticks;
}

// Works through the input once, so the & of an entity it has just written is not escaped again.
// Both kinds of quote are covered, which lets the result stand in attribute values as well as in
// element content.
std::string htmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

namespace {

struct KeptFace {
  double timeMs;
  cv::Mat crop;
};

// A track's faces thinned as it grows: every `stride`-th face, and the last.
struct FaceStrip {
  // kept[i] is the track's face number i * stride, counted from 0. Halving the list and doubling
  // the stride together keep this true.
  std::vector<KeptFace> kept;
  KeptFace last;
  long long seen = 0;
  long long stride = 1;

  void add(const FaceResult& face) {
    // Kept for every face, also those the stride skips, so that shown can end with the track's
    // real last face. The clone keeps the pixels beyond the frame they came from.
    last = {face.timeMs, face.crop.clone()};
    if (seen++ % stride != 0) return;
    kept.push_back(last);
    // Bounds the memory of a long track. If kReportFacesPerAppearance were 5, the tenth kept face
    // would thin faces 0 to 9 down to 0, 2, 4, 6, 8 and set the stride to 2; the next one kept is
    // then face 10.
    if (static_cast<int>(kept.size()) < 2 * kReportFacesPerAppearance) return;
    std::vector<KeptFace> half;
    for (size_t i = 0; i < kept.size(); i += 2) half.push_back(kept[i]);
    kept = half;
    stride *= 2;
  }

  // The first, the last and evenly spaced faces between.
  std::vector<KeptFace> shown() const {
    std::vector<KeptFace> all = kept;
    // The last face has the number seen - 1; it is missing from `kept` when that is no multiple of
    // the stride. After ten faces and one halving, 9 % 2 is 1, so face 9 is added back.
    if (seen > 1 && (seen - 1) % stride != 0) all.push_back(last);
    if (static_cast<int>(all.size()) <= kReportFacesPerAppearance) return all;
    std::vector<KeptFace> picked;
    const double n = static_cast<double>(all.size() - 1);
    for (int k = 0; k < kReportFacesPerAppearance; k++) {
      // Needs kReportFacesPerAppearance to be at least 2. With 8 faces and a limit of 5, the
      // places 0, 1.75, 3.5, 5.25 and 7 round to 0, 2, 4, 5 and 7, so the first and the last are
      // included.
      picked.push_back(all[static_cast<size_t>(std::lround(n * k / (kReportFacesPerAppearance - 1)))]);
    }
    return picked;
  }
};

const char* kTimesNote = "Times into the video: m:ss.s, or h:mm:ss.s from one hour on.";

struct EndedAppearance {
  Appearance appearance;
  std::vector<KeptFace> faces;
};

// Three bytes make 24 bits and so four digits; a short last group is padded with "=". The single
// byte 0x4D gives 19, 16 and two pads, "TQ==".
std::string base64(const std::vector<unsigned char>& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    text += digits[(v >> 18) & 63];
    text += digits[(v >> 12) & 63];
    text += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return text;
}

// A name shown on the page, isolated from the text around it: a right-to-left
// override in a label (U+202E) would otherwise reorder the times and counts
// after it. In element content the <bdi> element isolates it; in an attribute,
// where no element can stand, the first-strong and pop isolates (U+2068, U+2069).
std::string isolatedName(const std::string& name) { return "<bdi>" + htmlEscaped(name) + "</bdi>"; }
std::string attributeName(const std::string& name) { return "\u2068" + htmlEscaped(name) + "\u2069"; }

// Faces side by side in one JPEG (one file's headers instead of one per face:
// a strip of five costs about what two single faces do), shown at twice their size.
std::string stripImage(const std::vector<cv::Mat>& crops, const std::string& alt) {
  std::vector<cv::Mat> tiles;
  for (const cv::Mat& crop : crops) {
    if (crop.empty()) continue;
    cv::Mat tile;
    // hconcat joins only pictures of one type and one height, so gray crops become BGR and each
    // tile is brought to the same square.
    if (crop.channels() == 1) cv::cvtColor(crop, tile, cv::COLOR_GRAY2BGR);
    else tile = crop;
    cv::resize(tile, tile, cv::Size(kCropSize, kCropSize));
    tiles.push_back(tile);
  }
  std::vector<unsigned char> bytes;
  cv::Mat strip;
  // With no crop to show, or when encoding fails, the result is an empty string and the page goes
  // without the image.
  if (tiles.empty()) return "";
  cv::hconcat(tiles, strip);
  if (!cv::imencode(".jpg", strip, bytes, {cv::IMWRITE_JPEG_QUALITY, 75})) return "";
  return "<img src=\"data:image/jpeg;base64," + base64(bytes) + "\" width=\"" + std::to_string(80 * tiles.size()) +
         "\" height=\"80\" alt=\"" + attributeName(alt) + "\">";
}

// The strip and, under each face, its caption.
std::string captionedStrip(const std::vector<cv::Mat>& crops, const std::vector<std::string>& captions,
                           const std::string& alt) {
  // The captions go in as HTML, so a caller has to escape any free text in them first; `alt` is
  // plain text, which stripImage escapes itself. The captions may be empty, as for training faces.
  std::string html = "<div class=\"strip\">" + stripImage(crops, alt) + "<div class=\"times\">";
  for (const std::string& caption : captions) html += "<span class=\"t\">" + caption + "</span>";
  return html + "</div></div>";
}

// Three significant digits: 0.01234 reads "0.0123". A dash stands for an appearance without a
// score.
std::string scoreText(const std::optional<double>& score) {
  if (!score) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", *score);
  return text;
}

// An appearance in words, its name isolated as element content or, `inAttribute`, in an attribute.
std::string barTitle(const Appearance& a, bool inAttribute) {
  const std::string name = inAttribute ? attributeName(shownName(a)) : isolatedName(shownName(a));
  return name + ": " + videoTime(a.startMs) + " to " + videoTime(a.endMs) + ", " + countText(a.faces, "face", "faces") +
         ", score " + scoreText(a.score);
}

// The .t width of 80px has to match the 80 pixels stripImage gives each face, or the captions
// drift from their faces. The bars and ticks are placed in percent of .lane-bars, and min-width
// keeps a very short appearance visible.
const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222;background:#fafafa}"
    "table{border-collapse:collapse}td,th{padding:2px 10px;text-align:left}"
    ".lane{display:flex;align-items:center;margin:3px 0}.lane-name{width:9em;font-weight:bold}"
    ".lane-bars{position:relative;flex:1;height:18px;background:#e6e6e6}"
    ".bar{position:absolute;top:2px;height:14px;min-width:3px;background:#3a7bd5;display:block}"
    ".strangers .bar{background:#c0392b}"
    ".axis .lane-bars{background:none;border-top:1px solid #888;height:22px}"
    ".tick{position:absolute;top:0;padding-top:6px;font-size:11px;transform:translateX(-50%)}"
    ".tick:before{content:\"\";position:absolute;left:50%;top:0;height:5px;border-left:1px solid #888}"
    ".note{font-size:12px;color:#555}"
    ".cut{padding:6px;background:#fdecea;border:1px solid #c0392b}"
    ".appearance{margin:10px 0;padding:6px;background:#fff;border:1px solid #ddd}"
    ".times{display:flex}.t{width:80px;text-align:center;font-size:11px}.t a{color:#3a7bd5}"
    "img{image-rendering:pixelated;display:block}"
    ".person{display:flex;gap:2em;margin:10px 0;padding:6px;background:#fff;border:1px solid #ddd}";

// How the lanes and the summary order names: people (and names that are no
// one's) as people sort names, then strangers by id, then "none".
int nameRank(const std::string& name, int stranger) { return stranger > 0 ? 1 : name == "none" ? 2 : 0; }

// Collects a video run and writes its page. Each frame goes through take; a track then leaves
// strips_ through ended or dropped, and finish renders from ended_ alone. A track still open at
// finish therefore does not appear, so the caller has to end its appearances first.
class HtmlReport {
 public:
  HtmlReport(std::string path, std::vector<ReportPerson> people, bool replace)
      : path_(std::move(path)), people_(std::move(people)), replace_(replace) {}

  std::string take(const SearchedFrame& searched) {
    frames_++;
    // The largest time seen, which is the right end of the timeline's scale; a stamp that goes
    // back does not shorten it.
    lastMs_ = std::max(lastMs_, searched.stamp.timeMs);
    for (const FaceResult& face : searched.faces) {
      faces_++;
      strips_[face.track].add(face);
    }
    return "";
  }

  std::string ended(const Appearance& appearance) {
    auto strip = strips_.find(appearance.track);
    // Has to come after take has seen the track's faces, since the strip is thinned to its final
    // choice here. An appearance whose track has no strip is still listed, without faces.
    ended_.push_back({appearance, strip == strips_.end() ? std::vector<KeptFace>() : strip->second.shown()});
    // Releases the crops that were not chosen; if the same track number came again, it would start
    // a new strip.
    if (strip != strips_.end()) strips_.erase(strip);
    return "";
  }

  // A track that is no appearance keeps no strip.
  void dropped(int track) { strips_.erase(track); }

  // `note`: "" for a whole run, else why it was cut short, said at the top.
  std::string finish(const std::string& note = "") const {
    // The page is complete in memory before the file is touched.
    std::string html = page(note);
    if (replace_ ? writeFileAtomically(path_, html) : writeNewFileAtomically(path_, html)) return "";
    // EEXIST, a name already taken, has a message of its own; other failures are reported with the
    // system's reason.
    if (errno == EEXIST) return replaceableNameLine(printableText(path_));
    return "Error: cannot write the report " + printableText(path_) + ": " + std::strerror(errno);
  }

 private:
  // The known people and the names that are no one's, as people sort names
  // (nameSortKey), then each stranger by id (--strangers), then "none", the
  // strangers without an id, last (left out when every stranger has an id).
  std::vector<std::string> laneNames() const {
    std::vector<std::string> names;
    for (const ReportPerson& person : people_) {
      // A person labelled "none" is left out here because that lane is added at the end; otherwise
      // it would stand twice.
      if (person.name != "none") names.push_back(person.name);
    }
    std::set<int> strangers;
    bool unnamed = false;
    for (const EndedAppearance& e : ended_) {
      const Appearance& a = e.appearance;
      // The id is looked at before the name, so a stranger with an id does not also open the
      // "none" lane. The set puts the ids in rising order, each once.
      if (a.stranger > 0) strangers.insert(a.stranger);
      else if (a.name == "none") unnamed = true;
      else if (std::find(names.begin(), names.end(), a.name) == names.end()) names.push_back(a.name);
    }
    std::stable_sort(names.begin(), names.end(), sortsBefore);
    for (int stranger : strangers) names.push_back(strangerLabel(stranger));
    // A run with no strangers at all still gets an empty "none" lane.
    if (unnamed || strangers.empty()) names.push_back("none");
    return names;
  }

  // Decided by an appearance that carries an id, not by how the name is spelled.
  bool isStrangerLane(const std::string& name) const {
    return std::any_of(ended_.begin(), ended_.end(), [&name](const EndedAppearance& e) {
      return e.appearance.stranger > 0 && shownName(e.appearance) == name;
    });
  }

  std::string summary() const {
    struct Tally {
      int rank = 0, stranger = 0;
      long long appearances = 0;
      double onScreenMs = 0;
    };
    std::map<std::string, Tally> tallies;
    for (const EndedAppearance& e : ended_) {
      Tally& tally = tallies[shownName(e.appearance)];
      tally.rank = nameRank(e.appearance.name, e.appearance.stranger);
      tally.stranger = e.appearance.stranger;
      tally.appearances++;
      // The lengths of the appearances are added up: 1000 to 4000 ms and 9000 to 10000 ms make
      // 4000 ms.
      tally.onScreenMs += e.appearance.endMs - e.appearance.startMs;
    }
    std::vector<std::pair<std::string, Tally>> sorted(tallies.begin(), tallies.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      if (a.second.rank != b.second.rank) return a.second.rank < b.second.rank;
      // Compared as numbers, so stranger 2 comes before stranger 10, which an order by text would
      // turn round.
      if (a.second.rank == 1) return a.second.stranger < b.second.stranger;
      return sortsBefore(a.first, b.first);
    });
    std::vector<std::pair<std::string, std::pair<long long, double>>> perName;
    for (const auto& [name, tally] : sorted) perName.push_back({name, {tally.appearances, tally.onScreenMs}});
    std::string html = "<section id=\"summary\"><h2>Summary</h2><p>" + countText(frames_, "frame", "frames") + ", " +
                       countText(faces_, "face", "faces") + ", " +
                       countText(static_cast<long long>(ended_.size()), "appearance", "appearances") +
                       ", video up to " + videoTime(lastMs_) + "</p>"
                       "<table><tr><th>name</th><th>appearances</th><th>time on screen</th></tr>";
    for (const auto& [name, tally] : perName) {
      html += "<tr><td>" + isolatedName(name) + "</td><td>" + std::to_string(tally.first) + "</td><td>" +
              videoTime(tally.second) + "</td></tr>";
    }
    return html + "</table></section>";
  }

  std::string lane(const std::string& name) const {
    // At least 1 ms, so that a run whose times are all 0 does not divide by zero.
    const double span = std::max(lastMs_, 1.0);
    std::string html = std::string("<div class=\"lane") + (name == "none" || isStrangerLane(name) ? " strangers" : "") +
                       "\"><span class=\"lane-name\">" + (name == "none" ? "none (strangers)" : isolatedName(name)) +
                       "</span><div class=\"lane-bars\">";
    for (const EndedAppearance& e : ended_) {
      const Appearance& a = e.appearance;
      // Goes by the shown name, so laneNames has to spell each name just as shownName does, or the
      // appearance would have no bar.
      if (shownName(a) != name) continue;
      char style[96];
      // With a span of 20000 ms, an appearance from 5000 to 8000 ms gets left 25.000% and width
      // 15.000%.
      std::snprintf(style, sizeof style, "left:%.3f%%;width:%.3f%%", 100 * a.startMs / span,
                    100 * std::max(0.0, a.endMs - a.startMs) / span);
      // The link leads to the id that appearances gives the same track; the two spellings have to
      // change together.
      html += "<a class=\"bar\" href=\"#track-" + std::to_string(a.track) + "\" style=\"" + style + "\" title=\"" +
              barTitle(a, true) + "\"></a>";
    }
    return html + "</div></div>";
  }

  // Under the lanes, the video's time at every tick (timelineTicks), each at
  // its place on the lanes' scale.
  std::string axis() const {
    // The same span as in lane, which is what puts each tick under the bars of its moment.
    const double span = std::max(lastMs_, 1.0);
    std::string html = "<div class=\"lane axis\"><span class=\"lane-name\"></span><div class=\"lane-bars\">";
    for (const TimelineTick& tick : timelineTicks(lastMs_)) {
      char style[48];
      std::snprintf(style, sizeof style, "left:%.3f%%", 100 * tick.ms / span);
      html += "<span class=\"tick\" style=\"" + std::string(style) + "\">" + tick.label + "</span>";
    }
    return html + "</div></div>";
  }

  std::string appearances() const {
    std::string html = "<section id=\"appearances\"><h2>Appearances</h2>";
    for (const EndedAppearance& e : ended_) {
      const Appearance& a = e.appearance;
      // The id is the target of the links from the bars, the people and the strangers. data-name
      // holds the escaped name without the isolating characters, so a script reads the label as it
      // is.
      html += "<div class=\"appearance\" id=\"track-" + std::to_string(a.track) + "\" data-track=\"" +
              std::to_string(a.track) + "\" data-name=\"" + htmlEscaped(shownName(a)) + "\"" +
              (a.stranger > 0 ? " data-stranger=\"" + std::to_string(a.stranger) + "\"" : std::string()) +
              "><h3>Track " +
              std::to_string(a.track) + ": " + barTitle(a, false) + "</h3>";
      std::vector<cv::Mat> crops;
      std::vector<std::string> times;
      for (const KeptFace& face : e.faces) {
        crops.push_back(face.crop);
        times.push_back(videoTime(face.timeMs));
      }
      html += captionedStrip(crops, times, shownName(a));
      html += "</div>";
    }
    return html + "</section>";
  }

  // The training faces beside a face of each appearance named as the person
  // (at most kReportNamedFaces, spread over the appearances).
  std::string person(const ReportPerson& p) const {
    std::string html = "<div class=\"person\"><div><h3>" + isolatedName(p.name) + "</h3><p>trained on</p>";
    html += p.trainingFaces.empty() ? "<p>(the model keeps no training faces)</p>"
                                    : captionedStrip(p.trainingFaces, {}, p.name);
    html += "</div><div><p>named as " + isolatedName(p.name) + "</p>";
    // Pointers into ended_, valid because nothing is added to it while the page is built.
    std::vector<const EndedAppearance*> named;
    for (const EndedAppearance& e : ended_) {
      // An appearance without faces is passed over, as front() below needs one. The appearance's
      // own name is compared here, not the shown one.
      if (e.appearance.name == p.name && !e.faces.empty()) named.push_back(&e);
    }
    std::vector<cv::Mat> crops;
    std::vector<std::string> links;
    const size_t shown = std::min(named.size(), static_cast<size_t>(kReportNamedFaces));
    for (size_t k = 0; k < shown; k++) {
      // Spreads the picks evenly from the first to the last: 10 appearances with a limit of 4 give
      // k * 9 / 3, the places 0, 3, 6 and 9. With fewer than two to show, shown - 1 would be zero,
      // so k is used directly.
      const EndedAppearance& e = *named[shown < 2 ? k : k * (named.size() - 1) / (shown - 1)];
      crops.push_back(e.faces.front().crop);
      links.push_back("<a href=\"#track-" + std::to_string(e.appearance.track) + "\">" +
                      videoTime(e.appearance.startMs) + "</a>");
    }
    html += crops.empty() ? "<p>(no appearance)</p>" : captionedStrip(crops, links, p.name);
    return html + "</div></div>";
  }

  // With --strangers: per stranger, a face of each of their appearances (at
  // most kReportNamedFaces, spread over them), each linking its appearance.
  std::string strangers() const {
    // Keyed by id, so the strangers come in rising order and each one's appearances stay in the
    // order they ended.
    std::map<int, std::vector<const EndedAppearance*>> byId;
    for (const EndedAppearance& e : ended_) {
      if (e.appearance.stranger > 0 && !e.faces.empty()) byId[e.appearance.stranger].push_back(&e);
    }
    // Without any stranger's face the whole section is left out, heading included.
    if (byId.empty()) return "";
    std::string html = "<section id=\"strangers\"><h2>Strangers</h2>";
    for (const auto& [id, seen] : byId) {
      const std::string name = strangerLabel(id);
      std::vector<cv::Mat> crops;
      std::vector<std::string> links;
      const size_t shown = std::min(seen.size(), static_cast<size_t>(kReportNamedFaces));
      for (size_t k = 0; k < shown; k++) {
        // The same spread as in person: 5 appearances with 3 to show give the places 0, 2 and 4.
        const EndedAppearance& e = *seen[shown < 2 ? k : k * (seen.size() - 1) / (shown - 1)];
        crops.push_back(e.faces.front().crop);
        links.push_back("<a href=\"#track-" + std::to_string(e.appearance.track) + "\">" +
                        videoTime(e.appearance.startMs) + "</a>");
      }
      html += "<div class=\"person\" data-stranger=\"" + std::to_string(id) + "\"><div><h3>" + name + "</h3><p>" +
              countText(static_cast<long long>(seen.size()), "appearance", "appearances") + "</p></div><div>" +
              captionedStrip(crops, links, name) + "</div></div>";
    }
    return html + "</section>";
  }

  std::string page(const std::string& note) const {
    // The note completes the sentence "This run was ...", so it has to be worded to follow those
    // words. It is escaped here.
    std::string cut = note.empty() ? ""
                                   : "<p class=\"cut\">This run was " + htmlEscaped(note) + ": it shows what was seen up to " +
                                         videoTime(lastMs_) + " of the video, the open appearances ended there.</p>";
    std::string html = std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                   "<title>lorvex: who appears when</title><style>") + kStyle +
                       "</style></head><body><h1>Who appears when</h1>" + cut + summary() +
                       "<section id=\"timeline\"><h2>Timeline</h2><p class=\"note\">" + kTimesNote + "</p>";
    for (const std::string& name : laneNames()) html += lane(name);
    html += axis() + "</section>" + appearances() + "<section id=\"people\"><h2>Known people</h2>";
    std::vector<const ReportPerson*> people;
    // Sorting pointers leaves people_ in its given order and copies no face lists.
    for (const ReportPerson& p : people_) people.push_back(&p);
    std::stable_sort(people.begin(), people.end(),
                     [](const ReportPerson* a, const ReportPerson* b) { return sortsBefore(a->name, b->name); });
    for (const ReportPerson* p : people) html += person(*p);
    html += "</section>" + strangers();
    return html + "</body></html>\n";
  }

  std::string path_;
  std::vector<ReportPerson> people_;
  bool replace_ = false;
  // The open tracks only, by track number; ended and dropped take them out.
  std::map<int, FaceStrip> strips_;
  // In the order the appearances ended, which is also the order of their sections on the page.
  std::vector<EndedAppearance> ended_;
  long long frames_ = 0, faces_ = 0;
  double lastMs_ = 0;
};

// The report of still photos (--images --report): per name, the faces named
// so with their photos' names, the training faces of each known person, and a
// table of every photo with its faces.
class PhotoReport {
 public:
  PhotoReport(std::string path, std::vector<ReportPerson> people, bool replace)
      : path_(std::move(path)), people_(std::move(people)), replace_(replace) {}

  std::string take(const SearchedFrame& searched) {
    PhotoRow row{searched.stamp.file, {}};
    for (const FaceResult& face : searched.faces) {
      // The first face of a name creates its entry, so each entry in named_ has a count of at
      // least 1.
      Named& named = named_[face.name];
      named.count++;
      // Limits the crops held in memory, while count goes on. `faces` and `files` grow together,
      // so a face and its photo share an index.
      if (static_cast<int>(named.faces.size()) < kReportPhotoFaces) {
        named.faces.push_back(face.crop.clone());
        named.files.push_back(face.file);
      }
      row.names.push_back(face.name);
    }
    // Added for a photo without faces too, so the table lists each photo taken.
    rows_.push_back(std::move(row));
    return "";
  }

  std::string finish() const {
    std::string html = page();
    if (replace_ ? writeFileAtomically(path_, html) : writeNewFileAtomically(path_, html)) return "";
    if (errno == EEXIST) return replaceableNameLine(printableText(path_));
    return "Error: cannot write the report " + printableText(path_) + ": " + std::strerror(errno);
  }

 private:
  struct Named {
    long long count = 0;
    std::vector<cv::Mat> faces;      // the first kReportPhotoFaces
    std::vector<std::string> files;  // their photos
  };
  struct PhotoRow {
    std::string file;
    std::vector<std::string> names;
  };

  // "a/b/c.jpg" gives "c.jpg"; a name without a slash stays whole. The captions under the faces
  // use it, while the table of photos shows the full path.
  static std::string baseName(const std::string& file) {
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& [name, named] : named_) {
      // Taken out before the sort and put back last, so that "none" does not land among the people
      // by its spelling.
      if (name != "none") names.push_back(name);
    }
    std::stable_sort(names.begin(), names.end(), sortsBefore);
    if (named_.count("none")) names.push_back("none");
    return names;
  }

  std::string section(const std::string& name) const {
    // at() throws for a name that is not in the map; the names passed in come from names(), which
    // reads this map.
    const Named& named = named_.at(name);
    std::vector<std::string> captions;
    for (const std::string& file : named.files) captions.push_back("<bdi>" + htmlEscaped(baseName(file)) + "</bdi>");
    std::string heading = name == "none" ? "none (strangers)" : "<bdi>" + htmlEscaped(name) + "</bdi>";
    // If the limit were 12, a name with 30 faces would show 12 and say "the first 12 shown".
    std::string more = named.count > static_cast<long long>(named.faces.size())
                           ? "<p class=\"note\">the first " + std::to_string(named.faces.size()) + " shown</p>"
                           : "";
    return "<div class=\"appearance\" data-name=\"" + htmlEscaped(name) + "\"><h3>" + heading + ": " +
           countText(named.count, "face", "faces") + "</h3>" + captionedStrip(named.faces, captions, name) + more +
           "</div>";
  }

  std::string person(const ReportPerson& p) const {
    std::string html = "<div class=\"person\"><div><h3><bdi>" + htmlEscaped(p.name) + "</bdi></h3><p>trained on</p>";
    html += p.trainingFaces.empty() ? "<p>(the model keeps no training faces)</p>"
                                    : captionedStrip(p.trainingFaces, {}, p.name);
    return html + "</div></div>";
  }

  std::string page() const {
    long long faces = 0;
    // Adds up the full counts, not the crops kept, so the summary also includes faces beyond the
    // limit.
    for (const auto& entry : named_) faces += entry.second.count;
    std::string html = std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                   "<title>lorvex: faces in photos</title><style>") + kStyle +
                       "</style></head><body><h1>Faces in photos</h1><section id=\"summary\"><h2>Summary</h2><p>" +
                       countText(static_cast<long long>(rows_.size()), "photo", "photos") + ", " +
                       countText(faces, "face", "faces") + "</p></section><section id=\"names\"><h2>Names</h2>";
    for (const std::string& name : names()) html += section(name);
    html += "</section><section id=\"people\"><h2>Known people</h2>";
    std::vector<const ReportPerson*> people;
    for (const ReportPerson& p : people_) people.push_back(&p);
    std::stable_sort(people.begin(), people.end(),
                     [](const ReportPerson* a, const ReportPerson* b) { return sortsBefore(a->name, b->name); });
    for (const ReportPerson* p : people) html += person(*p);
    html += "</section><section id=\"photos\"><h2>Photos</h2><table><tr><th>photo</th><th>faces</th></tr>";
    for (const PhotoRow& row : rows_) {
      std::string names;
      // Names follow the order of the photo's faces and repeat when two faces got the same one.
      for (const std::string& name : row.names) names += (names.empty() ? "" : ", ") + ("<bdi>" + htmlEscaped(name) + "</bdi>");
      html += "<tr><td><bdi>" + htmlEscaped(row.file) + "</bdi></td><td>" + (names.empty() ? "no face found" : names) +
              "</td></tr>";
    }
    return html + "</table></section></body></html>\n";
  }

  std::string path_;
  std::vector<ReportPerson> people_;
  bool replace_ = false;
  std::map<std::string, Named> named_;
  std::vector<PhotoRow> rows_;
};

}  // namespace

FrameConsumer photoReport(const std::string& path, std::vector<ReportPerson> people, bool replace) {
  // The two callbacks own the report together, so it lives until the consumer is gone.
  auto report = std::make_shared<PhotoReport>(path, std::move(people), replace);
  return {[report](const SearchedFrame& searched) { return report->take(searched); },
          [report] { return report->finish(); }};
}

AppearanceConsumer htmlReport(const std::string& path, std::vector<ReportPerson> people, bool replace) {
  auto report = std::make_shared<HtmlReport>(path, std::move(people), replace);
  // The last callback writes the page of a run that was cut short, with the reason as its note;
  // the third writes that of a whole run. Both go through the same finish.
  return {[report](const SearchedFrame& searched) { return report->take(searched); },
          [report](const Appearance& appearance) { return report->ended(appearance); },
          [report] { return report->finish(); },
          [report](int track) { report->dropped(track); },
          [report](const std::string& note) { return report->finish(note); }};
}
