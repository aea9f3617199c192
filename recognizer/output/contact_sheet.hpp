// The contact sheet of a run (--sheet OUT.png): one row per name the vote gave,
// in the order the names first appeared, with "none" last. A row shows the
// name, how many faces were named so, and up to cropsPerPerson of those faces'
// 40 x 40 crops enlarged 3 x, each captioned with its time in the video
// (m:ss.s), or for still photos its photo's file name. The crops shown are spread over the frames the name was seen in:
// the first face, the last, and the rest as near to evenly spaced frames
// between as the kept faces allow, so a user sees when a person was found and
// whether the names look right.
//
// Memory stays flat in the video's length: a name keeps its count and at most
// 8 x cropsPerPerson + 1 crops, under 250 KB for six tiles (copied, so no frame
// stays alive through them).
//
// By appearance (--sheet-by appearance, with tracks): one row per appearance
// (track) instead, in the order the appearances started, headed by the
// appearance's name, its count and its span (first - last face's time), its
// crops spread over the appearance alone. An open track keeps its spread crops;
// an ended one only its chosen crops.
//
// Requires: faces added in frame order (a face of an earlier frame than the
// name's first counts as seen at that first frame).
// Ensures: write() replaces OUT whole (image type by OUT's ending, PNG for the
// option) or leaves it as it was, and returns "" or one error line.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/core/face_detect.hpp"
#include "recognizer/output/label_text.hpp"
#include "recognizer/video/face_result.hpp"

constexpr int kSheetCropsPerPerson = 6;
constexpr int kSheetTile = kCropSize * 3;
constexpr int kSheetMargin = 12;
constexpr int kSheetHeaderWidth = 210;
constexpr int kSheetTileGap = 12;

inline TextStyle sheetTitleStyle() { return {0.6, 1, cv::Scalar(20, 20, 20), cv::Scalar(255, 255, 255)}; }
inline TextStyle sheetNameStyle() { return {0.8, 2, cv::Scalar(20, 20, 20), cv::Scalar(255, 255, 255)}; }
inline TextStyle sheetCountStyle() { return {0.5, 1, cv::Scalar(70, 70, 70), cv::Scalar(255, 255, 255)}; }
inline TextStyle sheetCaptionStyle() { return {0.45, 1, cv::Scalar(70, 70, 70), cv::Scalar(255, 255, 255)}; }

// A time in the video as m:ss.s (h:mm:ss.s from an hour on), rounded to the
// tenth; "?" for a time the capture did not know.
std::string videoTime(double ms);

std::string countText(long long n, const char* one, const char* many);

// One name's faces as the sheet keeps them: the count, the latest face, and
// two thin samples that stay spread however long the run: one face per bucket
// of frames since the name's first frame (when a face lands beyond the last
// bucket, buckets double in width and pairs merge, the earlier face staying),
// and every stride-th face (the stride doubles when the sample is full). The
// first keeps a short late appearance in view, the second a long busy one.
struct SpreadCrops {
  struct Kept {
    FaceResult face;
    long long order;  // position among this name's faces
  };

  std::string name;
  int shown;
  long long count = 0;
  int firstFrame = 0;
  long long bucketFrames = 1;
  std::vector<std::optional<Kept>> byFrame;
  long long stride = 1;
  std::vector<Kept> byOrder;
  std::optional<Kept> latest;

  // Each sample keeps 2 to 4 faces per tile shown: dense enough that, where the
  // name was seen, a kept face lies close to every evenly spaced frame.
  SpreadCrops(std::string rowName, int cropsShown)
      : name(std::move(rowName)), shown(cropsShown), byFrame(static_cast<std::size_t>(4 * cropsShown)) {}

  void add(const FaceResult& face);

  // The first face, the latest, and between them the kept faces nearest to
  // evenly spaced frames; in frame order.
  std::vector<FaceResult> chosen() const;

 private:
  void keepByFrame(const Kept& kept);
  void keepByOrder(const Kept& kept);
  // Removes and returns the candidate seen nearest to `frame` (the earlier on a tie).
  static const Kept* takeNearest(std::vector<const Kept*>& candidates, double frame);
  // Every kept face once (the first comes first, the latest last).
  std::vector<const Kept*> keptFaces() const;
};

struct SheetRow {
  std::string name;
  long long count;
  std::vector<FaceResult> shown;  // in frame order
  std::string span;               // by appearance: "m:ss.s - m:ss.s"; empty by name
};

enum class SheetRows { byName, byAppearance };

class ContactSheet {
 public:
  explicit ContactSheet(int cropsPerPerson = kSheetCropsPerPerson, SheetRows by = SheetRows::byName)
      : cropsShown(std::max(1, cropsPerPerson)), none("none", cropsShown), rowsBy(by) {}

  void add(const FaceResult& face);

  // By appearance: track `track` has ended under `name` (its row's name); a
  // track never ended is shown under its latest face's name.
  void endAppearance(int track, const std::string& name);
  // A track that is no appearance: its row is forgotten.
  void dropAppearance(int track) { openAppearances.erase(track); }

  // Names in order of first appearance, then "none" if any face was so named.
  std::vector<SheetRow> rows() const;

  // `note`: "" for a whole run, else why it was cut short, a band at the top.
  cv::Mat render(const std::string& note = "") const;

  // `replace`: a file under `path` is replaced in one step instead of refused.
  std::string write(const std::string& path, bool replace = false, const std::string& note = "") const;

  int width() const {
    return 2 * kSheetMargin + kSheetHeaderWidth + cropsShown * (kSheetTile + kSheetTileGap) - kSheetTileGap;
  }

 private:
  cv::Mat titlePatch(const std::vector<SheetRow>& sheetRows) const;
  cv::Mat rowImage(const SheetRow& row) const;
  // A crop enlarged with its pixels kept square, as the classifier saw them.
  static cv::Mat sheetTile(const cv::Mat& crop);
  static cv::Mat tileCaption(const FaceResult& face);

  void addToAppearance(const FaceResult& face);
  static SheetRow appearanceRow(const SpreadCrops& crops, const std::string& name);
  std::string appearanceTitle(const std::vector<SheetRow>& sheetRows) const;

  int cropsShown;
  std::vector<SpreadCrops> people;  // in order of first appearance
  std::map<std::string, std::size_t> rowOf;
  SpreadCrops none;
  SheetRows rowsBy;
  std::map<int, SpreadCrops> openAppearances;  // by track
  std::map<int, SheetRow> endedAppearances;    // by track: track numbers follow the starts
  std::set<std::string> strangerRows;          // the names that are strangers' ids (--strangers)
};
