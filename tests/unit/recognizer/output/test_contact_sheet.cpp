#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "recognizer/output/contact_sheet.hpp"
#include "recognizer/output/picture_output.hpp"
#include "recognizer/video/appearances.hpp"
#include "testing/named_faces.hpp"
#include "testing/picture_checks.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

// Every test face has a crop of one colour of its own, so that a tile found on
// the sheet tells which face it shows. Red 250 keeps them off the sheet's grays.
cv::Vec3b colourOf(int id) {
  return cv::Vec3b(static_cast<uchar>(20 + (id % 100) * 2), static_cast<uchar>(20 + (id / 100 % 100) * 2), 250);
}

int idOf(const cv::Vec3b& colour) { return (colour[0] - 20) / 2 + (colour[1] - 20) / 2 * 100; }

FaceResult face(int id, int frameIndex, const std::string& name, double timeMs) {
  FaceResult f;
  f.frameIndex = frameIndex;
  f.timeMs = timeMs;
  f.rect = cv::Rect(10, 10, 60, 60);
  f.name = name;
  f.crop = cv::Mat(kCropSize, kCropSize, CV_8UC3, cv::Scalar(colourOf(id)));
  return f;
}

struct Tile {
  int id;
  cv::Rect rect;
};

// The crops on the sheet: regions of one test colour at least a crop's size
// enlarged, top to bottom, left to right.
std::vector<Tile> tilesOf(const cv::Mat& sheet) {
  std::unordered_map<int, std::pair<int, cv::Rect>> found;  // id -> pixels, bounds
  for (int y = 0; y < sheet.rows; y++) {
    for (int x = 0; x < sheet.cols; x++) {
      cv::Vec3b c = sheet.at<cv::Vec3b>(y, x);
      if (c[2] != 250 || c[0] % 2 != 0 || c[1] % 2 != 0 || c[0] < 20 || c[1] < 20) continue;
      auto& entry = found[idOf(c)];
      entry.second = entry.first++ == 0 ? cv::Rect(x, y, 1, 1) : entry.second | cv::Rect(x, y, 1, 1);
    }
  }
  std::vector<Tile> tiles;
  for (const auto& [id, entry] : found) {
    if (entry.first >= kCropSize * kCropSize * 4) tiles.push_back({id, entry.second});
  }
  std::sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) {
    return a.rect.y != b.rect.y ? a.rect.y < b.rect.y : a.rect.x < b.rect.x;
  });
  return tiles;
}

// A row found on the sheet: its tiles, all at the same height.
struct FoundRow {
  std::vector<Tile> tiles;
  cv::Rect band() const {  // the row's height with its captions, from the left edge
    return cv::Rect(0, tiles[0].rect.y - 20, tiles.back().rect.br().x + 20, tiles[0].rect.height + 50);
  }
};

std::vector<FoundRow> rowsOf(const cv::Mat& sheet) {
  std::vector<FoundRow> rows;
  for (const Tile& tile : tilesOf(sheet)) {
    if (rows.empty() || rows.back().tiles[0].rect.y != tile.rect.y) rows.push_back({});
    rows.back().tiles.push_back(tile);
  }
  return rows;
}

}  // namespace

