// A naming route: what turns a found face into an answer. Each route is one
// folder under recognizer/routes/ and one entry of the registry there
// (routes.hpp); the rooms above see only this interface.
//
// A route trains from the faces the training run read once (the 40 x 40 crops,
// and the network's squares when it asks for them), on top of the designed
// projection and machines unless it names or stands alone; it keeps its part of a model
// file in a section of its own; it chooses its stranger rule from --reject; it
// names the faces of a frame on one worker (a FaceNamer each, as a network or a
// cascade cannot be shared between threads), each face with the evidence a
// track pools; and it pools a track's evidence, fed in frame order on the
// consuming thread, into one name.
//
// Requires: setup (training or loading, chooseStrangerRule, useSettings) runs
// on one thread before any namer is made. Ensures: a route changes nothing once
// it names; its namers give the same answer for the same face on any worker, so
// every thread count gives the same output.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/core/image_set.hpp"
#include "recognizer/faces/embedding_faces.hpp"
#include "recognizer/faces/face_cut.hpp"
#include "recognizer/faces/kept_list_images.hpp"
#include "recognizer/naming/face_verdict.hpp"
#include "recognizer/naming/lighting.hpp"
#include "recognizer/naming/reject_request.hpp"
#include "recognizer/naming/trained_recognizer.hpp"

struct RouteEntry;

// What a route keeps of one face for the face's track; each route reads only
// its own kind.
class FaceEvidence {
 public:
  virtual ~FaceEvidence() = default;
};

struct NamedFace {
  FaceVerdict verdict;
  std::shared_ptr<const FaceEvidence> evidence;  // when the namer was asked for it; may be null
};

struct PooledName {
  std::string name = "none";
  std::optional<double> score;  // the pooled stranger score, when the route's rule gives one
};

// What a track looks like, for a route whose faces can be told apart without
// knowing who they are (RouteEntry::looks): the mean of its faces'
// descriptions, and a few of those descriptions spread over the track (the
// first, the last and evenly spaced ones between), one a row. Empty otherwise.
inline constexpr int kLookSamples = 5;
struct TrackLook {
  cv::Mat mean;     // 1 x D CV_32F
  cv::Mat samples;  // up to kLookSamples x D CV_32F
};

// One track's evidence, added face by face in frame order.
class TrackPool {
 public:
  virtual ~TrackPool() = default;
  virtual void add(const FaceEvidence& face) = 0;
  virtual PooledName decide() const = 0;
  virtual TrackLook look() const { return {}; }
};

// A person given to a trained route without the other people's faces
// (--add-person, --name-stranger): faces as the network's squares (150 x 150
// RGB, of photos) and faces the route described already (a stranger's tracked
// faces, one description a row).
struct Enrolment {
  std::string name;
  std::vector<cv::Mat> squares;
  cv::Mat described;
};

struct NamerSettings {
  bool evidence = false;  // every face's evidence for its track (--name-by track)
  bool fastVote = false;  // the bounded vote, where the route votes (--fast-vote)
  FaceCutting cutting;    // how the run cuts its faces (a route that cuts squares of its own levels them alike)
  int workers = 1;        // the frame workers that each make a namer (a route may share state among them)
};

// Names the faces of one frame after another, on one worker.
class FaceNamer {
 public:
  virtual ~FaceNamer() = default;
  // The frame before any marker circle is drawn into it, and its faces: a
  // route that cuts faces of its own cuts them here.
  virtual void seeFrame(const cv::Mat& frame, const std::vector<cv::Rect>& faces) {
    (void)frame;
    (void)faces;
  }
  // One answer per crop (40 x 40 BGR, as the run cuts them), in their order.
  virtual std::vector<NamedFace> nameFaces(const std::vector<cv::Mat>& crops) = 0;
};

// A trained route. Made by its entry's `train` or `read`.
class NamingRoute {
 public:
  explicit NamingRoute(const RouteEntry& entry) : entry_(&entry) {}
  virtual ~NamingRoute() = default;
  NamingRoute(const NamingRoute&) = delete;
  NamingRoute& operator=(const NamingRoute&) = delete;

  const RouteEntry& entry() const { return *entry_; }

  // The people it names, in class order.
  virtual const std::vector<std::string>& people() const = 0;

  // --reject as asked, into settings.rejectionRule and rejectionThreshold:
  // after training (request.trained), or over a loaded model's own rule. Lines
  // for the user go to `notes`. "" or the error line.
  virtual std::string chooseStrangerRule(const RejectRequest& request, RecognizerSettings& settings,
                                         std::FILE* notes) const = 0;

  // Reads the settings it names by (its stranger rule, the lighting); "" or
  // why they are not settings lorvex writes for this route.
  virtual std::string useSettings(const RecognizerSettings& settings) = 0;

  virtual std::unique_ptr<FaceNamer> namer(const NamerSettings& settings) const = 0;
  virtual std::unique_ptr<TrackPool> trackPool() const = 0;

  // The route with `people` added, a name it knows already extended by the
  // new faces, every other person as they were; null with `error` set when it
  // cannot (a route whose answer weighs every person against every other must
  // train again).
  virtual std::shared_ptr<NamingRoute> enrolled(const std::vector<Enrolment>& people, std::string& error) const;

