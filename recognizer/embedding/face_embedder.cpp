#include "recognizer/embedding/face_embedder.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Listed as R, G, B to match the input faces. A red value of 255 enters the network as (255 -
// 122.782) / 255, about 0.52.
const cv::Scalar kMeanRgb(122.782, 117.001, 104.298);

// Adds the layers of the network one by one, keeping the spatial side and
// channel count of the last output (the pooled shortcuts depend on them).
// Each layer's blobs are folded from the published tensors once, into
// `blobs`, and taken from there by every later network.
class NetBuilder {
 public:
  NetBuilder(cv::dnn::Net& net, const EmbeddingWeights* weights, NetworkBlobs& blobs)
      : net_(net), weights_(weights), blobs_(blobs) {}

  // The side shrinks 150, 72, 35, 17, 8, 4, 2. The plain residual blocks keep it, so side_ changes
  // just at the first convolution, the first pooling and each residualDown.
  void build() {
    int x = conv("conv32_down", 0, 3, 7, 2, 0, true);  // layer 0 is the input
    side_ = (kEmbeddingSide - 7) / 2 + 1;
    x = pool("conv32_down/pool", x, "max", 3, 2);
    side_ = (side_ - 3) / 2 + 1;
    for (const char* block : {"conv32_1", "conv32_2", "conv32_3"}) x = residual(block, x, 32);
    x = residualDown("conv64_down", x, 32, 64);
    for (const char* block : {"conv64_1", "conv64_2", "conv64_3"}) x = residual(block, x, 64);
    x = residualDown("conv128_down", x, 64, 128);
    for (const char* block : {"conv128_1", "conv128_2"}) x = residual(block, x, 128);
    x = residualDown("conv256_down", x, 128, 256);
    for (const char* block : {"conv256_1", "conv256_2"}) x = residual(block, x, 256);
    x = residualDown("conv256_down_out", x, 256, 256);
    x = globalMean("mean", x);
    fullyConnected("fc", x, 256);
  }

 private:
  const WeightTensor& tensor(const std::string& name, const std::vector<int>& shape) const {
    auto found = weights_->find(name);
    if (found == weights_->end()) throw std::runtime_error("the embedding weights have no tensor " + name);
    if (found->second.shape != shape) throw std::runtime_error("the embedding tensor " + name + " has the wrong shape");
    return found->second;
  }

  // Inputs are joined to pins 0, 1 and so on in the order given, each from output 0 of its layer.
  // The returned id is the handle for the next layer.
  int add(const std::string& name, const std::string& type, cv::dnn::LayerParams& params,
          std::initializer_list<int> inputs) {
    params.name = name;
    params.type = type;
    int id = net_.addLayer(name, type, params);
    int pin = 0;
    for (int input : inputs) net_.connect(input, 0, id, pin++);
    return id;
  }

  int relu(const std::string& name, int input) {
    cv::dnn::LayerParams params;
    return add(name, "ReLU", params, {input});
  }

  // conv + bias, then the per-channel scale and shift, folded into one
  // convolution: (W x + b) s + t = (s W) x + (s b + t).
  // The layer's blobs, folded by `fold` the first time.
  template <class Fold>
  const std::vector<cv::Mat>& blobsOf(const std::string& layer, Fold fold) {
    auto found = blobs_.layers.find(layer);
    if (found != blobs_.layers.end()) return found->second;
    if (!weights_) throw std::runtime_error("the embedding network's layer " + layer + " has no weights");
    return blobs_.layers[layer] = fold();
  }

  int conv(const std::string& prefix, int input, int in, int kernel, int stride, int pad, bool withRelu) {
    const std::vector<cv::Mat>& blobs = blobsOf(prefix + "/conv", [&] { return foldedConv(prefix, in, kernel); });
    const int out = blobs[0].size[0];
    cv::dnn::LayerParams params;
    params.set("kernel_size", kernel);
    params.set("stride", stride);
    params.set("pad", pad);
    params.set("num_output", out);
    params.set("bias_term", true);
    params.blobs = blobs;
    int id = add(prefix + "/conv", "Convolution", params, {input});
    return withRelu ? relu(prefix + "/relu", id) : id;
  }

