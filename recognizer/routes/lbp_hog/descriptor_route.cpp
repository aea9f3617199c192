#include "recognizer/routes/lbp_hog/descriptor_route.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "recognizer/routes/lbp_hog/face_descriptor.hpp"
#include "recognizer/naming/nn_threshold.hpp"
#include "recognizer/routes/lbp_hog/relit_faces.hpp"

namespace {

// Eigenvalues below this share of the largest are rounding, not directions.
constexpr double kNegligible = 1e-10;
constexpr double kRidge = 0.1;

cv::Mat centredRows(const cv::Mat& rows, cv::Mat& mean) {
  cv::Mat x;
  rows.convertTo(x, CV_64F);
  cv::reduce(x, mean, 0, cv::REDUCE_AVG, CV_64F);
  return x - cv::repeat(mean, x.rows, 1);
}

// D x k orthonormal directions of the rows' largest variance, through the Gram matrix.
cv::Mat pcaThroughGram(const cv::Mat& centred, int k) {
  cv::Mat values, vectors;
  cv::eigen(centred * centred.t(), values, vectors);
  const double largest = values.at<double>(0);
  int kept = 0;
  while (kept < k && kept < values.rows && values.at<double>(kept) > kNegligible * largest) kept++;
  cv::Mat basis = centred.t() * vectors.rowRange(0, kept).t();
  for (int i = 0; i < kept; i++) basis.col(i) /= std::sqrt(values.at<double>(i));
  return basis;
}

// With relit copies: the directions of the photos alone (N - c of the photos'
// count), where the copies then widen each person's scatter; the Gram matrix of
// every copy would be seven times larger and cost some 300 times as much.
cv::Mat photoPca(const cv::Mat& centred, const std::vector<bool>& copy, int people) {
  cv::Mat photos;
  for (int i = 0; i < centred.rows; i++) {
    if (!copy[static_cast<size_t>(i)]) photos.push_back(centred.row(i));
  }
  return pcaThroughGram(photos, std::max(1, photos.rows - people));
}

cv::Mat personMeansOf(const cv::Mat& y, const std::vector<int>& personOf, int people) {
  cv::Mat means = cv::Mat::zeros(people, y.cols, y.type());
  std::vector<int> counts(static_cast<size_t>(people), 0);
  for (int i = 0; i < y.rows; i++) {
    means.row(personOf[static_cast<size_t>(i)]) += y.row(i);
    counts[static_cast<size_t>(personOf[static_cast<size_t>(i)])]++;
  }
  for (int p = 0; p < people; p++) means.row(p) /= std::max(1, counts[static_cast<size_t>(p)]);
  return means;
}

// k x dims: whitened LDA directions of `y` (N x k, centred).
cv::Mat whitenedLda(const cv::Mat& y, const std::vector<int>& personOf, int people, int dims) {
  const int k = y.cols;
  cv::Mat means = personMeansOf(y, personOf, people);
  cv::Mat within = y.clone();
  for (int i = 0; i < y.rows; i++) within.row(i) -= means.row(personOf[static_cast<size_t>(i)]);
  cv::Mat sw = within.t() * within;
  cv::Mat sb = cv::Mat::zeros(k, k, CV_64F);
  for (int i = 0; i < y.rows; i++) {
    const cv::Mat m = means.row(personOf[static_cast<size_t>(i)]);
    sb += m.t() * m;  // the overall mean is 0: a person's mean counted once per face
  }
  sw += cv::Mat::eye(k, k, CV_64F) * (kRidge * cv::trace(sw)[0] / k);
  cv::Mat wValues, wVectors;
  cv::eigen(sw, wValues, wVectors);
  cv::Mat whiten = wVectors.t();
  for (int i = 0; i < k; i++) whiten.col(i) /= std::sqrt(wValues.at<double>(i));
  cv::Mat bValues, bVectors;
  cv::eigen(whiten.t() * sb * whiten, bValues, bVectors);
  return whiten * bVectors.rowRange(0, dims).t();
}

DescribedFaces subset(const DescribedFaces& faces, const std::vector<int>& rows) {
  DescribedFaces out;
  out.labels = faces.labels;
  out.rows = cv::Mat(static_cast<int>(rows.size()), faces.rows.cols, faces.rows.type());
  for (size_t i = 0; i < rows.size(); i++) {
    faces.rows.row(rows[i]).copyTo(out.rows.row(static_cast<int>(i)));
    out.personOf.push_back(faces.personOf[static_cast<size_t>(rows[i])]);
    if (!faces.photoOf.empty()) out.photoOf.push_back(faces.photoOf[static_cast<size_t>(rows[i])]);
    if (!faces.copy.empty()) out.copy.push_back(faces.copy[static_cast<size_t>(rows[i])]);
  }
  return out;
}

// Each row's photo as its place among its person's photos (0 for the first),
// and each person's photo count.
std::vector<int> placesWithinPerson(const DescribedFaces& faces, std::vector<int>& counts) {
  counts.assign(faces.labels.size(), 0);
  if (!faces.photoOf.empty()) {
    for (size_t i = 0; i < faces.photoOf.size(); i++) {
      int& count = counts[static_cast<size_t>(faces.personOf[i])];
      if (!faces.copy[i]) count++;
    }
    return faces.photoOf;
  }
  std::vector<int> place;
  for (int person : faces.personOf) place.push_back(counts[static_cast<size_t>(person)]++);
  return place;
}

}  // namespace

