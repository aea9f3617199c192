// The annotated output of a run (--annotate OUT): every frame as the detector
// marked it, with each face's name on its own face (just above its circle or
// inside the circle's top, never over another label) on a label of the
// circle's colour, and the frame's time in the top left corner.
//
// OUT is a video file, written with cv::VideoWriter at the source's frame size
// and rate under a temporary name beside OUT and renamed to OUT by finish(), so
// an interrupted run never leaves half a video under OUT. The codec follows
// OUT's ending (videoCodecsFor): .avi and .mkv MJPG; .mp4, .m4v and .mov H.264
// where the writer has an encoder for it, else MPEG-4 Part 2 with one warning
// line on standard error; .webm VP8 (else VP9). A frame rate that is not a finite number in (0, 1000] (captures report 0 or NaN for
// streams and some files) is taken as kDefaultFps. A frame size of 0 x 0 (not
// known yet) is taken from the first frame.
// OUT ending in '/', or naming an existing directory, gets instead one PNG per
// frame that has faces, named by the frame index zero-padded to six digits
// (000042.png), each a new file: an existing file of that name is an error.
//
// Requires: frames in order, 8-bit (gray, BGR or BGRA); faces in the order the
// detector returned them, so that label i takes the colour of circle i.
// Ensures: every call returns "" or one error line naming the file; after an
// error every later call returns the same line and no video is left under OUT.
// finish() reads the video back before it takes OUT's name: one that holds
// fewer frames than were given (a full disk, a file size limit) is an error
// and is removed.
#pragma once

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "recognizer/output/label_text.hpp"
#include "recognizer/video/face_result.hpp"

constexpr double kDefaultFps = 25;

// Label text grows with the frame (about 15 pixels high on a 480-line frame),
// dark or light against its paper (the circle's colour by default).
TextStyle faceLabelStyle(cv::Size frameSize, const cv::Scalar& paper);
TextStyle faceLabelStyle(cv::Size frameSize, int faceIndex);

// The label of face `faceIndex` drawn on its own, at most 45 % of the frame wide
// (placeFaceLabels fits it to the face's column instead).
cv::Mat faceLabel(const std::string& name, int faceIndex, cv::Size frameSize);

// The columns a face's label keeps to: the width of the face's circle, within
// the frame.
cv::Range faceColumn(const cv::Rect& face, cv::Size frame);

struct PlacedLabel {
  cv::Mat patch;  // the name on its paper
  cv::Point at;   // top left corner in the frame
  cv::Rect box() const { return cv::Rect(at, patch.size()); }
};

// Each face's label on its own face: centred in the face's column, just above
// the circle, else inside the circle's top, else lower in the circle, higher
// above it or, last, just below it, so that it covers no other label nor a box
// of `taken`; where none
// of these has room it is drawn smaller, down to half its size. A label that
// finds no free place even then (faces packed closer than their labels) takes
// the first place inside the frame. Labels are placed in the faces' order.
// `papers[i]` is the paper of face i's label (personPaper, with tracks); faces
// beyond it take the colour of their circle.
std::vector<PlacedLabel> placeFaceLabels(const std::vector<FaceResult>& faces, cv::Size frame,
                                         const std::vector<cv::Scalar>& papers = {},
                                         std::vector<cv::Rect> taken = {});

// With tracks, a label's paper follows its person for the whole video: the
// i-th of `labels` (the model's people) takes the i-th hue of a golden-ratio
// walk round the colour wheel, so neighbours in the list differ and any number
// of people get colours; "none" and a name not among them a mid grey.
cv::Scalar personPaper(const std::string& name, const std::vector<std::string>& labels);
std::vector<cv::Scalar> personPapers(const std::vector<FaceResult>& faces, const std::vector<std::string>& labels);

// The frame's time (m:ss.s) as a small light-on-dark patch, for its top left
// corner.
cv::Mat frameTimeLabel(double timeMs, cv::Size frameSize);

// The marked frame (as BGR) with every face's label and, when `timeMs` is a
// number, the frame's time in its top left corner; empty when the frame is not
// an 8-bit picture.
cv::Mat annotatedFrame(const cv::Mat& markedFrame, const std::vector<FaceResult>& faces,
                       double timeMs = std::numeric_limits<double>::quiet_NaN(),
                       const std::vector<cv::Scalar>& papers = {});

struct VideoCodec {
  int fourcc;
  std::string name;
  // Said on standard error when this codec is written because none before it
  // could be; "" when it needs no word.
  std::string fallbackNote;
};

// The codecs tried for a video file name by its ending (any case), in order:
// the first the writer opens is written. Empty when no codec suits the ending.
std::vector<VideoCodec> videoCodecsFor(const std::string& path, std::string& ending);

// The first codec tried for the name; 0 when none suits.
int videoCodecFor(const std::string& path, std::string& ending);

// The video endings --annotate takes, as usage lines list them.
inline constexpr const char* kVideoEndingsText = ".avi, .mkv, .mp4, .m4v, .mov or .webm";

double usableFps(double fps);

bool isDirectoryName(const std::string& out);

// An OUT that ends in "/" or names a directory gets PNG frames, else a video.
bool writesPictureDirectory(const std::string& out);

class AnnotatedOutput {
 public:
  AnnotatedOutput() = default;
  AnnotatedOutput(const AnnotatedOutput&) = delete;
  AnnotatedOutput& operator=(const AnnotatedOutput&) = delete;
  ~AnnotatedOutput() { abandon(); }

  // Checks OUT and makes its temporary file (or the directory); nothing is
  // written under OUT before finish().
  // `replace`: a file (or link) named OUT is replaced in one step when the video
  // is finished, instead of refused.
  std::string open(const std::string& out, cv::Size frameSize, double sourceFps, bool replace = false);

  // `timeMs`: the frame's time, written in its corner when it is a number;
  // `papers`: the labels' papers (placeFaceLabels).
  std::string addFrame(int frameIndex, const cv::Mat& markedFrame, const std::vector<FaceResult>& faces,
                       double timeMs = std::numeric_limits<double>::quiet_NaN(),
                       const std::vector<cv::Scalar>& papers = {});

  // Closes the video and moves it to OUT; "" in directory mode.
  std::string finish();

  double framesPerSecond() const { return fps; }
  bool writesPictures() const { return !directory.empty(); }

  // The codec the video is written with, once the writer is open; and the
  // warning line said on standard error when it is a fallback ("" if none).
  const VideoCodec& codec() const { return codec_; }
  const std::string& fallbackWarning() const { return warning; }

  // Tries `codecs` instead of those of OUT's ending (before open).
  void tryCodecs(std::vector<VideoCodec> codecs) { codecsTried = std::move(codecs); }

 private:
  std::string openDirectory(bool exists);
  std::string openVideo();
  bool openWriter();
  std::string addVideoFrame(int frameIndex, const cv::Mat& annotated);
  std::string addPicture(int frameIndex, const cv::Mat& annotated);
  std::string framesLost() const;
  std::string fail(const std::string& line);
  void abandon();

  std::string target, directory, temporary, error, warning;
  cv::VideoWriter writer;
  cv::Size size;
  double fps = kDefaultFps;
  std::vector<VideoCodec> codecsTried;
  VideoCodec codec_{0, "", ""};
  long long framesWritten = 0;
  bool finished = false;
  bool replacing = false;
};