  std::vector<cv::Mat> foldedConv(const std::string& prefix, int in, int kernel) const {
    int out = weights_->count(prefix + "/conv/bias") ? static_cast<int>(weights_->at(prefix + "/conv/bias").values.size()) : 0;
    const WeightTensor& filters = tensor(prefix + "/conv/filters", {kernel, kernel, in, out});
    const WeightTensor& bias = tensor(prefix + "/conv/bias", {out});
    const WeightTensor& scale = tensor(prefix + "/scale/weights", {out});
    const WeightTensor& shift = tensor(prefix + "/scale/biases", {out});
    cv::Mat w(std::vector<int>{out, in, kernel, kernel}, CV_32F);
    cv::Mat b(1, out, CV_32F);
    float* wp = w.ptr<float>();
    for (int o = 0; o < out; o++) {
      for (int i = 0; i < in; i++) {
        for (int y = 0; y < kernel; y++) {
          for (int x = 0; x < kernel; x++) {
            wp[((o * in + i) * kernel + y) * kernel + x] =
                filters.values[((y * kernel + x) * in + i) * out + o] * scale.values[o];
          }
        }
      }
      b.at<float>(o) = bias.values[o] * scale.values[o] + shift.values[o];
    }
    return {w, b};
  }

  int pool(const std::string& name, int input, const std::string& kind, int kernel, int stride) {
    cv::dnn::LayerParams params;
    params.set("pool", kind);
    params.set("kernel_size", kernel);
    params.set("stride", stride);
    params.set("ceil_mode", false);  // valid pooling: the last partial window is dropped
    return add(name, "Pooling", params, {input});
  }

  // The sum is element by element, so both inputs must agree in channels and side; residualDown
  // pads and widens to reach that.
  int sumRelu(const std::string& prefix, int a, int b) {
    cv::dnn::LayerParams params;
    params.set("operation", "sum");
    return relu(prefix + "/relu", add(prefix + "/sum", "Eltwise", params, {a, b}));
  }

  // relu(x + conv(relu(conv(x)))), 3 x 3, same padding.
  int residual(const std::string& prefix, int x, int channels) {
    int branch = conv(prefix + "/conv1", x, channels, 3, 1, 1, true);
    branch = conv(prefix + "/conv2", branch, channels, 3, 1, 1, false);
    return sumRelu(prefix, branch, x);
  }

  // The branch halves the side with a valid stride-2 conv; the shortcut is a
  // 2 x 2 average pool with zero channels appended. Where the pooled side is one
  // larger, the branch gets a zero row and column at the bottom and right.
  int residualDown(const std::string& prefix, int x, int in, int out) {
    int branch = conv(prefix + "/conv1", x, in, 3, 2, 0, true);
    branch = conv(prefix + "/conv2", branch, out, 3, 1, 1, false);
    // side_ is still the side of x here. From 35 both paths give 17 and nothing is padded; from 8
    // the branch gives 3 and the pool 4, so the branch is padded to 4.
    int branchSide = (side_ - 3) / 2 + 1, pooledSide = side_ / 2;
    if (pooledSide == branchSide + 1) branch = padBottomRight(prefix + "/pad", branch);
    int shortcut = pool(prefix + "/shortcut", x, "ave", 2, 2);
    if (out != in) shortcut = appendZeroChannels(prefix + "/widen", shortcut, in, out);
    // Set only after both sides are worked out; the next residualDown starts from this value.
    side_ = pooledSide;
    return sumRelu(prefix, branch, shortcut);
  }

  int padBottomRight(const std::string& name, int input) {
    cv::dnn::LayerParams params;
    const int paddings[] = {0, 0, 0, 0, 0, 1, 0, 1};  // (before, after) for N, C, H, W
    params.set("paddings", cv::dnn::DictValue::arrayInt(paddings, 8));
    params.set("value", 0.0);
    return add(name, "Padding", params, {input});
  }

