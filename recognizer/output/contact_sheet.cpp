/*
 * Collects faces into rows, picks a few crops per row spread over time, and draws the rows as one
 * image. add() files each face under its name or its track, and SpreadCrops thins what it keeps as
 * faces come in. Nothing is drawn until render(), which asks rows() for the chosen crops and
 * stacks the note band, the title and the row images. write() encodes that picture in memory
 * before it touches the file. By appearance, endAppearance() turns a track's samples into a
 * finished row, while tracks still open are turned into rows when asked for.
 */
#include "recognizer/output/contact_sheet.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/printable_text.hpp"
#include "common/safe_file.hpp"

// Rounds to tenths before splitting into minutes and seconds, so a carry moves up properly: 59960
// ms becomes 600 tenths and prints 1:00.0, not 0:60.0. The upper bound keeps the rounded value
// within long long and the text within its buffer.
std::string videoTime(double ms) {
  if (!std::isfinite(ms) || ms < 0 || ms > 1e15) return "?";
  long long tenths = std::llround(ms / 100);
  long long minutes = tenths / 600;
  int secondTenths = static_cast<int>(tenths % 600);
  char text[48];
  if (minutes < 60) {
    std::snprintf(text, sizeof text, "%lld:%02d.%d", minutes, secondTenths / 10, secondTenths % 10);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02d.%d", minutes / 60, minutes % 60, secondTenths / 10,
                  secondTenths % 10);
  }
  return text;
}

