/*
 * Builds the face network in OpenCV's DNN module from named tensors, runs it and turns its output
 * into scored boxes. The constructor has a builder append the layers one by one, each fed by the
 * id the step before returned. forward checks and normalises a picture, then reorders the output
 * so that the numbers of one cell lie together. decode relies on that layout to read the boxes and
 * then drops the overlapping ones.
 */
#include "common/detectors/dnn/tiny_face_net.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace {

const cv::Scalar kMeanRgb(117.001, 114.697, 97.404);
// Widths and heights in cells, not pixels: the first anchor is about 51 x 67 pixels once
// multiplied by 32.
const double kAnchors[kTinyFaceAnchors][2] = {
    {1.603231, 2.094468}, {6.041143, 7.080126}, {2.882459, 3.518061}, {4.266906, 5.178857}, {9.041765, 10.66308}};
constexpr double kOverlap = 0.4;
constexpr float kLeakySlope = 0.1f;

// Holds references only, so the net and the weights must outlive it; the constructor uses it as a
// temporary.
class NetBuilder {
 public:
  NetBuilder(cv::dnn::Net& net, const NetworkWeights& weights) : net_(net), weights_(weights) {}

  void build() {
    int x = conv("conv0", 0, 3, 16);  // layer 0 is the input
    x = pool("pool0", x, 2);
    const int widths[] = {16, 32, 64, 128, 256, 512};
    for (int layer = 1; layer <= 5; layer++) {
      x = separable("conv" + std::to_string(layer), x, widths[layer - 1], widths[layer]);
      // The last pool keeps its size, which leaves five halvings, one for each factor of two in
      // the 32-pixel cell. A side of 416 goes 414, 207, 104, 52, 26, 13, and 13 is 416 / 32.
      x = pool("pool" + std::to_string(layer), x, layer < 5 ? 2 : 1);
    }
    head("conv8", x, 512, kTinyFaceAnchors * 5);
  }

 private:
  // The shape is compared here because convolution computes its indexes from the expected sizes
  // and does not check them against the tensor.
  const WeightTensor& tensor(const std::string& name, const std::vector<int>& shape) const {
    auto found = weights_.find(name);
    if (found == weights_.end()) throw std::runtime_error("the face detector weights have no tensor " + name);
    if (found->second.shape != shape) throw std::runtime_error("the face detector tensor " + name + " has the wrong shape");
    return found->second;
  }

  int add(const std::string& name, const std::string& type, cv::dnn::LayerParams& params, int input) {
    params.name = name;
    params.type = type;
    int id = net_.addLayer(name, type, params);
    net_.connect(input, 0, id, 0);
    return id;
  }

  int leaky(const std::string& name, int input) {
    cv::dnn::LayerParams params;
    params.set("negative_slope", kLeakySlope);
    return add(name, "ReLU", params, input);
  }

  // A convolution from TensorFlow's filters (height, width, in, out) and a bias.
  int convolution(const std::string& name, int input, const WeightTensor& filters, const WeightTensor* bias,
                  int kernel, int pad, int in, int out, int groups) {
    const int perGroup = in / groups;
    cv::Mat w(std::vector<int>{out, perGroup, kernel, kernel}, CV_32F);
    float* wp = w.ptr<float>();
    // Reorders the filters to OpenCV's (out, in per group, height, width). For a 1 x 1 kernel with
    // 16 in and 32 out, input 3 of output 5 is read at 3 * 32 + 5 = 101 and written at 5 * 16 + 3
    // = 83. In a depthwise 3 x 3 over 16 channels, y 1, x 2 of channel 5 moves from 85 to 50.
    for (int o = 0; o < out; o++) {
      for (int i = 0; i < perGroup; i++) {
        for (int y = 0; y < kernel; y++) {
          for (int x = 0; x < kernel; x++) {
            // Depthwise filters are (h, w, channels, 1): output o reads channel o.
            size_t stored = groups == 1 ? ((y * kernel + x) * in + i) * out + o : (y * kernel + x) * in + o;
            wp[((o * perGroup + i) * kernel + y) * kernel + x] = filters.values[stored];
          }
        }
      }
    }
    cv::dnn::LayerParams params;
    params.set("kernel_size", kernel);
    params.set("stride", 1);
    params.set("pad", pad);
    params.set("num_output", out);
    params.set("group", groups);
    params.set("bias_term", bias != nullptr);
    params.blobs = {w};
    // The inner Mat only points into the weights; clone gives the layer its own memory, so the net
    // does not depend on theirs. The const_cast serves that constructor, and nothing is written
    // through it.
    if (bias) params.blobs.push_back(cv::Mat(1, out, CV_32F, const_cast<float*>(bias->values.data())).clone());
    return add(name, "Convolution", params, input);
  }

  // The first layer: a plain 3 x 3 convolution without padding, then leaky.
  int conv(const std::string& prefix, int input, int in, int out) {
    int id = convolution(prefix, input, tensor(prefix + "/filters", {3, 3, in, out}), &tensor(prefix + "/bias", {out}),
                         3, 0, in, out, 1);
    return leaky(prefix + "/leaky", id);
  }

  // Padded by one, a depthwise 3 x 3 then a pointwise 1 x 1 with the bias, then leaky.
  int separable(const std::string& prefix, int input, int in, int out) {
    // As many groups as channels, so each channel is filtered alone; the pointwise step then mixes
    // them.
    int depthwise = convolution(prefix + "/depthwise", input, tensor(prefix + "/depthwise_filter", {3, 3, in, 1}),
                                nullptr, 3, 1, in, in, in);
    int pointwise = convolution(prefix + "/pointwise", depthwise, tensor(prefix + "/pointwise_filter", {1, 1, in, out}),
                                &tensor(prefix + "/bias", {out}), 1, 0, in, out, 1);
    return leaky(prefix + "/leaky", pointwise);
  }

