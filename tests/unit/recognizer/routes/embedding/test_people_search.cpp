// The exact people search answers what a scan of every mean with cv::norm
// answers, to the last bit: ties, a query on a mean, crowds of near means,
// both precisions, any worker count. The search of two means a person answers
// what a scan of every person's nearer mean answers.
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "recognizer/routes/embedding/people_search.hpp"

namespace {

NearestTwo scanned(const cv::Mat& means, const cv::Mat& query) {
  NearestTwo answer;
  for (int p = 0; p < means.rows; p++) {
    const double d = cv::norm(query, means.row(p));
    if (d < answer.nearest) {
      answer.secondDistance = answer.nearest, answer.second = answer.person;
      answer.nearest = d, answer.person = p;
    } else if (d < answer.secondDistance) {
      answer.secondDistance = d, answer.second = p;
    }
  }
  return answer;
}

// Every person's distance the nearer of their two means, scanned in person order.
NearestTwo scannedNearerOfTwo(const cv::Mat& means, const cv::Mat& others, const cv::Mat& query) {
  NearestTwo answer;
  for (int p = 0; p < means.rows; p++) {
    const double d = std::min(cv::norm(query, means.row(p)), cv::norm(query, others.row(p)));
    if (d < answer.nearest) {
      answer.secondDistance = answer.nearest, answer.second = answer.person;
      answer.nearest = d, answer.person = p;
    } else if (d < answer.secondDistance) {
      answer.secondDistance = d, answer.second = p;
    }
  }
  return answer;
}

}  // namespace

TEST(PeopleSearch, TheProductFindsWhatAScanOfEveryMeanFinds) {
  cv::RNG rng(33);
  for (int type : {CV_32F, CV_64F}) {
    // Embedding-like means in clusters a few thousandths apart, some repeated
    // exactly (equal distances: the first person wins), more than one block.
    cv::Mat means(9000, 128, type);
    for (int p = 0; p < means.rows; p++) {
      cv::Mat centre(1, 128, type);
      rng.fill(centre, cv::RNG::NORMAL, 0, 0.1);
      if (p % 10 != 0) {
        means.row(p - p % 10).copyTo(centre);
        cv::Mat nudge(1, 128, type);
        rng.fill(nudge, cv::RNG::NORMAL, 0, p % 3 == 0 ? 0.0 : 0.003);
        centre += nudge;
      }
      centre.copyTo(means.row(p));
    }
    cv::Mat queries(700, 128, type);
    for (int q = 0; q < queries.rows; q++) {
      cv::Mat row = means.row(rng.uniform(0, means.rows)).clone();
      if (q % 4 != 0) {  // a quarter sit exactly on a mean
        cv::Mat noise(1, 128, type);
        rng.fill(noise, cv::RNG::NORMAL, 0, q % 4 == 1 ? 0.001 : 0.05);
        row += noise;
      }
      row.copyTo(queries.row(q));
    }
    const ExactPeopleSearch search(means);
    for (int threads : {1, 4}) {
      const std::vector<NearestTwo> found = search.nearestTwo(queries, threads);
      ASSERT_EQ(found.size(), static_cast<size_t>(queries.rows));
      for (int q = 0; q < queries.rows; q++) {
        const NearestTwo expected = scanned(means, queries.row(q));
        const NearestTwo& got = found[static_cast<size_t>(q)];
        ASSERT_EQ(got.person, expected.person) << type << " query " << q;
        ASSERT_EQ(got.second, expected.second) << type << " query " << q;
        ASSERT_EQ(got.nearest, expected.nearest) << type << " query " << q;
        ASSERT_EQ(got.secondDistance, expected.secondDistance) << type << " query " << q;
      }
    }
  }
}

TEST(PeopleSearch, OnePersonHasNoRunnerUp) {
  cv::Mat means = (cv::Mat_<float>(1, 3) << 1, 2, 3);
  cv::Mat query = (cv::Mat_<float>(1, 3) << 1, 2, 5);
  const NearestTwo found = ExactPeopleSearch(means).nearestTwo(query)[0];
  EXPECT_EQ(found.person, 0);
  EXPECT_EQ(found.second, -1);
  EXPECT_EQ(found.nearest, 2.0);
  EXPECT_EQ(ExactPeopleSearch(means).nearestTwo(cv::Mat(0, 3, CV_32F)).size(), 0u);
}

// Second means near the first (a person's two nearest rows then both theirs),
// equal to it, equal to another person's (ties across people), or far; queries
// near either matrix's rows or exactly on them.
TEST(PeopleSearch, TwoMeansAPersonFindWhatAScanOfEachPersonsNearerMeanFinds) {
  cv::RNG rng(45);
  for (int people : {1, 2, 300}) {
    cv::Mat means(people, 128, CV_32F), others(people, 128, CV_32F);
    rng.fill(means, cv::RNG::NORMAL, 0, 0.1);
    for (int p = 0; p < people; p++) {
      cv::Mat other = means.row(p).clone();
      cv::Mat nudge(1, 128, CV_32F);
      switch (p % 4) {
        case 0: rng.fill(nudge, cv::RNG::NORMAL, 0, 0.01), other += nudge; break;
        case 1: break;
        case 2: means.row((p + 1) % people).copyTo(other); break;
        default: rng.fill(other, cv::RNG::NORMAL, 0, 0.1);
      }
      other.copyTo(others.row(p));
    }
    cv::Mat queries(400, 128, CV_32F);
    for (int q = 0; q < queries.rows; q++) {
      cv::Mat row = (q % 2 ? others : means).row(rng.uniform(0, people)).clone();
      if (q % 3 != 0) {
        cv::Mat noise(1, 128, CV_32F);
        rng.fill(noise, cv::RNG::NORMAL, 0, q % 3 == 1 ? 0.002 : 0.05);
        row += noise;
      }
      row.copyTo(queries.row(q));
    }
    const std::vector<NearestTwo> found = NearerOfTwoSearch(means, others).nearestTwo(queries);
    ASSERT_EQ(found.size(), static_cast<size_t>(queries.rows));
    for (int q = 0; q < queries.rows; q++) {
      const NearestTwo expected = scannedNearerOfTwo(means, others, queries.row(q));
      const NearestTwo& got = found[static_cast<size_t>(q)];
      ASSERT_EQ(got.person, expected.person) << people << " people, query " << q;
      ASSERT_EQ(got.second, expected.second) << people << " people, query " << q;
      ASSERT_EQ(got.nearest, expected.nearest) << people << " people, query " << q;
      ASSERT_EQ(got.secondDistance, expected.secondDistance) << people << " people, query " << q;
    }
  }
  EXPECT_THROW(NearerOfTwoSearch(cv::Mat(3, 128, CV_32F), cv::Mat(2, 128, CV_32F)), std::invalid_argument);
}