TEST(ContactSheet, VideoTimeIsMinutesSecondsAndTenths) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double ms;
    const char* shown;
  } cases[] = {
      {0, "0:00.0"},        {1234, "0:01.2"},         {1250, "0:01.3"},   // halves up
      {59949, "0:59.9"},    {59950, "1:00.0"},        {61500, "1:01.5"},  // a carry reaches the minutes
      {599999, "10:00.0"},  {3599950, "1:00:00.0"},   {3723400, "1:02:03.4"},
      {-1, "?"},            {nan, "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(videoTime(c.ms), c.shown) << c.ms;
}

TEST(ContactSheet, OneRowPerNameInOrderOfFirstAppearanceWithNoneLast) {
  // frame: names seen there (ids count up in the order faces are added)
  const std::vector<std::vector<std::string>> frames = {
      {"boris"}, {"none"}, {"ada"}, {"ada"}, {"ada", "boris"}, {"ada"},
      {"ada"},   {"ada"},  {"ada"}, {"chen"}, {"ada"}};
  ContactSheet sheet;
  std::map<int, FaceResult> faces;
  std::map<std::string, long long> counts;
  for (int frame = 0; frame < static_cast<int>(frames.size()); frame++) {
    for (const std::string& name : frames[static_cast<std::size_t>(frame)]) {
      int id = static_cast<int>(faces.size());
      faces[id] = face(id, frame, name, 1000.0 * frame + 300);
      sheet.add(faces[id]);
      counts[name]++;
    }
  }
  std::string dir = makeScratchDir("ContactSheet.Rows");
  ASSERT_EQ(sheet.write(dir + "/sheet.png"), "");
  cv::Mat decoded = cv::imread(dir + "/sheet.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(decoded.empty());
  EXPECT_EQ(decoded.cols, sheet.width());

  EXPECT_TRUE(holds(decoded, cv::Rect(0, 0, decoded.cols, 60),
                    textPatch("12 faces, 11 named (3 people), 1 none", sheetTitleStyle())));
  const std::vector<std::string> order = {"boris", "ada", "chen", "none"};
  std::vector<FoundRow> rows = rowsOf(decoded);
  ASSERT_EQ(rows.size(), order.size());
  for (std::size_t r = 0; r < rows.size(); r++) {
    const std::string& name = order[r];
    const FoundRow& row = rows[r];
    EXPECT_EQ(static_cast<long long>(row.tiles.size()), std::min(counts[name], 6LL)) << name;
    int previousFrame = -1;
    for (const Tile& tile : row.tiles) {
      const FaceResult& shown = faces.at(tile.id);
      EXPECT_EQ(shown.name, name);
      EXPECT_EQ(tile.rect.size(), cv::Size(kSheetTile, kSheetTile));
      EXPECT_GT(shown.frameIndex, previousFrame) << name << ": tiles in frame order";
      previousFrame = shown.frameIndex;
      cv::Rect below(tile.rect.x - 10, tile.rect.br().y, tile.rect.width + 20, 30);
      EXPECT_TRUE(holds(decoded, below, textPatch(videoTime(shown.timeMs), sheetCaptionStyle())))
          << name << ": caption of frame " << shown.frameIndex;
    }
    cv::Rect header = row.band() & cv::Rect(0, 0, row.tiles[0].rect.x, decoded.rows);
    EXPECT_TRUE(holds(decoded, header, textPatch(name, sheetNameStyle()))) << name;
    EXPECT_TRUE(holds(decoded, header, textPatch(countText(counts[name], "face", "faces"), sheetCountStyle())))
        << name << " " << counts[name];
  }
}

TEST(ContactSheet, ShownCropsSpreadOverTheFramesANameWasSeenIn) {
  struct Case {
    const char* what;
    std::vector<int> frames;  // the name's faces, one per frame listed
    std::vector<std::pair<int, int>> mustShow;  // a shown face in each of these frame ranges
  } cases[] = {
      {"every frame of a long run", {}, {{0, 0}, {150, 250}, {350, 450}, {550, 650}, {750, 850}, {999, 999}}},
      {"a long stay, then a short visit", {}, {{0, 0}, {1, 99}, {5000, 5008}, {5009, 5009}}},
      {"a short visit, then a long stay",
       {},
       {{0, 0}, {1500, 2500}, {3500, 4500}, {5500, 6500}, {7500, 8500}, {9999, 9999}}},
      {"a long stay, then a late short visit", {}, {{0, 0}, {4000, 6000}, {20000, 20001}, {20002, 20002}}},
      {"fewer faces than tiles", {3, 40, 41, 700}, {{3, 3}, {40, 40}, {41, 41}, {700, 700}}},
  };
  for (int f = 0; f < 1000; f++) cases[0].frames.push_back(f);
  for (int f = 0; f < 100; f++) cases[1].frames.push_back(f);
  for (int f = 5000; f < 5010; f++) cases[1].frames.push_back(f);
  for (int f = 0; f < 10; f++) cases[2].frames.push_back(f);
  for (int f = 1000; f < 10000; f++) cases[2].frames.push_back(f);
  for (int f = 0; f < 10000; f++) cases[3].frames.push_back(f);
  for (int f = 20000; f < 20003; f++) cases[3].frames.push_back(f);

  for (const Case& c : cases) {
    ContactSheet sheet;
    // One crop buffer filled anew for every face, as a caller reusing its
    // memory would: the sheet must keep its own copies.
    cv::Mat buffer(kCropSize, kCropSize, CV_8UC3);
    int id = 0;
    for (int frame : c.frames) {
      FaceResult f = face(id, frame, "ada", frame * 40.0);
      f.crop.copyTo(buffer);
      f.crop = buffer;
      sheet.add(f);
      id++;
    }
    std::vector<SheetRow> rows = sheet.rows();
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(rows[0].count, static_cast<long long>(c.frames.size())) << c.what;
    const std::vector<FaceResult>& shown = rows[0].shown;
    EXPECT_EQ(shown.size(), std::min<std::size_t>(c.frames.size(), kSheetCropsPerPerson)) << c.what;
    for (std::size_t i = 0; i < shown.size(); i++) {
      // Each shown crop is the one of its own face, not the buffer's last.
      auto seenAt = std::find(c.frames.begin(), c.frames.end(), shown[i].frameIndex);
      int faceId = static_cast<int>(seenAt - c.frames.begin());
      EXPECT_EQ(shown[i].crop.at<cv::Vec3b>(0, 0), colourOf(faceId)) << c.what;
      if (i > 0) {
        EXPECT_GT(shown[i].frameIndex, shown[i - 1].frameIndex) << c.what;
      }
    }
    for (const auto& [from, to] : c.mustShow) {
      bool seen = std::any_of(shown.begin(), shown.end(),
                              [&](const FaceResult& s) { return s.frameIndex >= from && s.frameIndex <= to; });
      EXPECT_TRUE(seen) << c.what << ": nothing shown from frames " << from << ".." << to;
    }
  }
}

TEST(ContactSheet, NamesAFontCannotDrawGetARowAndALegibleName) {
  struct Case {
    std::string name, drawn;  // drawn: "" where the name is too long to show whole
  } cases[] = {
      {"Zo\xC3\xAB", "Zoe"},
      {"\xE6\x9D\x8E\xE5\xB0\x8F", "??"},
      {"a\x01" "b\x1B[2J", "a?b?[2J"},
      {"\xFF", "?"},
      {std::string(300, 'W'), ""},
  };
  ContactSheet sheet;
  int id = 0;
  for (const Case& c : cases) {
    sheet.add(face(id, id, c.name, 0));
    id++;
  }
  cv::Mat rendered = sheet.render();
  EXPECT_EQ(rendered.cols, sheet.width());
  std::vector<FoundRow> rows = rowsOf(rendered);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t r = 0; r < rows.size(); r++) {
    ASSERT_EQ(rows[r].tiles.size(), 1u);
    EXPECT_EQ(rows[r].tiles[0].id, static_cast<int>(r));  // the long name left its crop whole
    if (cases[r].drawn.empty()) continue;
    cv::Rect header = rows[r].band() & cv::Rect(0, 0, rows[r].tiles[0].rect.x, rendered.rows);
    EXPECT_TRUE(holds(rendered, header, textPatch(cases[r].drawn, sheetNameStyle()))) << cases[r].drawn;
  }
}

TEST(ContactSheet, WritesTheWholeSheetOrGivesOneErrorLine) {
  std::string dir = makeScratchDir("ContactSheet.Write");
  ContactSheet empty;
  ASSERT_EQ(empty.write(dir + "/empty.png"), "");
  cv::Mat decoded = cv::imread(dir + "/empty.png", cv::IMREAD_COLOR);
  EXPECT_TRUE(rowsOf(decoded).empty());
  cv::Rect whole(0, 0, decoded.cols, decoded.rows);
  EXPECT_TRUE(holds(decoded, whole, textPatch("no faces found", sheetTitleStyle())));

  ContactSheet sheet;
  sheet.add(face(0, 0, "ada", 0));
  ASSERT_EQ(sheet.write(dir + "/sheet.png"), "");
  EXPECT_EQ(cv::norm(cv::imread(dir + "/sheet.png", cv::IMREAD_COLOR), sheet.render(), cv::NORM_INF), 0);
  writeTextFile(dir + "/earlier.png", "earlier");
  fs::create_symlink(dir + "/earlier.png", dir + "/linked.png");

  fs::create_directory(dir + "/a-directory.png");
  struct Case {
    std::string path, named;
  } cases[] = {
      {dir + "/sheet.xyz", "sheet.xyz"},
      {dir + "/sheet", "sheet"},
      {dir + "/missing/sheet.png", "missing/sheet.png"},
      {dir + "/a-directory.png", "a-directory.png"},
      {dir + "/earlier.png", "earlier.png exists already"},  // never over a file or through a link
      {dir + "/linked.png", "linked.png exists already"},
  };
  for (const Case& c : cases) {
    std::string error = sheet.write(c.path);
    EXPECT_EQ(error.rfind("Error: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a-directory.png", "earlier.png", "empty.png", "linked.png", "sheet.png"}));
  EXPECT_EQ(readAll(dir + "/earlier.png"), "earlier");
}

// Followed into appearances, a track of fewer faces than the least asked for
// gets no row of its own by appearance and no `ended`, only `dropped`; its
// face stays in the frames with its own name.
TEST(ContactSheet, ATrackTooShortToBeAnAppearanceGetsNoRow) {
  auto sheetRows = [](int minFaces, std::vector<int>& ended, std::vector<int>& dropped, int& facesSeen) {
    auto sheet = std::make_shared<ContactSheet>(kSheetCropsPerPerson, SheetRows::byAppearance);
    AppearanceConsumer watch{[&facesSeen](const SearchedFrame& f) {
                               facesSeen += static_cast<int>(f.faces.size());
                               return std::string();
                             },
                             [&ended](const Appearance& a) {
                               ended.push_back(a.track);
                               return std::string();
                             },
                             {},
                             [&dropped](int track) { dropped.push_back(track); }};
    TrackSettings tracks;
    tracks.minFaces = minFaces;
    // Named by face: the stage names nothing itself.
    FrameConsumer stage = followAppearances(AppearanceSettings{tracks, false}, routeThatNamesNothing(),
                                            {appearanceSheet(sheet, "", false), watch});
    for (int f = 0; f < 7; f++) {
      SearchedFrame frame;
      frame.stamp = FrameStamp{f, 100.0 * f};
      frame.faces.push_back(face(1, f, "ada", 100.0 * f));
      if (f == 2) {  // a second detection, for one frame only, far from ada's
        FaceResult extra = face(2, f, "boris", 100.0 * f);
        extra.rect = cv::Rect(300, 300, 60, 60);
        frame.faces.push_back(extra);
      }
      EXPECT_EQ(stage.take(frame), "");
    }
    return sheet->rows();
  };
  std::vector<int> ended, dropped;
  int facesSeen = 0;
  std::vector<SheetRow> all = sheetRows(1, ended, dropped, facesSeen);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(ended, (std::vector<int>{2}));  // ada's track is still open: the run never finished
  EXPECT_EQ(dropped, (std::vector<int>{}));
  std::vector<SheetRow> kept = sheetRows(3, ended, dropped, facesSeen);
  EXPECT_EQ(facesSeen, 16);  // 8 faces a run, none held back
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "ada");
  EXPECT_EQ(ended, (std::vector<int>{2}));  // not again
  EXPECT_EQ(dropped, (std::vector<int>{2}));
}
