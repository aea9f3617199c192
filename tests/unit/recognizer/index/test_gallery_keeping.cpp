// The drawn video's people as strangers (testing/drawn_appearances.hpp: ada
// and chen cross, dora leaves and comes back, boris stands in ada's place for
// a frame), named by track through the appearance stage into a gallery: the
// ids their tracks get, on the appearance records and on every face, the same
// for any order of thread counts (the stage is fed in frame order), and the
// video's record in the gallery.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "recognizer/index/gallery_keeping.hpp"
#include "recognizer/routes/routes.hpp"
#include "recognizer/video/frame_search.hpp"
#include "testing/drawn_appearances.hpp"

namespace {

// Each drawn person's look: far apart from each other, and a little wobble a frame.
cv::Mat lookOf(const std::string& drawn, int frame) {
  const std::map<std::string, float> at = {{"ada", 0}, {"boris", 3}, {"chen", 6}, {"dora", 9}};
  cv::Mat look = (cv::Mat_<float>(1, 2) << at.at(drawn) + 0.01f * static_cast<float>(frame % 3), 0);
  return look;
}

struct LookEvidence : FaceEvidence {
  cv::Mat look;
};

// Names every track "none" and pools its faces' looks into their mean.
class LookRoute : public NamingRoute {
 public:
  LookRoute() : NamingRoute(designedNamingRoute()) {}
  const std::vector<std::string>& people() const override { return people_; }
  std::string chooseStrangerRule(const RejectRequest&, RecognizerSettings&, std::FILE*) const override { return ""; }
  std::string useSettings(const RecognizerSettings&) override { return ""; }
  std::unique_ptr<FaceNamer> namer(const NamerSettings&) const override { return nullptr; }
  std::unique_ptr<TrackPool> trackPool() const override {
    class Pool : public TrackPool {
     public:
      void add(const FaceEvidence& face) override {
        const cv::Mat& look = static_cast<const LookEvidence&>(face).look;
        sum_ = sum_.empty() ? look.clone() : sum_ + look;
        faces_++;
      }
      PooledName decide() const override { return PooledName(); }
      TrackLook look() const override { return {sum_ / faces_, sum_ / faces_}; }

     private:
      cv::Mat sum_;
      int faces_ = 0;
    };
    return std::make_unique<Pool>();
  }
  void write(cv::FileStorage&) const override {}

 private:
  std::vector<std::string> people_;
};

std::vector<SearchedFrame> drawnStrangers() {
  std::vector<SearchedFrame> frames;
  for (int f = 0; f < kDrawnFrames; f++) {
    SearchedFrame frame;
    frame.stamp = {f, 100.0 * f};
    for (const DrawnPerson& p : drawnAppearancesAt(f)) {
      FaceResult face;
      face.frameIndex = f;
      face.timeMs = 100.0 * f;
      face.rect = cv::Rect(cvRound(p.centre.x) - 50, cvRound(p.centre.y) - 50, 100, 100);
      face.name = "none";
      face.crop = cv::Mat(kCropSize, kCropSize, CV_8UC3, cv::Scalar::all(100));
      auto evidence = std::make_shared<LookEvidence>();
      evidence->look = lookOf(p.drawn, f);
      face.evidence = evidence;
      frame.faces.push_back(face);
    }
    frames.push_back(frame);
  }
  return frames;
}

struct Seen {
  std::map<std::string, std::set<int>> idsOfAppearance;  // drawn appearance -> ids its faces carried
  std::vector<Appearance> appearances;
};

// The frames through the stage, as lorvex --strangers --name-by track feeds them.
Seen follow(std::shared_ptr<Gallery> gallery, const std::string& source) {
  auto seen = std::make_shared<Seen>();
  AppearanceConsumer collect{[seen](const SearchedFrame& frame) {
                               for (const FaceResult& face : frame.faces) {
                                 const std::string drawn = drawnAppearanceAt(frame.stamp.index, face.rect);
                                 seen->idsOfAppearance[drawn].insert(face.stranger);
                               }
                               return std::string();
                             },
                             [seen](const Appearance& a) {
                               seen->appearances.push_back(a);
                               return std::string();
                             },
                             {}};
  static LookRoute route;
  TrackSettings tracks;
  tracks.minFaces = 3;
  FrameConsumer stage = followAppearances({tracks, true}, route, {collect, galleryVideoRecord(gallery, source, "")},
                                          keepInGallery(gallery, source, true));
  for (const SearchedFrame& frame : drawnStrangers()) EXPECT_EQ(stage.take(frame), "");
  EXPECT_EQ(stage.finish(), "");
  return *seen;
}

}  // namespace

TEST(GalleryKeeping, DrawnStrangersCrossingAndComingBackKeepTheirIds) {
  auto gallery = std::make_shared<Gallery>(GalleryHeader{"test", 2, "", "none", "haar"});
  Seen first = follow(gallery, "drawn.avi");
  // Ada's track holds boris's one frame (his face where hers would be): the
  // look is the track's mean, so she stays herself.
  ASSERT_EQ(first.idsOfAppearance["ada"].size(), 1u);
  ASSERT_EQ(first.idsOfAppearance["chen"].size(), 1u);
  ASSERT_EQ(first.idsOfAppearance["dora-1"].size(), 1u);
  const int ada = *first.idsOfAppearance["ada"].begin(), chen = *first.idsOfAppearance["chen"].begin();
  const int dora = *first.idsOfAppearance["dora-1"].begin();
  EXPECT_EQ(first.idsOfAppearance["dora-2"], std::set<int>{dora});  // she came back
  EXPECT_EQ((std::set<int>{ada, chen, dora}).size(), 3u);
  EXPECT_GT(ada, 0);
  for (const Appearance& a : first.appearances) EXPECT_GT(a.stranger, 0) << a.track;
  ASSERT_NE(gallery->video("drawn.avi"), nullptr);
  EXPECT_EQ(gallery->video("drawn.avi")->tracks.size(), first.appearances.size());

  // The same people in a second video of the batch keep their ids.
  Seen second = follow(gallery, "again.avi");
  EXPECT_EQ(second.idsOfAppearance["ada"], std::set<int>{ada});
  EXPECT_EQ(second.idsOfAppearance["chen"], std::set<int>{chen});
  EXPECT_EQ(second.idsOfAppearance["dora-2"], std::set<int>{dora});
  EXPECT_EQ(gallery->highestStranger(), 3);
}
