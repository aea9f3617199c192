// The descriptor route: its projection against a direct two-person LDA, naming
// and the stranger score, and the threshold from held-out training faces.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recognizer/routes/lbp_hog/descriptor_route.hpp"

namespace {

// People as clusters: person p's faces are centre p plus noise, in `d` dimensions.
DescribedFaces clusters(int people, int perPerson, int d, double spread, uint64_t seed, cv::Mat& centres) {
  cv::RNG rng(seed);
  centres = cv::Mat(people, d, CV_32F);
  rng.fill(centres, cv::RNG::NORMAL, 0, 1);
  DescribedFaces faces;
  for (int p = 0; p < people; p++) {
    faces.labels.push_back("p" + std::to_string(p));
    for (int i = 0; i < perPerson; i++) {
      cv::Mat noise(1, d, CV_32F);
      rng.fill(noise, cv::RNG::NORMAL, 0, spread);
      faces.rows.push_back(cv::Mat(centres.row(p) + noise));
      faces.personOf.push_back(p);
    }
  }
  return faces;
}

cv::Mat noisy(const cv::Mat& centre, double spread, cv::RNG& rng) {
  cv::Mat noise(1, centre.cols, CV_32F);
  rng.fill(noise, cv::RNG::NORMAL, 0, spread);
  return centre + noise;
}

}  // namespace

// With two people in a plane the PCA keeps the plane as it is, so the one
// direction must be the regularised Fisher direction (Sw + 0.1 tr(Sw)/2 I)^-1 (m1 - m0),
// scaled so that its within-person scatter (with the ridge) is 1.
TEST(DescriptorRoute, TwoPeopleInAPlaneGetTheWhitenedFisherDirection) {
  DescribedFaces faces;
  faces.labels = {"a", "b"};
  const float points[][2] = {{0, 0}, {1, 2}, {2, 1}, {0.5f, 3}, {4, 1}, {5, 3}, {6, 2}, {4.5f, 4}};
  for (int i = 0; i < 8; i++) {
    faces.rows.push_back(cv::Mat(1, 2, CV_32F, const_cast<float*>(points[i])).clone());
    faces.personOf.push_back(i < 4 ? 0 : 1);
  }
  DescriptorRoute route = trainDescriptorRoute(faces);
  ASSERT_EQ(route.projection.rows, 2);
  ASSERT_EQ(route.projection.cols, 1);

  cv::Mat x;
  faces.rows.convertTo(x, CV_64F);
  cv::Mat m0, m1, sw = cv::Mat::zeros(2, 2, CV_64F);
  cv::reduce(x.rowRange(0, 4), m0, 0, cv::REDUCE_AVG);
  cv::reduce(x.rowRange(4, 8), m1, 0, cv::REDUCE_AVG);
  for (int i = 0; i < 8; i++) {
    cv::Mat e = x.row(i) - (i < 4 ? m0 : m1);
    sw += e.t() * e;
  }
  sw += cv::Mat::eye(2, 2, CV_64F) * (0.1 * cv::trace(sw)[0] / 2);
  cv::Mat w = sw.inv() * (m1 - m0).t();
  w /= std::sqrt(cv::Mat(w.t() * sw * w).at<double>(0));
  cv::Mat projection;
  route.projection.convertTo(projection, CV_64F);
  const double sign = projection.dot(w) < 0 ? -1 : 1;
  EXPECT_LT(cv::norm(projection * sign, w, cv::NORM_INF), 1e-5 * cv::norm(w, cv::NORM_INF));
  // A person's mean is the mean of their projected faces.
  EXPECT_NEAR(route.personMeans.at<float>(1) - route.personMeans.at<float>(0),
              cv::Mat((m1 - m0) * projection).at<double>(0), 1e-4);
}

TEST(DescriptorRoute, NamesTheNearestPersonAndScoresNearestOverSecond) {
  cv::Mat centres;
  DescribedFaces faces = clusters(6, 5, 300, 0.3, 11, centres);
  DescriptorRoute route = trainCalibratedDescriptorRoute(faces);
  ASSERT_EQ(route.projection.cols, 5);
  ASSERT_GT(route.threshold, 0);
  ASSERT_LT(route.threshold, 1);
  cv::RNG rng(5);
  for (int p = 0; p < 6; p++) {
    for (int i = 0; i < 5; i++) {
      DescriptorAnswer a = nameByDescriptor(route, noisy(centres.row(p), 0.3, rng), false);
      EXPECT_EQ(a.name, "p" + std::to_string(p));
      EXPECT_EQ(a.person, p);
      EXPECT_LE(a.nearest, a.second);
      EXPECT_DOUBLE_EQ(a.score, a.nearest / a.second);
    }
  }
  // A stranger is a new centre: near no person in particular.
  cv::Mat stranger(1, 300, CV_32F);
  int refused = 0;
  for (int i = 0; i < 20; i++) {
    rng.fill(stranger, cv::RNG::NORMAL, 0, 1);
    DescriptorAnswer kept = nameByDescriptor(route, stranger, false);
    DescriptorAnswer judged = nameByDescriptor(route, stranger, true);
    EXPECT_NE(kept.name, "none");
    EXPECT_EQ(judged.person, kept.person);
    EXPECT_EQ(judged.name, judged.score > route.threshold ? "none" : kept.name);
    refused += judged.name == "none";
  }
  EXPECT_GE(refused, 16);
}