std::string countText(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void SpreadCrops::add(const FaceResult& face) {
  Kept kept{face, count++};
  kept.face.crop = face.crop.clone();
  // Must come before keepByFrame, which measures its buckets from firstFrame.
  if (kept.order == 0) firstFrame = face.frameIndex;
  keepByFrame(kept);
  keepByOrder(kept);
  latest = kept;
}

// Sets k evenly spaced target frames from the first face to the latest and takes the nearest kept
// face for each. With k = 6, first frame 100 and latest 600, the span is 100 and the targets are
// 100, 200 up to 600. A taken face leaves the candidates, so none is shown twice. A single crop
// gets span 0, which avoids dividing by zero.
std::vector<FaceResult> SpreadCrops::chosen() const {
  std::vector<const Kept*> candidates = keptFaces();
  std::size_t k = std::min(candidates.size(), static_cast<std::size_t>(shown));
  double span = k > 1 ? static_cast<double>(latest->face.frameIndex - firstFrame) / (k - 1) : 0;
  std::vector<const Kept*> picked;
  for (std::size_t j = 0; j < k; j++) picked.push_back(takeNearest(candidates, firstFrame + span * j));
  // Picks can come out of order once near candidates are used up: with faces at frames 0, 1, 2 and
  // 100 and k = 4, they are taken as 0, 2, 100, 1.
  std::sort(picked.begin(), picked.end(), [](const Kept* a, const Kept* b) { return a->order < b->order; });
  std::vector<FaceResult> faces;
  for (const Kept* kept : picked) faces.push_back(kept->face);
  return faces;
}

// Keeps the first face to land in each bucket. With 24 buckets of width 1, a face 30 frames after
// the first does not fit, so pairs merge, the width becomes 2 and the face goes to bucket 15. The
// loop needs at least one bucket, which ContactSheet ensures by raising its crop count to 1 or
// more, and the even bucket count lets the pairs come out whole.
void SpreadCrops::keepByFrame(const Kept& kept) {
  long long offset = std::max(0LL, static_cast<long long>(kept.face.frameIndex) - firstFrame);
  while (offset / bucketFrames >= static_cast<long long>(byFrame.size())) {
    std::size_t half = byFrame.size() / 2;
    // Merging in place works because slot j is filled from slots 2j and 2j + 1, which no earlier
    // step has overwritten.
    for (std::size_t j = 0; j < half; j++) byFrame[j] = byFrame[2 * j] ? byFrame[2 * j] : byFrame[2 * j + 1];
    for (std::size_t j = half; j < byFrame.size(); j++) byFrame[j].reset();
    bucketFrames *= 2;
  }
  std::optional<Kept>& bucket = byFrame[static_cast<std::size_t>(offset / bucketFrames)];
  if (!bucket) bucket = kept;
}

// Samples by position among the faces, whatever their frames. With a limit of 24, the face of
// order 24 is the 25th kept, so the odd orders go, 13 faces stay and the stride becomes 2.
// Dropping every second entry leaves just the multiples of the new stride, so old and new samples
// stay evenly spaced.
void SpreadCrops::keepByOrder(const Kept& kept) {
  if (kept.order % stride != 0) return;
  byOrder.push_back(kept);
  if (byOrder.size() <= byFrame.size()) return;
  std::vector<Kept> thinned;
  for (std::size_t j = 0; j < byOrder.size(); j += 2) thinned.push_back(byOrder[j]);
  byOrder = thinned;
  stride *= 2;
}

// Needs a non-empty list; chosen() asks no more often than there are candidates. Erasing keeps the
// rest in order, which the tie rule relies on.
const SpreadCrops::Kept* SpreadCrops::takeNearest(std::vector<const Kept*>& candidates, double frame) {
  auto distance = [frame](const Kept* kept) { return std::fabs(kept->face.frameIndex - frame); };
  auto nearest = std::min_element(candidates.begin(), candidates.end(),
                                  [&](const Kept* a, const Kept* b) { return distance(a) < distance(b); });
  const Kept* kept = *nearest;
  candidates.erase(nearest);
  return kept;
}

// Returns pointers into this object's own samples, so they hold only until the next add(). One
// face may sit in both samples and in latest; sorting by order puts such copies side by side for
// unique to remove.
std::vector<const SpreadCrops::Kept*> SpreadCrops::keptFaces() const {
  std::vector<const Kept*> faces;
  for (const auto& bucket : byFrame) {
    if (bucket) faces.push_back(&*bucket);
  }
  for (const Kept& kept : byOrder) faces.push_back(&kept);
  if (latest) faces.push_back(&*latest);
  std::sort(faces.begin(), faces.end(), [](const Kept* a, const Kept* b) { return a->order < b->order; });
  auto sameFace = [](const Kept* a, const Kept* b) { return a->order == b->order; };
  faces.erase(std::unique(faces.begin(), faces.end(), sameFace), faces.end());
  return faces;
}

void ContactSheet::add(const FaceResult& face) {
  // Noted before the branch, since the titles of both layouts need to tell strangers from named
  // people.
  if (face.stranger > 0) strangerRows.insert(face.name);
  if (rowsBy == SheetRows::byAppearance) {
    addToAppearance(face);
    return;
  }
  if (face.name == "none") {
    none.add(face);
    return;
  }
  auto found = rowOf.find(face.name);
  if (found == rowOf.end()) {
    // Stores the index the new row is about to get. An index stays good when the vector grows and
    // moves its elements, where a pointer would not.
    found = rowOf.emplace(face.name, people.size()).first;
    people.emplace_back(face.name, cropsShown);
  }
  people[found->second].add(face);
}

void ContactSheet::addToAppearance(const FaceResult& face) {
  auto found = openAppearances.find(face.track);
  // Opened without a name, because the row's name is given by endAppearance or, for an open track,
  // taken from its latest face.
  if (found == openAppearances.end()) found = openAppearances.emplace(face.track, SpreadCrops("", cropsShown)).first;
  found->second.add(face);
}

// The count covers all faces added, not just those shown. The span is read from the first and last
// chosen crops, so a lone crop gives the same time twice.
SheetRow ContactSheet::appearanceRow(const SpreadCrops& crops, const std::string& name) {
  std::vector<FaceResult> shown = crops.chosen();
  std::string span = shown.empty() ? "" : videoTime(shown.front().timeMs) + " - " + videoTime(shown.back().timeMs);
  return {name, crops.count, shown, span};
}

// Only the finished row is kept; the samples are freed with the open entry. A track that has no
// open entry, such as a dropped one, is ignored.
void ContactSheet::endAppearance(int track, const std::string& name) {
  auto found = openAppearances.find(track);
  if (found == openAppearances.end()) return;
  endedAppearances[track] = appearanceRow(found->second, name);
  openAppearances.erase(found);
}

std::vector<SheetRow> ContactSheet::rows() const {
  std::vector<SheetRow> sheetRows;
  if (rowsBy == SheetRows::byAppearance) {
    // Works on a copy so open tracks can be merged in without ending them; the map's key order
    // then sorts the rows by track.
    std::map<int, SheetRow> all = endedAppearances;
    for (const auto& [track, crops] : openAppearances) {
      all[track] = appearanceRow(crops, crops.latest ? crops.latest->face.name : "none");
    }
    for (auto& entry : all) sheetRows.push_back(std::move(entry.second));
    return sheetRows;
  }
  for (const SpreadCrops& person : people) sheetRows.push_back({person.name, person.count, person.chosen(), ""});
  if (none.count > 0) sheetRows.push_back({none.name, none.count, none.chosen(), ""});
  return sheetRows;
}

cv::Mat ContactSheet::render(const std::string& note) const {
  std::vector<SheetRow> sheetRows = rows();
  std::vector<cv::Mat> parts;
  if (!note.empty()) {
    TextStyle warning = sheetCountStyle();
    // Colours are in OpenCV's blue, green, red order, so this is red ink on pale pink paper.
    warning.ink = cv::Scalar(43, 57, 192);
    warning.paper = cv::Scalar(234, 236, 253);
    cv::Mat text = textPatch(hersheyText("this run was " + note + ": the faces seen until then"), warning);
    cv::Mat band(text.rows + 2 * kSheetMargin, width(), CV_8UC3, warning.paper);
    pastePatch(band, text, cv::Point(kSheetMargin, kSheetMargin));
    parts.push_back(band);
  }
  parts.push_back(titlePatch(sheetRows));
  for (const SheetRow& row : sheetRows) parts.push_back(rowImage(row));
  cv::Mat sheet;
  // vconcat needs parts of equal width and type, so each band and row is made width() wide in
  // CV_8UC3. Anything added to the sheet must keep to that.
  cv::vconcat(parts, sheet);
  cv::copyMakeBorder(sheet, sheet, 0, kSheetMargin, 0, 0, cv::BORDER_CONSTANT, sheetNameStyle().paper);
  return sheet;
}

std::string ContactSheet::write(const std::string& path, bool replace, const std::string& note) const {
  std::string::size_type dot = path.rfind('.');
  std::string ending = dot == std::string::npos ? "" : path.substr(dot);
  // A slash after the last dot means the dot belongs to a folder: out.d/sheet would give
  // ".d/sheet". This is settled before the work of drawing.
  if (ending.find('/') != std::string::npos || !cv::haveImageWriter(path)) {
    return "Error: " + printableText(path) + ": no image type for this ending (use .png)";
  }
  std::vector<unsigned char> bytes;
  if (!cv::imencode(ending, render(note), bytes)) return "Error: cannot encode the contact sheet " + printableText(path);
  std::string whole(bytes.begin(), bytes.end());
  if (!(replace ? writeFileAtomically(path, whole) : writeNewFileAtomically(path, whole))) {
    if (errno == EEXIST) return replaceableNameLine(printableText(path));
    return "Error: cannot write the contact sheet " + printableText(path) + ": " + std::strerror(errno);
  }
  return "";
}

// Counts distinct names but every "none" row: two rows of A, one of "none" and 9 faces in total
// give "9 faces in 3 appearances, 1 person named, 1 none".
std::string ContactSheet::appearanceTitle(const std::vector<SheetRow>& sheetRows) const {
  long long faces = 0, noneRows = 0;
  std::map<std::string, int> named;
  std::map<std::string, int> strangers;
  for (const SheetRow& row : sheetRows) {
    faces += row.count;
    if (row.name == "none") noneRows++;
    else if (strangerRows.count(row.name)) strangers[row.name]++;
    else named[row.name]++;
  }
  if (faces == 0) return "no faces found";
  return countText(faces, "face", "faces") + " in " +
         countText(static_cast<long long>(sheetRows.size()), "appearance", "appearances") + ", " +
         countText(static_cast<long long>(named.size()), "person", "people") + " named, " +
         (strangers.empty() ? "" : countText(static_cast<long long>(strangers.size()), "stranger", "strangers") + ", ") +
         std::to_string(noneRows) + " none";
}

cv::Mat ContactSheet::titlePatch(const std::vector<SheetRow>& sheetRows) const {
  if (rowsBy == SheetRows::byAppearance) {
    cv::Mat text = textPatch(appearanceTitle(sheetRows), sheetTitleStyle());
    cv::Mat band(text.rows + 2 * kSheetMargin, width(), CV_8UC3, sheetTitleStyle().paper);
    pastePatch(band, text, cv::Point(kSheetMargin, kSheetMargin));
    return band;
  }
  long long faces = 0;
  for (const SheetRow& row : sheetRows) faces += row.count;
  long long ofStrangers = 0;
  for (const SpreadCrops& row : people) ofStrangers += strangerRows.count(row.name) ? row.count : 0;
  // Strangers have rows among people, so their faces and rows are taken off both figures. Of 10
  // faces with 2 none, 3 of one stranger and the rest of two people, the title says 5 named (2
  // people), 3 of 1 stranger, 2 none.
  const long long named = faces - none.count - ofStrangers;
  const long long strangers = static_cast<long long>(strangerRows.size());
  std::string title = "no faces found";
  if (faces > 0) {
    title = countText(faces, "face", "faces") + ", " + std::to_string(named) + " named (" +
            countText(static_cast<long long>(people.size()) - strangers, "person", "people") + "), " +
            (strangers == 0 ? "" : std::to_string(ofStrangers) + " of " +
                                       countText(strangers, "stranger", "strangers") + ", ") +
            std::to_string(none.count) + " none";
  }
  cv::Mat text = textPatch(title, sheetTitleStyle());
  cv::Mat band(text.rows + 2 * kSheetMargin, width(), CV_8UC3, sheetTitleStyle().paper);
  pastePatch(band, text, cv::Point(kSheetMargin, kSheetMargin));
  return band;
}

// A face's time in the video, or the name of the photo it was found in, fitted
// under its tile.
cv::Mat ContactSheet::tileCaption(const FaceResult& face) {
  if (face.file.empty()) return textPatch(videoTime(face.timeMs), sheetCaptionStyle());
  size_t slash = face.file.find_last_of('/');
  std::string name = slash == std::string::npos ? face.file : face.file.substr(slash + 1);
  FittedText fitted = fitText(hersheyText(name), sheetCaptionStyle(), kSheetTile, 0.3);
  return textPatch(fitted.text, fitted.style);
}

// Lays the name, count and optional span in a left column and the tiles to its right. The height
// is that of the taller side plus both margins, so neither is cut off.
cv::Mat ContactSheet::rowImage(const SheetRow& row) const {
  FittedText fitted = fitText(hersheyText(row.name), sheetNameStyle(), kSheetHeaderWidth - kSheetMargin, 0.4);
  cv::Mat name = textPatch(fitted.text, fitted.style);
  cv::Mat count = textPatch(countText(row.count, "face", "faces"), sheetCountStyle());
  // An empty image has 0 rows, so a missing span adds nothing to the height.
  cv::Mat span = row.span.empty() ? cv::Mat(0, 0, CV_8UC3) : textPatch(row.span, sheetCountStyle());
  // Measured on a sample time, so the row height does not hang on the captions themselves.
  int captionHeight = textPatch("0:00.0", sheetCaptionStyle()).rows;
  int height = std::max(name.rows + count.rows + span.rows, kSheetTile + captionHeight) + 2 * kSheetMargin;
  cv::Mat image(height, width(), CV_8UC3, sheetNameStyle().paper);
  pastePatch(image, name, cv::Point(kSheetMargin, kSheetMargin));
  pastePatch(image, count, cv::Point(kSheetMargin, kSheetMargin + name.rows));
  if (!span.empty()) pastePatch(image, span, cv::Point(kSheetMargin, kSheetMargin + name.rows + count.rows));
  int x = kSheetMargin + kSheetHeaderWidth;
  for (const FaceResult& face : row.shown) {
    cv::Rect tile(x, kSheetMargin, kSheetTile, kSheetTile);
    sheetTile(face.crop).copyTo(image(tile));
    // Moved out by one pixel and grown by two, so the frame runs around the tile and covers none
    // of the crop.
    cv::rectangle(image, tile - cv::Point(1, 1) + cv::Size(2, 2), cv::Scalar(190, 190, 190), 1);
    cv::Mat caption = tileCaption(face);
    pastePatch(image, caption, cv::Point(x + (kSheetTile - caption.cols) / 2, tile.br().y + 2));
    x += kSheetTile + kSheetTileGap;
  }
  cv::line(image, cv::Point(kSheetMargin, height - 1), cv::Point(width() - kSheetMargin, height - 1),
           cv::Scalar(215, 215, 215), 1);
  return image;
}

// A crop that cannot be converted becomes a plain grey tile, which keeps its place and caption in
// the row. Crops wider than the tile are shrunk by area averaging.
cv::Mat ContactSheet::sheetTile(const cv::Mat& crop) {
  cv::Mat bgr, tile;
  if (!toBgr(crop, bgr)) return cv::Mat(kSheetTile, kSheetTile, CV_8UC3, cv::Scalar(200, 200, 200));
  int interpolation = bgr.cols > kSheetTile ? cv::INTER_AREA : cv::INTER_NEAREST;
  cv::resize(bgr, tile, cv::Size(kSheetTile, kSheetTile), 0, 0, interpolation);
  return tile;
}
