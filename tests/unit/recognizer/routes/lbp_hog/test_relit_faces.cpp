// Relit training faces (--augment-light): the copies themselves, their place in
// a relit set, and the descriptor route's calibration, which must hold a photo
// out together with its copies.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recognizer/routes/lbp_hog/descriptor_route.hpp"
#include "recognizer/routes/lbp_hog/relit_faces.hpp"

namespace {

cv::Mat texturedFace(uint64_t seed) {
  cv::Mat face(40, 40, CV_8U);
  cv::RNG rng(seed);
  rng.fill(face, cv::RNG::UNIFORM, 40, 220);
  return face;
}

cv::Mat sampleOf(const cv::Mat& face) { return face.clone().reshape(1, 1).t(); }

}  // namespace

TEST(RelitFaces, ShadingsDarkenOneSideAndGammasBrightenOrDarken) {
  const cv::Mat face = texturedFace(1);
  const std::vector<cv::Mat> copies = relitCopies(face);
  ASSERT_EQ(copies.size(), static_cast<size_t>(kRelitCopies));
  for (const cv::Mat& copy : copies) {
    ASSERT_EQ(copy.size(), face.size());
    ASSERT_EQ(copy.type(), CV_8U);
  }
  // Shading: the lit edge unchanged, the far edge at kShadeFloor; from the left,
  // the right, above and below.
  auto at = [](const cv::Mat& m, int y, int x) { return static_cast<int>(m.at<uchar>(y, x)); };
  auto floorOf = [&](int y, int x) { return cv::saturate_cast<uchar>(at(face, y, x) * kShadeFloor); };
  for (int i = 0; i < 40; i++) {
    EXPECT_EQ(at(copies[0], i, 0), floorOf(i, 0));
    EXPECT_EQ(at(copies[0], i, 39), at(face, i, 39));
    EXPECT_EQ(at(copies[1], i, 39), floorOf(i, 39));
    EXPECT_EQ(at(copies[1], i, 0), at(face, i, 0));
    EXPECT_EQ(at(copies[2], 0, i), floorOf(0, i));
    EXPECT_EQ(at(copies[2], 39, i), at(face, 39, i));
    EXPECT_EQ(at(copies[3], 39, i), floorOf(39, i));
    EXPECT_EQ(at(copies[3], 0, i), at(face, 0, i));
  }
  // Gamma 0.6 brightens every grey, 1.6 darkens it; black and white stay.
  cv::Mat ramp(1, 256, CV_8U);
  for (int v = 0; v < 256; v++) ramp.at<uchar>(v) = static_cast<uchar>(v);
  const std::vector<cv::Mat> rampCopies = relitCopies(ramp);
  for (int v : {0, 255}) {
    EXPECT_EQ(rampCopies[4].at<uchar>(v), v);
    EXPECT_EQ(rampCopies[5].at<uchar>(v), v);
  }
  for (int v = 10; v < 250; v += 10) {
    EXPECT_GT(rampCopies[4].at<uchar>(v), v);
    EXPECT_LT(rampCopies[5].at<uchar>(v), v);
  }
  // The same face, the same copies.
  const std::vector<cv::Mat> again = relitCopies(face);
  for (size_t j = 0; j < copies.size(); j++) EXPECT_EQ(cv::norm(copies[j], again[j], cv::NORM_INF), 0);
}