  // TensorFlow's 2 x 2 max pool with 'same' padding: what is missing lies after
  // the input (bottom and right) and is never the maximum. Stride 2 keeps
  // ceil(n / 2), a last window of one row where n is odd; stride 1 keeps n.
  int pool(const std::string& name, int input, int stride) {
    cv::dnn::LayerParams params;
    params.set("pool", "max");
    params.set("kernel_size", 2);
    params.set("stride", stride);
    if (stride == 2) {
      // Rounding down would lose cells: a 32-pixel side, 30 after conv0, must go 15, 8, 4, 2, 1 to
      // end as one cell.
      params.set("ceil_mode", true);
    } else {
      params.set("pad_t", 0);
      params.set("pad_l", 0);
      params.set("pad_b", 1);
      params.set("pad_r", 1);
      params.set("ceil_mode", false);
    }
    return add(name, "Pooling", params, input);
  }

  void head(const std::string& prefix, int input, int in, int out) {
    convolution(prefix, input, tensor(prefix + "/filters", {1, 1, in, out}), &tensor(prefix + "/bias", {out}), 1, 0,
                in, out, 1);
  }

  cv::dnn::Net& net_;
  const NetworkWeights& weights_;
};

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

double iou(const cv::Rect2d& a, const cv::Rect2d& b) {
  // Clamped at zero, or boxes apart in both directions would multiply two negative lengths into a
  // false overlap. Two 10 x 10 boxes shifted by 5 along one side share 50 of 150, about 0.33,
  // which is below kOverlap.
  double w = std::max(0.0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
  double h = std::max(0.0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
  double both = w * h;
  return both / (a.area() + b.area() - both);
}

}  // namespace

TinyFaceNet::TinyFaceNet(const NetworkWeights& weights) {
  net_.setInputsNames({"picture"});
  NetBuilder(net_, weights).build();
  net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

cv::Mat TinyFaceNet::forward(const cv::Mat& rgb) {
  if (rgb.empty() || rgb.type() != CV_8UC3 || rgb.rows % kTinyFaceCell != 0 || rgb.cols % kTinyFaceCell != 0) {
    throw std::invalid_argument("TinyFaceNet: the picture must be 8-bit RGB, its sides multiples of 32");
  }
  // (pixel - mean) / 255, the channels kept in RGB order.
  net_.setInput(cv::dnn::blobFromImage(rgb, 1.0 / 255, cv::Size(), kMeanRgb, false, false, CV_32F));
  cv::Mat out = net_.forward("conv8");  // 1 x 25 x rows x columns
  const int channels = out.size[1], rows = out.size[2], columns = out.size[3];
  cv::Mat raw(rows, columns * channels, CV_32F);
  const float* planes = out.ptr<float>();
  // From plane by plane to cell by cell: with 13 rows and 20 columns, channel 4 of row 2, column 3
  // is read at (4 * 13 + 2) * 20 + 3 = 1083 and lands in row 2 at 3 * 25 + 4 = 79.
  for (int c = 0; c < channels; c++) {
    for (int r = 0; r < rows; r++) {
      for (int col = 0; col < columns; col++) raw.at<float>(r, col * channels + c) = planes[(c * rows + r) * columns + col];
    }
  }
  return raw;
}

std::vector<ScoredBox> TinyFaceNet::decode(const cv::Mat& raw, double minScore) {
  const int columns = raw.cols / (kTinyFaceAnchors * 5);
  std::vector<ScoredBox> found;
  for (int r = 0; r < raw.rows; r++) {
    for (int col = 0; col < columns; col++) {
      for (int a = 0; a < kTinyFaceAnchors; a++) {
        // Column 3, anchor 2 starts at float (3 * 5 + 2) * 5 = 85 of the row.
        const float* v = raw.ptr<float>(r) + (col * kTinyFaceAnchors + a) * 5;
        double score = sigmoid(v[4]);
        if (score <= minScore) continue;
        // The sigmoid keeps the centre within its own cell: a raw 0 in column 3 gives 3.5 * 32 =
        // 112. The size has no such bound, as exp scales the anchor (a raw 0 leaves it as it is),
        // so a box may reach past the picture.
        double cx = (col + sigmoid(v[0])) * kTinyFaceCell, cy = (r + sigmoid(v[1])) * kTinyFaceCell;
        double w = std::exp(v[2]) * kAnchors[a][0] * kTinyFaceCell, h = std::exp(v[3]) * kAnchors[a][1] * kTinyFaceCell;
        found.push_back({cv::Rect2d(cx - w / 2, cy - h / 2, w, h), score});
      }
    }
  }
  // The package's suppression: by score, ties in the order found, the last
  // (highest) taken first and every box overlapping it by more than 0.4 dropped.
  std::vector<size_t> order(found.size());
  std::iota(order.begin(), order.end(), 0);
  // Ascending, so the best is popped cheaply from the back; of equal scores, the one found later
  // wins.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return found[a].score < found[b].score; });
  std::vector<ScoredBox> kept;
  // Each pass removes at least one index, so the loop ends, and no index left overlaps a kept box
  // by more than kOverlap.
  while (!order.empty()) {
    size_t best = order.back();
    order.pop_back();
    kept.push_back(found[best]);
    order.erase(std::remove_if(order.begin(), order.end(),
                               [&](size_t other) { return iou(found[best].box, found[other].box) > kOverlap; }),
                order.end());
  }
  return kept;
}
