/*
 * Draws names and times onto marked frames and writes them as a video or as PNG files. Labels are
 * sized to the frame, fitted to the columns of their face's circle and placed in turn, with the
 * boxes already placed kept in a list of taken areas. AnnotatedOutput is driven by open(), then
 * addFrame() per frame, then finish(); a video grows in a temporary file that gets the target's
 * name only after it has been read back. The first failure is kept in `error`, discards the
 * temporary and is what later addFrame() and finish() calls return.
 */
#include "recognizer/output/annotated_video.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/printable_text.hpp"
#include "common/quiet_stderr.hpp"
#include "common/safe_file.hpp"
#include "recognizer/core/face_detect.hpp"
#include "recognizer/output/contact_sheet.hpp"

namespace {

std::string shown(const std::string& text) { return printableText(text); }
std::string frameSizeText(cv::Size s) { return std::to_string(s.width) + " x " + std::to_string(s.height); }

// OpenCV's FFmpeg writer prints its own lines past its log level: a .webm
// always gets "tag ... is not supported" (the file is right all the same), and
// each codec that cannot be opened its complaint. The run says what matters on
// its own line, so standard error is kept quiet while a writer opens, unless
// the user asked for OpenCV's log (OPENCV_LOG_LEVEL).
bool quietWriter() { return std::getenv("OPENCV_LOG_LEVEL") == nullptr; }

}  // namespace

// The weights follow OpenCV's blue, green, red order; a paper brighter than 128 gets black ink,
// others white. A 480-line frame gives scale 0.7 and thickness cvRound(1.05) = 1, a 1080-line
// frame 1.575 and 2; the clamp takes over below 240 lines.
TextStyle faceLabelStyle(cv::Size frameSize, const cv::Scalar& paper) {
  double luminance = 0.114 * paper[0] + 0.587 * paper[1] + 0.299 * paper[2];
  double scale = std::clamp(frameSize.height / 480.0 * 0.7, 0.35, 2.5);
  cv::Scalar ink = luminance > 128 ? cv::Scalar(0, 0, 0) : cv::Scalar(255, 255, 255);
  return TextStyle{scale, std::max(1, cvRound(scale * 1.5)), ink, paper};
}

// Colours repeat after eight faces, so face 8 takes that of face 0. The index must not be
// negative: the cast would make a huge subscript of a negative remainder.
TextStyle faceLabelStyle(cv::Size frameSize, int faceIndex) {
  return faceLabelStyle(frameSize, faceColors()[static_cast<std::size_t>(faceIndex % 8)]);
}

cv::Mat faceLabel(const std::string& name, int faceIndex, cv::Size frameSize) {
  TextStyle style = faceLabelStyle(frameSize, faceIndex);
  // Multiplied before dividing, as 45 / 100 alone is 0 in integers: a 640-pixel frame allows 288
  // pixels. The lower bound of 1 covers frames too narrow to give any.
  int maxWidth = std::max(1, frameSize.width * 45 / 100);
  FittedText fitted = fitText(hersheyText(name), style, maxWidth, std::min(style.scale, 0.35));
  return textPatch(fitted.text, fitted.style);
}

// Both edges are clamped, so a circle partly outside keeps its visible columns (centre 20, radius
// 50 gives 0 to 70) and one wholly outside gives an empty range.
cv::Range faceColumn(const cv::Rect& face, cv::Size frame) {
  FaceMarker marker = faceMarker(face);
  int start = std::clamp(marker.center.x - marker.radius, 0, frame.width);
  int end = std::clamp(marker.center.x + marker.radius, 0, frame.width);
  return cv::Range(start, std::max(start, end));
}