// The runner-up is the second nearest person, wherever the two stand in the
// person order; with one person there is none, and a tie keeps the first.
TEST(DescriptorRoute, TheRunnerUpIsTheSecondNearestPerson) {
  const std::vector<std::string> labels = {"ada", "boris", "chen", "dora"};
  struct Case {
    std::vector<double> distances;
    int person, runnerUp;
  } cases[] = {
      {{1.0, 2.0, 3.0, 4.0}, 0, 1},  // nearest first, second found after it
      {{4.0, 3.0, 2.0, 1.0}, 3, 2},  // each new nearest hands its place on
      {{2.0, 5.0, 1.0, 3.0}, 2, 0},  // the nearest found after the second
      {{3.0, 1.0, 4.0, 2.0}, 1, 3},
      {{1.0, 1.0, 2.0, 2.0}, 0, 1},  // a tie: the first is named
      {{1.0}, 0, -1},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> people(labels.begin(), labels.begin() + static_cast<long>(c.distances.size()));
    DescriptorAnswer answer = nearestOfDistances(people, c.distances, -1);
    EXPECT_EQ(answer.person, c.person) << c.distances[0];
    EXPECT_EQ(answer.runnerUp, c.runnerUp) << c.distances[0];
    if (c.runnerUp >= 0) {
      EXPECT_EQ(answer.second, c.distances[static_cast<size_t>(c.runnerUp)]);
    }
  }
}

// The threshold is one a named face can be refused by: held-out faces are
// scored as they would be named (nearest over second, at most 1), so people
// whose faces overlap, some held out named as someone else, still give a
// threshold below 1 that refuses about the 5 % of them it keeps out.
TEST(DescriptorRoute, TheThresholdRefusesTheShareOfHeldOutFacesItSays) {
  cv::Mat centres;
  DescribedFaces faces = clusters(6, 5, 60, 2.0, 21, centres);
  const double t = calibrateDescriptorThreshold(faces);
  ASSERT_GT(t, 0);
  EXPECT_LE(t, 1.0);
  // Faces of the same people, new: as many above the threshold as it said.
  DescriptorRoute route = trainCalibratedDescriptorRoute(faces);
  cv::RNG rng(33);
  int refused = 0, named = 0;
  for (int p = 0; p < 6; p++) {
    for (int i = 0; i < 50; i++) {
      DescriptorAnswer answer = nameByDescriptor(route, noisy(centres.row(p), 2.0, rng), true);
      named++;
      refused += answer.name == "none";
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, named / 4);
}

// Who is held out: a person of one face never is, so people of one face each
// give no threshold; a person of exactly two faces is held out in the first
// two rounds, beside people of more. Here every round is worked out by hand:
// the faces of place r held out, a route trained on the rest, each held-out
// face scored as it would be named; with fewer than 20 held-out faces the 95th
// percentile (nearest rank) is the largest score.
TEST(DescriptorRoute, ThresholdNeedsSomeoneWithTwoFaces) {
  cv::Mat centres;
  EXPECT_EQ(calibrateDescriptorThreshold(clusters(4, 1, 50, 0.3, 3, centres)), -1);
  struct Case {
    const char* name;
    DescribedFaces faces;
  };
  DescribedFaces mixed = clusters(4, 3, 80, 0.6, 9, centres);
  DescribedFaces pair = clusters(1, 2, 80, 0.6, 10, centres);
  for (int i = 0; i < pair.rows.rows; i++) {
    mixed.rows.push_back(pair.rows.row(i));
    mixed.personOf.push_back(4);
  }
  mixed.labels.push_back("pair");
  DescribedFaces once = clusters(3, 2, 80, 0.6, 11, centres);
  once.rows.push_back(cv::Mat(centres.row(0) * 0.5f));
  once.personOf.push_back(3);
  once.labels.push_back("once");
  const std::vector<Case> cases = {
      {"two faces each", clusters(5, 2, 80, 0.6, 12, centres)},
      {"three faces each and one of two", mixed},
      {"two faces each and one of one", once},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> facesOf(c.faces.labels.size(), 0), placeOf;
    for (int person : c.faces.personOf) placeOf.push_back(facesOf[static_cast<size_t>(person)]++);
    double largest = -1;
    int heldOut = 0;
    for (int r = 0; r < 4; r++) {
      std::vector<int> kept, held;
      for (int i = 0; i < c.faces.rows.rows; i++) {
        const bool out = placeOf[static_cast<size_t>(i)] == r && facesOf[static_cast<size_t>(c.faces.personOf[static_cast<size_t>(i)])] >= 2;
        (out ? held : kept).push_back(i);
      }
      if (held.empty()) continue;
      DescribedFaces rest;
      rest.labels = c.faces.labels;
      for (int i : kept) {
        rest.rows.push_back(c.faces.rows.row(i));
        rest.personOf.push_back(c.faces.personOf[static_cast<size_t>(i)]);
      }
      const DescriptorRoute route = trainDescriptorRoute(rest);
      for (int i : held) {
        largest = std::max(largest, nameByDescriptorAt(route, c.faces.rows.row(i), -1).score);
        heldOut++;
      }
    }
    ASSERT_LT(heldOut, 20);
    ASSERT_GT(largest, 0);
    EXPECT_DOUBLE_EQ(calibrateDescriptorThreshold(c.faces), largest);
    EXPECT_DOUBLE_EQ(trainCalibratedDescriptorRoute(c.faces).threshold, largest);
  }
}

TEST(DescriptorRoute, RefusesASinglePersonAndFacesOfAnotherSize) {
  cv::Mat centres;
  EXPECT_THROW(trainDescriptorRoute(clusters(1, 4, 20, 0.3, 1, centres)), std::invalid_argument);
  ImageSet set("training");
  set.imageClasses.emplace_back("a");
  set.imageClasses.back().samples.push_back(cv::Mat(32 * 32, 1, CV_8U, cv::Scalar(9)));
  EXPECT_THROW(describeFaces(set), std::invalid_argument);
}
