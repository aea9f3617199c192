// The people indexes against the exact search at 10 000 and 100 000 people
// (default): how long each takes to build (on --threads), how long a face
// takes on one thread, and its recall: the share of faces answered with the
// exact search's nearest person and distance, for known faces and strangers,
// and of all faces the share named as the exact search names them at the
// route's 0.40 (a person, or none).
//
// The people are synthetic vectors, as in bench_embedding_scale: each a random
// centre (about the norm of the network's embeddings); a known face is its
// person's centre plus the spread of a person's own faces, a stranger another
// random centre. Random centres have no structure for an index to use, the
// hardest case for it; real people cluster more.
//
// Usage: bench_people_index [--people 10000,100000] [--faces 2000] [--threads 15]
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/single_thread.hpp"
#include "recognizer/routes/embedding/people_index.hpp"
#include "recognizer/routes/embedding/people_search.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::vector<int> numbers(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoi(item));
  return out;
}

// Faces answered one at a time, as a frame's faces are; milliseconds a face.
double msAFace(const PeopleSearch& search, const cv::Mat& queries, std::vector<NearestTwo>& answers) {
  answers.clear();
  Clock::time_point start = Clock::now();
  for (int q = 0; q < queries.rows; q++) answers.push_back(search.nearestTwo(queries.row(q))[0]);
  return seconds(start) * 1000 / queries.rows;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> peopleCounts = {10000, 100000};
  int faces = 2000, threads = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--people") peopleCounts = numbers(value);
    else if (option == "--faces") faces = std::stoi(value);
    else if (option == "--threads") threads = std::stoi(value);
  }
  useSingleThread();
  std::printf("%d faces of each kind, one at a time on one thread; indexes built on %d threads\n", faces, threads);
  std::printf("| people | search | build (s) | a face (ms) | known faces exact | strangers exact | names as exact at 0.40 |\n");
  std::printf("| --- | --- | --- | --- | --- | --- | --- |\n");
  for (int people : peopleCounts) {
    cv::RNG rng(static_cast<uint64_t>(people) * 31 + 7);
    cv::Mat means(people, 128, CV_32F);
    rng.fill(means, cv::RNG::NORMAL, 0, 0.09);
    cv::Mat known(faces, 128, CV_32F), strangers(faces, 128, CV_32F), noise(1, 128, CV_32F);
    for (int q = 0; q < faces; q++) {
      rng.fill(noise, cv::RNG::NORMAL, 0, 0.02);
      cv::Mat row = known.row(q);
      row = means.row(rng.uniform(0, people)) + noise;
    }
    rng.fill(strangers, cv::RNG::NORMAL, 0, 0.09);
    const ExactPeopleSearch exact(means);
    std::vector<NearestTwo> exactKnown, exactStrangers, found;
    const double exactMs = (msAFace(exact, known, exactKnown) + msAFace(exact, strangers, exactStrangers)) / 2;
    std::printf("| %d | exact | 0 | %.3f | 100 %% | 100 %% | 100 %% |\n", people, exactMs);
    std::fflush(stdout);
    for (const std::string kind : {"hnsw", "ivf"}) {
      Clock::time_point start = Clock::now();
      const IndexedPeopleSearch search(means, kind, threads);
      const double build = seconds(start);
      auto share = [&found](const std::vector<NearestTwo>& expected) {
        int same = 0;
        for (size_t q = 0; q < expected.size(); q++) {
          same += found[q].person == expected[q].person && found[q].nearest == expected[q].nearest;
        }
        return 100.0 * same / static_cast<double>(expected.size());
      };
      auto named = [&found](const std::vector<NearestTwo>& expected) {
        auto name = [](const NearestTwo& answer) { return answer.nearest <= 0.40 ? answer.person : -1; };
        int same = 0;
        for (size_t q = 0; q < expected.size(); q++) same += name(found[q]) == name(expected[q]);
        return same;
      };
      double ms = msAFace(search, known, found);
      const double knownShare = share(exactKnown);
      int sameNames = named(exactKnown);
      ms += msAFace(search, strangers, found);
      const double strangerShare = share(exactStrangers);
      sameNames += named(exactStrangers);
      std::printf("| %d | %s | %.2f | %.3f | %.2f %% | %.2f %% | %.2f %% |\n", people, kind.c_str(), build, ms / 2,
                  knownShare, strangerShare, 100.0 * sameNames / (2.0 * faces));
      std::fflush(stdout);
    }
  }
  return 0;
}