namespace {

// Boxes that merely touch share no area and so do not count as overlapping.
bool overlapsAny(const cv::Rect& box, const std::vector<cv::Rect>& taken) {
  return std::any_of(taken.begin(), taken.end(), [&](const cv::Rect& other) { return (box & other).area() > 0; });
}

// The heights tried for a label of height `h`, best first: just above the
// circle, inside its top, lower inside the circle, higher above it, and last
// below the circle (a face under the time in the corner, say).
std::vector<int> labelRows(const FaceMarker& marker, int h, int frameHeight) {
  // With the circle from 60 to 140, h = 20 and a tall frame, the step is 10 and the rows are 39,
  // 63, then 73 to 113, then 29, 19, 9, then 141 to 211.
  int top = marker.center.y - marker.radius, bottom = marker.center.y + marker.radius;
  // At least 1, or the loops below would never advance for a label one pixel high.
  int step = std::max(1, h / 2);
  std::vector<int> rows = {top - h - 1, top + 3};
  for (int y = top + 3 + step; y + h <= bottom; y += step) rows.push_back(y);
  for (int y = top - h - 1 - step; y >= 0; y -= step) rows.push_back(y);
  for (int y = bottom + 1; y + h <= frameHeight && y <= bottom + 4 * h; y += step) rows.push_back(y);
  // The first two rows were added unchecked: with the circle's top at 10 and h = 20, the row above
  // it is -11 and goes here. The list ends up empty when no row fits, which the caller must
  // handle.
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int y) { return y < 0 || y + h > frameHeight; }),
             rows.end());
  return rows;
}

// The label of one face at the first free place, trying smaller sizes in turn.
PlacedLabel placeOneLabel(const FaceResult& face, const TextStyle& style, cv::Size frame,
                          const std::vector<cv::Rect>& taken) {
  FaceMarker marker = faceMarker(face.rect);
  cv::Range column = faceColumn(face.rect, frame);
  std::string text = hersheyText(face.name);
  PlacedLabel fallback;
  // Every row is tried at one size before the next smaller size, so a full-size label in a poorer
  // place wins over a small one in the best place.
  for (double shrink : {1.0, 0.8, 0.65, 0.5}) {
    TextStyle shrunk = style;
    shrunk.scale = std::max(0.3, style.scale * shrink);
    shrunk.thickness = std::max(1, cvRound(style.thickness * shrink));
    // The margin is taken off both sides: a column of 70 pixels with thickness 1 leaves 70 - 2 * 3
    // = 64 for the text.
    int textRoom = column.size() - 2 * (2 + shrunk.thickness);  // textPatch's margins
    FittedText fitted = fitText(text, shrunk, std::max(1, textRoom), std::min(shrunk.scale, 0.3));
    PlacedLabel label{textPatch(fitted.text, fitted.style), cv::Point()};
    int x = marker.center.x - label.patch.cols / 2;
    // Centred text is first held inside the face's column, then inside the frame. The left edge
    // wins each time, so a patch wider than its room starts at that edge and runs over on the
    // right.
    x = std::max(column.start, std::min(x, column.end - label.patch.cols));
    x = std::max(0, std::min(x, frame.width - label.patch.cols));
    std::vector<int> rows = labelRows(marker, label.patch.rows, frame.height);
    for (int y : rows) {
      label.at = cv::Point(x, y);
      if (!overlapsAny(label.box(), taken)) return label;
    }
    // Overwritten at each size that has a row, so when everything is taken the label kept is the
    // smallest that fits the frame, at its preferred row.
    if (!rows.empty()) fallback = PlacedLabel{label.patch, cv::Point(x, rows.front())};
  }
  if (fallback.patch.empty()) {  // a frame lower than the label: at the top, clipped
    fallback.patch = textPatch("", style);
    fallback.at = cv::Point(column.start, 0);
  }
  return fallback;
}

}  // namespace

// `taken` is a copy that grows with each label, so earlier faces get the better places and later
// ones work around them. The result has one label per face, in the faces' order.
std::vector<PlacedLabel> placeFaceLabels(const std::vector<FaceResult>& faces, cv::Size frame,
                                         const std::vector<cv::Scalar>& papers, std::vector<cv::Rect> taken) {
  std::vector<PlacedLabel> labels;
  for (std::size_t i = 0; i < faces.size(); i++) {
    TextStyle style = i < papers.size() ? faceLabelStyle(frame, papers[i]) : faceLabelStyle(frame, static_cast<int>(i));
    labels.push_back(placeOneLabel(faces[i], style, frame, taken));
    taken.push_back(labels.back().box());
  }
  return labels;
}