DescribedFaces describeFaces(const ImageSet& set, bool relit) {
  DescribedFaces faces;
  for (size_t p = 0; p < set.imageClasses.size(); p++) {
    faces.labels.push_back(set.imageClasses[p].className);
    const std::vector<cv::Mat>& samples = set.imageClasses[p].samples;
    const int photos = photosAmong(static_cast<int>(samples.size()), relit);
    for (size_t s = 0; s < samples.size(); s++) {
      if (samples[s].total() != static_cast<size_t>(kDescriptorSide * kDescriptorSide)) {
        throw std::invalid_argument("the lbp-hog features need 40 x 40 faces");
      }
      faces.rows.push_back(sampleDescriptor(samples[s]));
      faces.personOf.push_back(static_cast<int>(p));
      if (!relit) continue;
      const int at = static_cast<int>(s);
      faces.copy.push_back(at >= photos);
      faces.photoOf.push_back(at < photos ? at : (at - photos) / kRelitCopies);
    }
  }
  return faces;
}

DescriptorRoute trainDescriptorRoute(const DescribedFaces& faces) {
  const int people = static_cast<int>(faces.labels.size());
  if (people < 2) throw std::invalid_argument("the descriptor route needs at least 2 people");
  DescriptorRoute route;
  route.labels = faces.labels;
  cv::Mat centred = centredRows(faces.rows, route.mean);
  cv::Mat pca = faces.copy.empty() ? pcaThroughGram(centred, std::max(1, centred.rows - people))
                                   : photoPca(centred, faces.copy, people);
  cv::Mat y = centred * pca;
  const int dims = std::min(people - 1, y.cols);
  cv::Mat projection = pca * whitenedLda(y, faces.personOf, people, dims);
  // Kept in single precision, as a model file keeps it: the person means are
  // those of the kept projection, so a loaded model names exactly as this one.
  route.mean.convertTo(route.mean, CV_32F);
  projection.convertTo(route.projection, CV_32F);
  cv::Mat projected(faces.rows.rows, dims, CV_32F);
  for (int i = 0; i < faces.rows.rows; i++) route.project(faces.rows.row(i)).copyTo(projected.row(i));
  route.personMeans = personMeansOf(projected, faces.personOf, people);
  return route;
}

double calibrateDescriptorThreshold(const DescribedFaces& faces, int rounds, double percentile) {
  std::vector<int> counts;
  const std::vector<int> place = placesWithinPerson(faces, counts);
  std::vector<double> scores;
  for (int r = 0; r < rounds; r++) {
    std::vector<int> kept, heldOut;
    for (size_t i = 0; i < place.size(); i++) {
      const int count = counts[static_cast<size_t>(faces.personOf[i])];
      (place[i] == r && count >= 2 ? heldOut : kept).push_back(static_cast<int>(i));
    }
    if (!faces.copy.empty()) {
      heldOut.erase(std::remove_if(heldOut.begin(), heldOut.end(), [&](int i) { return faces.copy[static_cast<size_t>(i)]; }),
                    heldOut.end());
    }
    if (heldOut.empty()) continue;
    const DescriptorRoute route = trainDescriptorRoute(subset(faces, kept));
    // Each held-out face scored as it would be named (nearest over second,
    // whoever is nearest), so that the threshold refuses the share of them it
    // says: scored against its own person, a face named wrong scored above 1,
    // which no named face reaches.
    for (int i : heldOut) {
      scores.push_back(nameByDescriptorAt(route, faces.rows.row(i), -1).score);
    }
  }
  return scores.empty() ? -1 : nearestRankPercentile(scores, percentile);
}

DescriptorRoute trainCalibratedDescriptorRoute(const DescribedFaces& faces) {
  DescriptorRoute route = trainDescriptorRoute(faces);
  route.threshold = calibrateDescriptorThreshold(faces);
  return route;
}

std::vector<double> personMeanDistances(const DescriptorRoute& route, const cv::Mat& descriptor) {
  const cv::Mat at = route.project(descriptor);
  std::vector<double> distances;
  for (int p = 0; p < route.personMeans.rows; p++) distances.push_back(cv::norm(at, route.personMeans.row(p)));
  return distances;
}

DescriptorAnswer nearestOfDistances(const std::vector<std::string>& labels, const std::vector<double>& distances,
                                    double threshold) {
  DescriptorAnswer answer;
  answer.nearest = answer.second = std::numeric_limits<double>::max();
  for (size_t p = 0; p < distances.size(); p++) {
    const double d = distances[p];
    if (d < answer.nearest) {
      answer.second = answer.nearest, answer.runnerUp = answer.person;
      answer.nearest = d, answer.person = static_cast<int>(p);
    } else if (d < answer.second) {
      answer.second = d, answer.runnerUp = static_cast<int>(p);
    }
  }
  answer.score = answer.second > 0 ? answer.nearest / answer.second : 1.0;
  const bool stranger = threshold >= 0 && answer.score > threshold;
  answer.name = stranger || answer.person < 0 ? "none" : labels[static_cast<size_t>(answer.person)];
  return answer;
}

DescriptorAnswer nameByDescriptorAt(const DescriptorRoute& route, const cv::Mat& descriptor, double threshold) {
  return nearestOfDistances(route.labels, personMeanDistances(route, descriptor), threshold);
}