TEST(RelitFaces, ASetKeepsItsPhotosFirstAndEachCopyWhereItsPhotoSays) {
  ImageSet set("training");
  std::vector<std::vector<cv::Mat>> photos = {{texturedFace(1), texturedFace(2), texturedFace(3)}, {texturedFace(4)}};
  for (size_t p = 0; p < photos.size(); p++) {
    set.imageClasses.emplace_back("p" + std::to_string(p));
    for (const cv::Mat& face : photos[p]) {
      set.imageClasses.back().samples.push_back(sampleOf(face));
      set.imageClasses.back().numSamples++;
      set.nSamples++;
    }
  }
  const ImageSet relit = relitTrainingSet(set, cv::Size(40, 40), Lighting::none);
  EXPECT_EQ(set.nSamples, 4);  // the photos' own set is left as it was
  EXPECT_EQ(set.imageClasses[0].samples.size(), 3u);
  EXPECT_EQ(relit.nSamples, 4 * (1 + kRelitCopies));
  for (size_t p = 0; p < photos.size(); p++) {
    const ImageClass& person = relit.imageClasses[p];
    const int n = static_cast<int>(photos[p].size());
    ASSERT_EQ(person.numSamples, n * (1 + kRelitCopies));
    ASSERT_EQ(static_cast<int>(person.samples.size()), person.numSamples);
    EXPECT_EQ(photosAmong(person.numSamples, true), n);
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(cv::norm(person.samples[static_cast<size_t>(i)], sampleOf(photos[p][static_cast<size_t>(i)]), cv::NORM_INF), 0);
      const std::vector<cv::Mat> copies = relitCopies(photos[p][static_cast<size_t>(i)]);
      for (int j = 0; j < kRelitCopies; j++) {
        const cv::Mat& sample = person.samples[static_cast<size_t>(n + i * kRelitCopies + j)];
        ASSERT_EQ(sample.size(), cv::Size(1, 1600));
        EXPECT_EQ(cv::norm(sample, sampleOf(copies[static_cast<size_t>(j)]), cv::NORM_INF), 0) << p << " " << i << " " << j;
      }
    }
  }
  // Described, every row knows its photo and whether it is a copy.
  const DescribedFaces faces = describeFaces(relit, true);
  ASSERT_EQ(faces.rows.rows, relit.nSamples);
  ASSERT_EQ(faces.photoOf.size(), static_cast<size_t>(relit.nSamples));
  EXPECT_EQ(faces.photoOf[0], 0);
  EXPECT_FALSE(faces.copy[2]);
  EXPECT_EQ(faces.photoOf[2], 2);
  EXPECT_TRUE(faces.copy[3]);
  EXPECT_EQ(faces.photoOf[3], 0);
  EXPECT_EQ(faces.photoOf[3 + 2 * kRelitCopies], 2);
  EXPECT_TRUE(describeFaces(set).photoOf.empty());
}

// With relit copies a photo is held out together with its copies, and only
// the photo is scored: every round worked out by hand (photos of place r and
// their copies held out of a route trained on the rest, the photos scored as
// they would be named; fewer than 20 of them, so the 95th percentile is the
// largest score), with copies near their photo but not equal to it, and one
// person of exactly two photos. A copy left in training while its photo is held
// out would put the photo on its own person's mean and drive the threshold
// towards 0, as the same rows do when nothing says which are copies.
TEST(RelitFaces, CalibrationHoldsAPhotoOutWithItsCopies) {
  cv::RNG rng(5);
  const int people = 6, copies = 3, d = 60;
  DescribedFaces tracked, leaking;
  for (DescribedFaces* f : {&tracked, &leaking}) {
    for (int p = 0; p < people; p++) f->labels.push_back("p" + std::to_string(p));
  }
  for (int p = 0; p < people; p++) {
    const int photos = p == 0 ? 2 : 3;
    cv::Mat centre(1, d, CV_32F);
    rng.fill(centre, cv::RNG::NORMAL, 0, 1);
    std::vector<cv::Mat> faces;
    for (int i = 0; i < photos; i++) {
      cv::Mat noise(1, d, CV_32F);
      rng.fill(noise, cv::RNG::NORMAL, 0, 0.6);
      faces.push_back(centre + noise);
    }
    for (int i = 0; i < photos * (1 + copies); i++) {
      const int photo = i < photos ? i : (i - photos) / copies;
      cv::Mat row = faces[static_cast<size_t>(photo)].clone();
      if (i >= photos) {
        cv::Mat shift(1, d, CV_32F);
        rng.fill(shift, cv::RNG::NORMAL, 0, 0.05);
        row += shift;
      }
      for (DescribedFaces* f : {&tracked, &leaking}) {
        f->rows.push_back(row);
        f->personOf.push_back(p);
      }
      tracked.photoOf.push_back(photo);
      tracked.copy.push_back(i >= photos);
    }
  }
  double largest = -1;
  int scored = 0;
  for (int r = 0; r < 4; r++) {
    DescribedFaces rest;
    rest.labels = tracked.labels;
    std::vector<int> held;
    for (int i = 0; i < tracked.rows.rows; i++) {
      const size_t at = static_cast<size_t>(i);
      if (tracked.photoOf[at] == r) {
        if (!tracked.copy[at]) held.push_back(i);
        continue;
      }
      rest.rows.push_back(tracked.rows.row(i));
      rest.personOf.push_back(tracked.personOf[at]);
      rest.photoOf.push_back(tracked.photoOf[at]);
      rest.copy.push_back(tracked.copy[at]);
    }
    if (held.empty()) continue;
    const DescriptorRoute route = trainDescriptorRoute(rest);
    for (int i : held) {
      largest = std::max(largest, nameByDescriptorAt(route, tracked.rows.row(i), -1).score);
      scored++;
    }
  }
  ASSERT_EQ(scored, 17);
  const double withCopies = calibrateDescriptorThreshold(tracked);
  EXPECT_DOUBLE_EQ(withCopies, largest);
  EXPECT_LT(calibrateDescriptorThreshold(leaking), 0.2 * withCopies);
}
