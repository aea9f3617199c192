// The approximate people indexes answer as the exact search does for nearly
// every face, and every distance they answer is measured exactly; few people
// fall back to the exact search, and one index answers alike on any thread.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recognizer/routes/embedding/people_index.hpp"
#include "recognizer/routes/embedding/people_search.hpp"

namespace {

// Embedding-like means (norm about 1), and faces around some of them at the
// spread of a person's own faces, with strangers far from all.
struct Crowd {
  cv::Mat means, queries;
};

Crowd crowdOf(int people, int queries) {
  Crowd crowd;
  cv::RNG rng(static_cast<uint64_t>(people));
  crowd.means.create(people, 128, CV_32F);
  rng.fill(crowd.means, cv::RNG::NORMAL, 0, 0.09);
  crowd.queries.create(queries, 128, CV_32F);
  for (int q = 0; q < queries; q++) {
    cv::Mat row = crowd.queries.row(q), noise(1, 128, CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0, 0.02);
    if (q % 5 == 4) rng.fill(row, cv::RNG::NORMAL, 0, 0.09);  // a stranger
    else row = crowd.means.row(rng.uniform(0, people)) + noise;
  }
  return crowd;
}

}  // namespace

// An index may miss a face's nearest mean now and then (it is approximate):
// at least 99 % of known faces get the exact answer, every face the exact
// verdict at the route's 0.40 (a stranger far from all is none either way),
// and every distance is cv::norm's to the mean answered.
TEST(PeopleIndex, EachIndexAnswersNearlyEveryFaceExactlyAndMeasuresEveryDistanceExactly) {
  const Crowd crowd = crowdOf(20000, 1000);
  const std::vector<NearestTwo> exact = ExactPeopleSearch(crowd.means).nearestTwo(crowd.queries);
  for (const std::string kind : {"hnsw", "ivf"}) {
    const IndexedPeopleSearch search(crowd.means, kind, 4);
    ASSERT_TRUE(search.indexed()) << kind;
    const std::vector<NearestTwo> found = search.nearestTwo(crowd.queries);
    ASSERT_EQ(found.size(), exact.size());
    int known = 0, knownRight = 0, sameVerdict = 0;
    for (size_t q = 0; q < found.size(); q++) {
      const NearestTwo& got = found[q];
      ASSERT_GE(got.person, 0) << kind << " query " << q;
      EXPECT_EQ(got.nearest, cv::norm(crowd.queries.row(static_cast<int>(q)), crowd.means.row(got.person)));
      EXPECT_GE(got.nearest, exact[q].nearest);
      const bool right = got.person == exact[q].person && got.nearest == exact[q].nearest;
      auto verdict = [](const NearestTwo& answer) { return answer.nearest <= 0.40 ? answer.person : -1; };
      sameVerdict += verdict(got) == verdict(exact[q]);
      if (q % 5 != 4) known++, knownRight += right;
    }
    EXPECT_GE(knownRight * 100, known * 99) << kind;
    EXPECT_GE(sameVerdict * 100, static_cast<int>(found.size()) * 99) << kind;
  }
}

TEST(PeopleIndex, OneIndexAnswersAlikeOnEveryThread) {
  const Crowd crowd = crowdOf(kIndexLeast + 500, 300);
  const IndexedPeopleSearch search(crowd.means, "hnsw", 4);
  const std::vector<NearestTwo> once = search.nearestTwo(crowd.queries);
  std::vector<std::vector<NearestTwo>> again(4);
  std::vector<std::thread> threads;
  for (auto& answers : again) threads.emplace_back([&] { answers = search.nearestTwo(crowd.queries); });
  for (std::thread& thread : threads) thread.join();
  for (const auto& answers : again) {
    for (size_t q = 0; q < once.size(); q++) {
      ASSERT_EQ(answers[q].person, once[q].person);
      ASSERT_EQ(answers[q].second, once[q].second);
      ASSERT_EQ(answers[q].nearest, once[q].nearest);
    }
  }
}

TEST(PeopleIndex, FewPeopleOrExactAskTheExactSearchAndAnUnknownKindIsRefused) {
  for (const auto& [kind, known] : {std::pair{"exact", true}, std::pair{"hnsw", true}, std::pair{"ivf", true},
                                    std::pair{"HNSW", false}, std::pair{"", false}, std::pair{"flat", false}}) {
    EXPECT_EQ(isPeopleIndexKind(kind), known) << kind;
  }
  const Crowd few = crowdOf(kIndexLeast - 1, 50);
  const IndexedPeopleSearch small(few.means, "ivf");
  EXPECT_FALSE(small.indexed());
  const std::vector<NearestTwo> exact = ExactPeopleSearch(few.means).nearestTwo(few.queries);
  const std::vector<NearestTwo> found = makePeopleSearch(few.means, "hnsw")->nearestTwo(few.queries);
  for (size_t q = 0; q < exact.size(); q++) {
    EXPECT_EQ(found[q].person, exact[q].person);
    EXPECT_EQ(found[q].secondDistance, exact[q].secondDistance);
  }
  EXPECT_THROW(IndexedPeopleSearch(few.means, "flat"), std::invalid_argument);
  EXPECT_THROW(IndexedPeopleSearch(cv::Mat(3000, 64, CV_32F, cv::Scalar(0)), "hnsw"), std::invalid_argument);
}