  // A 1 x 1 convolution copying the `in` channels and adding out - in zeros.
  int appendZeroChannels(const std::string& name, int input, int in, int out) {
    cv::dnn::LayerParams params;
    params.set("kernel_size", 1);
    params.set("num_output", out);
    params.set("bias_term", false);
    params.blobs = blobsOf(name, [&] {
      cv::Mat w(std::vector<int>{out, in, 1, 1}, CV_32F, cv::Scalar(0));
      for (int c = 0; c < in; c++) w.ptr<float>()[c * in + c] = 1.0f;
      return std::vector<cv::Mat>{w};
    });
    return add(name, "Convolution", params, {input});
  }

  // Averages the remaining 2 x 2 side away, leaving one value for each of the 256 channels that fc
  // expects.
  int globalMean(const std::string& name, int input) {
    cv::dnn::LayerParams params;
    params.set("pool", "ave");
    params.set("global_pooling", true);
    return add(name, "Pooling", params, {input});
  }

  int fullyConnected(const std::string& name, int input, int in) {
    cv::dnn::LayerParams params;
    params.set("num_output", kEmbeddingSize);
    params.set("bias_term", false);
    params.blobs = blobsOf(name, [&] {
      const WeightTensor& fc = tensor(name, {in, kEmbeddingSize});
      cv::Mat w(kEmbeddingSize, in, CV_32F);  // OpenCV's layout: one row per output
      for (int o = 0; o < kEmbeddingSize; o++) {
        for (int i = 0; i < in; i++) w.at<float>(o, i) = fc.values[i * kEmbeddingSize + o];
      }
      return std::vector<cv::Mat>{w};
    });
    return add(name, "InnerProduct", params, {input});
  }

  cv::dnn::Net& net_;
  const EmbeddingWeights* weights_;  // null: every layer's blobs are folded already
  NetworkBlobs& blobs_;
  int side_ = 0;
};

}  // namespace

FaceEmbedder::FaceEmbedder(const EmbeddingWeights& weights) {
  auto blobs = std::make_shared<NetworkBlobs>();
  build(&weights, *blobs);
  blobs_ = blobs;
}

FaceEmbedder::FaceEmbedder(std::shared_ptr<const NetworkBlobs> blobs) : blobs_(std::move(blobs)) {
  // Read only: every layer is found, none folded.
  build(nullptr, const_cast<NetworkBlobs&>(*blobs_));
}

void FaceEmbedder::build(const EmbeddingWeights* weights, NetworkBlobs& blobs) {
  net_.setInputsNames({"faces"});
  NetBuilder(net_, weights, blobs).build();
  net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

std::vector<FaceEmbedding> FaceEmbedder::embedFaces(const std::vector<cv::Mat>& faces150x150rgb) {
  // The whole batch is checked before the network runs, so one bad face means no embeddings for
  // the others either.
  for (const cv::Mat& face : faces150x150rgb) {
    if (face.rows != kEmbeddingSide || face.cols != kEmbeddingSide || face.type() != CV_8UC3) {
      throw std::invalid_argument("embedFaces: a face must be 150 x 150, 8-bit RGB");
    }
  }
  std::vector<FaceEmbedding> embeddings(faces150x150rgb.size());
  // No faces is a valid request with an empty answer, and it must not reach the blob and the
  // forward pass.
  if (faces150x150rgb.empty()) return embeddings;
  // (pixel - mean) / 255, the channels kept in RGB order.
  cv::Mat blob = cv::dnn::blobFromImages(faces150x150rgb, 1.0 / 255, cv::Size(), kMeanRgb, false, false, CV_32F);
  net_.setInput(blob);
  // The name must be the one build gives the last layer. The output has one row of 128 floats per
  // face, in the order of the input.
  cv::Mat out = net_.forward("fc");
  for (size_t f = 0; f < embeddings.size(); f++) {
    const float* row = out.ptr<float>(static_cast<int>(f));
    std::copy(row, row + kEmbeddingSize, embeddings[f].begin());
  }
  return embeddings;
}