// The colour depends only on the position in `labels`, so the same list must be passed for every
// frame to keep a person's colour steady. "none" is grey even if the list contains it.
cv::Scalar personPaper(const std::string& name, const std::vector<std::string>& labels) {
  auto found = std::find(labels.begin(), labels.end(), name);
  if (name == "none" || found == labels.end()) return cv::Scalar(150, 150, 150);
  double turn = std::fmod(static_cast<double>(found - labels.begin()) * 0.6180339887498949, 1.0);
  // OpenCV's 8-bit hue runs from 0 to 179, and the remainder catches a turn that rounds up to 180.
  // Persons 0, 1 and 2 get hues 0, 111 and 42.
  cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(cvRound(turn * 180) % 180, 200, 235)), bgr;
  cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
  cv::Vec3b c = bgr.at<cv::Vec3b>(0, 0);
  return cv::Scalar(c[0], c[1], c[2]);
}

// Kept parallel to `faces`, because placeFaceLabels() looks a paper up by the face's index.
std::vector<cv::Scalar> personPapers(const std::vector<FaceResult>& faces, const std::vector<std::string>& labels) {
  std::vector<cv::Scalar> papers;
  for (const FaceResult& face : faces) papers.push_back(personPaper(face.name, labels));
  return papers;
}

cv::Mat frameTimeLabel(double timeMs, cv::Size frameSize) {
  double scale = std::clamp(frameSize.height / 480.0 * 0.55, 0.35, 2.0);
  TextStyle style{scale, std::max(1, cvRound(scale * 1.5)), cv::Scalar(255, 255, 255), cv::Scalar(0, 0, 0)};
  return textPatch(videoTime(timeMs), style);
}

cv::Mat annotatedFrame(const cv::Mat& markedFrame, const std::vector<FaceResult>& faces, double timeMs,
                       const std::vector<cv::Scalar>& papers) {
  cv::Mat annotated;
  if (!toBgr(markedFrame, annotated)) return cv::Mat();
  std::vector<cv::Rect> taken;
  // The time's box is marked as taken before any name is placed, so the names move away from the
  // corner. The default NaN leaves the time out.
  if (std::isfinite(timeMs)) {
    cv::Mat time = frameTimeLabel(timeMs, annotated.size());
    pastePatch(annotated, time, cv::Point(0, 0));
    taken.push_back(cv::Rect(0, 0, time.cols, time.rows));
  }
  for (const PlacedLabel& label : placeFaceLabels(faces, annotated.size(), papers, taken)) {
    pastePatch(annotated, label.patch, label.at);
  }
  return annotated;
}

std::vector<VideoCodec> videoCodecsFor(const std::string& path, std::string& ending) {
  std::string::size_type dot = path.rfind('.');
  std::string::size_type slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: "out.d/clip" has no ending. `ending` keeps
  // the caller's spelling for messages, while matching uses the lower-case copy.
  ending = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot);
  std::string lower = ending;
  // The cast matters for bytes above 127, as std::tolower is undefined for negative values other
  // than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  using W = cv::VideoWriter;
  if (lower == ".avi" || lower == ".mkv") return {{W::fourcc('M', 'J', 'P', 'G'), "Motion JPEG", ""}};
  if (lower == ".mp4" || lower == ".m4v" || lower == ".mov") {
    // Browsers play H.264 and not MPEG-4 Part 2; FFmpeg builds name their
    // H.264 encoder (libx264, openh264) by any of these tags.
    const std::string h264 = "H.264";
    return {{W::fourcc('a', 'v', 'c', '1'), h264, ""},
            {W::fourcc('H', '2', '6', '4'), h264, ""},
            {W::fourcc('X', '2', '6', '4'), h264, ""},
            {W::fourcc('m', 'p', '4', 'v'), "MPEG-4 Part 2",
             "the video writer has no H.264 encoder, so it is written as MPEG-4 Part 2 (mp4v), which VLC, mpv "
             "and ffplay play but web browsers do not (.webm plays in browsers)"}};
  }
  if (lower == ".webm") return {{W::fourcc('V', 'P', '8', '0'), "VP8", ""}, {W::fourcc('V', 'P', '9', '0'), "VP9", ""}};
  return {};
}

int videoCodecFor(const std::string& path, std::string& ending) {
  std::vector<VideoCodec> codecs = videoCodecsFor(path, ending);
  return codecs.empty() ? 0 : codecs.front().fourcc;
}

double usableFps(double fps) { return std::isfinite(fps) && fps > 0 && fps <= 1000 ? fps : kDefaultFps; }