  // With looks: what made them (the network's weights, by their SHA-256), so
  // that looks of other weights are never compared; "" otherwise.
  virtual std::string looksMadeBy() const { return ""; }

  // Its own section of a model file, written after the settings (none for a
  // route whose state is the designed part).
  virtual void write(cv::FileStorage& fs) const = 0;

 private:
  const RouteEntry* entry_;
};

// ---- training ----

// What the training run hands a route once the faces are read: the
// recognizer, with the designed route trained over the lit crops unless the
// route names or stands alone (designedRoute untrained; the lit crops are then
// its training set); the crops before lighting with
// --augment-light; the network's squares when the route asks for them.
struct RouteTraining {
  TrainedRecognizer& recognizer;
  const ImageSet* unlit = nullptr;
  const NetworkSquares* squares = nullptr;
  Lighting lighting = Lighting::none;
  std::FILE* notes = stderr;
  int threads = 1;  // workers the route may train on (0: one per core); every count trains the same route
  bool smallCopies = false;  // --small-copies: small copies of the training faces too
};

// ---- a model file ----

// What a route reads its section from: the file's root, its version, and the
// recognizer with the designed part read (or untrained) and the settings.
struct RouteSection {
  const cv::FileNode& root;
  int version;
  const TrainedRecognizer& recognizer;
  const std::vector<std::string>& people;
};

// ---- lorvex-eval ----

// A test face as the rows see it.
struct EvalFace {
  size_t index = 0;  // in the test list
  std::string label;
  cv::Mat bgr;     // 8-bit BGR of the training faces' size
  cv::Mat sample;  // its face sample, lit as the training faces were
  cv::Mat query;   // the sample in the designed projection
};

struct RouteEvalRow {
  std::string title;
  double threshold = -1;  // shown beside the title; < 0: none
  std::function<std::string(const EvalFace&)> name;
};

// A curve of the trade-off plot: each face's answer and score.
struct RouteEvalCurve {
  std::string title;
  double autoThreshold = -1;  // the auto point; < 0: none
  std::function<std::pair<std::string, double>(const EvalFace&)> answer;
};

struct RouteEvalInput {
  const TrainedRecognizer& trained;  // the designed route over the lit training faces
  const ImageSet* unlit = nullptr;   // with --augment-light: the training faces before lighting
  const KeptListImages& kept;        // the training list's images as read, when the route takes squares
  const std::vector<cv::Mat>& testImages;  // each test face (8-bit BGR), in the list's order
  Lighting lighting = Lighting::none;
  RejectRequest reject;
  std::FILE* notes = stderr;
};

struct RouteEvalOutput {
  std::vector<RouteEvalRow> rows;
  std::vector<RouteEvalCurve> curves;
  double threshold = -1;  // the route's stranger threshold in the report; < 0: none
  int relitCopies = 0;    // --augment-light: the copies that trained it
};

// ---- the registry's entry ----

// The shared options a route uses; any other given with it is a usage error
// naming the route.
struct RouteHonours {
  bool lighting = false;
  bool fastVote = false;
  bool augmentLight = false;
  bool smallCopies = false;
};

struct RouteEntry {
  std::string name;  // the --features value, and the model's settings.features
  RouteHonours honours;
  bool networkSquares = false;  // training reads each face's square for the network too
  // Its track pools give a look (TrackLook) that tells people apart whoever
  // they are: strangers get ids by it (--strangers), and a photo finds them (--find).
  bool looks = false;
  int lookSize = 0;  // the numbers of a look
  bool namesAlone = false;      // trains without the designed route on a set too small for it
  // Trains without the designed route's projection and machines unless
  // --also-designed asks for them too, so that their limits (faces minus people
  // at most the pixels, n (n - 1) machines) do not bound it.
  bool standsAlone = false;
  // A folder of photos trains it when no route is asked for (the first such
  // route that can run and uses every shared option given), with its
  // calibrated stranger rule unless --reject says otherwise.
  bool forPhotos = false;
  // Why it cannot run here ("" when it can): what it needs that is not
  // installed, and how to get it. May be empty (it always can).
  std::function<std::string()> unavailable;

  // Trains the route into training.recognizer.route; "" or the error line.
  std::function<std::string(RouteTraining& training)> train;
  // With looks: each network square's look (a row each), as a track of that
  // face alone would look, made by the weights `madeBy` names (--find's
  // photo). "" or the error line. May be empty.
  std::function<std::string(const std::vector<cv::Mat>& squares, const std::string& madeBy, cv::Mat& looks)>
      looksOfSquares;
  // Reads its section of a model file; "" or the error line (naming the key).
  std::function<std::string(const RouteSection& section, std::shared_ptr<NamingRoute>& route)> read;
  // lorvex-eval: why the training faces cannot train it ("" when they can),
  // asked before training; may be empty.
  std::function<std::string(cv::Size faceSize)> faceSizeError;
  // lorvex-eval: its rows and curves over the test faces; may be empty (the
  // designed report's rows only).
  std::function<std::string(const RouteEvalInput& input, RouteEvalOutput& output)> evaluate;
};