// stat() follows links, so a link to a directory counts as one; a name that cannot be examined
// counts as none.
bool isDirectoryName(const std::string& out) {
  struct stat info {};
  return stat(out.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool writesPictureDirectory(const std::string& out) {
  return isDirectoryName(out) || (!out.empty() && out.back() == '/');
}

// One object serves one output: `error`, `finished` and `framesWritten` are not reset here.
std::string AnnotatedOutput::open(const std::string& out, cv::Size frameSize, double sourceFps, bool replace) {
  target = out;
  replacing = replace;
  fps = usableFps(sourceFps);
  size = frameSize;
  if (writesPictureDirectory(out)) return openDirectory(isDirectoryName(out));
  return openVideo();
}

std::string AnnotatedOutput::addFrame(int frameIndex, const cv::Mat& markedFrame,
                                      const std::vector<FaceResult>& faces, double timeMs,
                                      const std::vector<cv::Scalar>& papers) {
  if (!error.empty()) return error;
  // Both names are empty when open() was never called. After finish() the temporary is already
  // cleared, so failing here leaves the finished video in place.
  if (finished || (directory.empty() && temporary.empty())) {
    return fail("Error: the annotated output " + shown(target) + " is not open");
  }
  // Only the picture directory skips frames without faces; a video needs each frame to keep its
  // timing.
  if (!directory.empty() && faces.empty()) return "";
  cv::Mat annotated = annotatedFrame(markedFrame, faces, timeMs, papers);
  if (annotated.empty()) {
    return fail("Error: " + shown(target) + ": frame " + std::to_string(frameIndex) + " is not an 8-bit picture");
  }
  return directory.empty() ? addVideoFrame(frameIndex, annotated) : addPicture(frameIndex, annotated);
}

std::string AnnotatedOutput::finish() {
  if (!error.empty() || finished) return error;
  // Set before the work starts, so a second call returns the stored result and never commits
  // twice.
  finished = true;
  if (!directory.empty()) return "";
  // When the frame size was unknown at open(), the writer opens with the first frame, so a closed
  // writer here means that none arrived.
  if (!writer.isOpened()) return fail("Error: " + shown(target) + ": no frame came, so there is no video to write");
  // Releasing completes the file on disk, which has to happen before framesLost() reads it and
  // before it is renamed.
  writer.release();
  std::string lost = framesLost();
  if (!lost.empty()) return fail(lost);
  if (!(replacing ? commitTemporary(temporary, target) : commitTemporaryAsNew(temporary, target))) {
    temporary.clear();  // the commit removed it
    return fail("Error: cannot write " + shown(target) + ": " + std::strerror(errno));
  }
  // Forgets the committed path, so that abandon() in the destructor has nothing left to discard.
  temporary.clear();
  return "";
}

// The writer says nothing when the disk fills: frames it could not put on disk
// are simply missing. So the closed temporary is read back, and a video with
// fewer frames than were given is an error rather than a short video.
std::string AnnotatedOutput::framesLost() const {
  // Frames are grabbed without being retrieved, and counting stops at the number written, so only
  // a shortfall is detected. With 97 of 100 found, the message reports both numbers.
  cv::VideoCapture capture(temporary[0] == '/' ? temporary : "./" + temporary, cv::CAP_FFMPEG);
  long long readBack = 0;
  while (readBack < framesWritten && capture.isOpened() && capture.grab()) readBack++;
  if (readBack == framesWritten) return "";
  struct statvfs disk {};
  // The disk's state only chooses the wording: the short count is an error whether or not free
  // blocks remain.
  bool full = statvfs(temporary.c_str(), &disk) == 0 && disk.f_bavail == 0;
  return "Error: cannot write " + shown(target) + ": " + (full ? "no space left on device" : "the video came out short") +
         " (" + std::to_string(readBack) + " of " + std::to_string(framesWritten) + " frames could be read back)";
}

std::string AnnotatedOutput::openDirectory(bool exists) {
  // A non-empty `directory` is what marks picture mode. Trailing slashes go because addPicture()
  // adds its own, but a lone "/" stays.
  directory = target;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  // mkdir() makes the last level only, so the parent must exist already.
  if (!exists && mkdir(directory.c_str(), 0777) != 0) {
    return fail("Error: cannot make the directory " + shown(target) + ": " + std::strerror(errno));
  }
  // Creating a file in a directory takes both write and search permission; checking now reports a
  // problem before any frame is processed.
  if (access(directory.c_str(), W_OK | X_OK) != 0) {
    return fail("Error: cannot write into the directory " + shown(target) + ": " + std::strerror(errno));
  }
  return "";
}

std::string AnnotatedOutput::openVideo() {
  std::string ending;
  std::vector<VideoCodec> codecs = videoCodecsFor(target, ending);
  // A list given through tryCodecs() is kept, yet the target's ending must still be a known one to
  // pass the next check.
  if (codecsTried.empty()) codecsTried = codecs;
  if (codecs.empty()) {
    return fail("Error: " + shown(target) + ": no video codec for the ending \"" + shown(ending) + "\" (use " +
                kVideoEndingsText + ", or a directory OUT/ for PNG frames)");
  }
  // Refused here so that a long run does not end in a name conflict; finish() still commits by the
  // same `replacing` choice.
  if (nameIsTaken(target) && !replacing) {
    return fail(replaceableNameLine(shown(target)));
  }
  // The temporary is given the target's ending because FFmpeg picks the container from the file
  // name.
  temporary = temporaryPathBeside(target, ending);
  if (temporary.empty()) {
    return fail("Error: cannot write beside " + shown(target) + ": " + std::strerror(errno));
  }
  // An empty size puts off opening the writer until addVideoFrame() has a frame to measure.
  if (!size.empty() && !openWriter()) {
    return fail("Error: " + shown(target) + ": the video writer cannot write this kind of video");
  }
  return "";
}

// FFmpeg reads "proto:..." as a protocol, not a file: "./" keeps a relative
// name a file. Naming the backend keeps other backends from reading the name
// as a pipeline. The first codec that opens is written; a fallback says so.
bool AnnotatedOutput::openWriter() {
  std::string file = temporary[0] == '/' ? temporary : "./" + temporary;
  for (const VideoCodec& tried : codecsTried) {
    bool opened = false;
    {
      // Standard error is quiet only within this block, so the fallback warning below is still
      // seen.
      QuietStandardError quiet(quietWriter());
      opened = writer.open(file, cv::CAP_FFMPEG, tried.fourcc, fps, size) && writer.isOpened();
    }
    if (!opened) continue;
    codec_ = tried;
    if (!tried.fallbackNote.empty()) {
      warning = "Warning: " + shown(target) + ": " + tried.fallbackNote;
      std::fprintf(stderr, "%s\n", warning.c_str());
    }
    return true;
  }
  return false;
}

std::string AnnotatedOutput::addVideoFrame(int frameIndex, const cv::Mat& annotated) {
  if (!writer.isOpened()) {
    size = annotated.size();
    if (!openWriter()) {
      return fail("Error: " + shown(target) + ": the video writer cannot write this kind of video");
    }
  }
  // The writer is opened for a single frame size, so a frame of another size ends the run with an
  // error instead of being handed to it.
  if (annotated.size() != size) {
    return fail("Error: " + shown(target) + ": frame " + std::to_string(frameIndex) + " is " +
                frameSizeText(annotated.size()) + ", the video is " + frameSizeText(size));
  }
  writer.write(annotated);
  framesWritten++;
  return "";
}

// Index 42 gives "/000042.png". Six digits is a minimum: larger indexes lengthen the name, and any
// int fits the buffer.
std::string AnnotatedOutput::addPicture(int frameIndex, const cv::Mat& annotated) {
  char name[32];
  std::snprintf(name, sizeof name, "/%06d.png", frameIndex);
  std::string path = directory + name;
  std::vector<unsigned char> png;
  // Encoding happens in memory first, so a failed encoding creates no file.
  if (!cv::imencode(".png", annotated, png)) return fail("Error: cannot encode " + shown(path));
  if (writeFreshFile(path, png)) return "";
  if (errno == EEXIST) {
    return fail("Error: " + shown(path) + " already exists; annotated frames are written only as new files");
  }
  return fail("Error: cannot write " + shown(path) + ": " + std::strerror(errno));
}

// Callers build `line` before the call, so its strerror() text is fixed before the cleanup can
// change errno. PNG files already written stay.
std::string AnnotatedOutput::fail(const std::string& line) {
  error = line;
  abandon();
  return error;
}

// Runs on failure and from the destructor. The writer is released before its file is discarded,
// and clearing the name keeps a second call from discarding it again.
void AnnotatedOutput::abandon() {
  if (writer.isOpened()) writer.release();
  discardTemporary(temporary);
  temporary.clear();
}
