/*
 * Checks how name labels are placed and drawn on video frames, and how the annotated frames end up
 * in a video file or a directory of pictures. The drawing tests build a frame with markedFrame,
 * run it through annotatedFrame, and compare the pixels with the layout that placeFaceLabels
 * computes separately for the same faces and frame size. The writing tests feed AnnotatedOutput in
 * a fixed order, open, then addFrame with rising indexes, then finish, and read the result back
 * from disk. Calls on AnnotatedOutput return an error line, with an empty string for success, and
 * the helpers stop at the first error. Tests that write files take a scratch directory of their
 * own, so a directory listing shows exactly what a run left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "recognizer/core/face_detect.hpp"
#include "recognizer/output/annotated_video.hpp"
#include "testing/run_program.hpp"

namespace fs = std::filesystem;

namespace {

// Default size for the designed frames. Face positions in the tests are chosen against it, for
// example a face at x 260 with width 60 ends exactly at the right edge, 320.
const cv::Size kFrame(320, 240);
const cv::Scalar kBackground(90, 110, 120);

// A frame as the detector leaves it: flat background, the designed circles
// drawn in, and the faces with their crops.
struct MarkedFrame {
  cv::Mat frame;
  std::vector<FaceResult> faces;
};

// `rects` and `names` run in parallel: names[i] is read for every rectangle without a check, so
// `names` must be at least as long as `rects`.
MarkedFrame markedFrame(int frameIndex, const std::vector<cv::Rect>& rects, const std::vector<std::string>& names,
                        cv::Size size = kFrame) {
  MarkedFrame marked{cv::Mat(size, CV_8UC3, kBackground), {}};
  // The circles are drawn into marked.frame itself, so later comparisons against marked.frame
  // already include them and show only what the annotation added.
  std::vector<cv::Mat> crops = markAndCrop(marked.frame, rects);
  for (std::size_t i = 0; i < rects.size(); i++) {
    FaceResult face;
    face.frameIndex = frameIndex;
    // 100 ms a frame matches the 10 frames per second that the video tests open their outputs
    // with.
    face.timeMs = frameIndex * 100.0;
    face.rect = rects[i];
    face.name = names[i];
    face.crop = crops[i];
    marked.faces.push_back(face);
  }
  return marked;
}

// Gives a mask of 255 where the gray value of the per-channel difference is above zero and 0
// elsewhere. Both images must be 3-channel and of one size, since absdiff and the BGR conversion
// demand it.
cv::Mat changedMask(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff, gray;
  cv::absdiff(a, b, diff);
  cv::cvtColor(diff, gray, cv::COLOR_BGR2GRAY);
  return gray > 0;
}

// Where `patch` sits in `img` pixel for pixel, or (-1, -1).
cv::Point exactly(const cv::Mat& img, const cv::Mat& patch) {
  // matchTemplate throws for a patch larger than the image, so that case is answered as not found
  // first.
  if (patch.cols > img.cols || patch.rows > img.rows) return {-1, -1};
  cv::Mat score;
  // One score per possible position: a 100 x 20 patch in a 320 x 240 image gives 221 x 221 scores.
  // With squared differences the best match is the minimum, which is why only the minimum's
  // location is asked for below.
  cv::matchTemplate(img, patch, score, cv::TM_SQDIFF);
  cv::Point at;
  cv::minMaxLoc(score, nullptr, nullptr, &at);
  // The lowest score is only the best candidate, not proof of a match. The largest single
  // difference at that place must be 0 for the position to count.
  return cv::norm(img(cv::Rect(at, patch.size())), patch, cv::NORM_INF) == 0 ? at : cv::Point(-1, -1);
}

// The label's rectangle is on its own face: within the face's column, and
// just above its circle or inside the circle's upper half.
bool onItsFace(const cv::Rect& label, const cv::Rect& face, cv::Size frame) {
  FaceMarker marker = faceMarker(face);
  cv::Range column = faceColumn(face, frame);
  bool inColumn = label.x >= column.start && label.br().x <= column.end;
  int top = marker.center.y - marker.radius;
  // br().y is the first row below the label. With a centre at row 60 and radius 30 the circle's
  // top is 30, so the label may end as high as row 28 (a gap of two pixels) and may start no lower
  // than row 60.
  bool atTop = label.br().y >= top - 2 && label.y <= marker.center.y;
  return inColumn && atTop;
}

// Lists the entries directly in `dir`, subdirectories and links included, without descending. The
// set makes the comparison independent of the order in which the file system returns them.
std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}


// Mean absolute difference per channel over the masked pixels, in 8-bit levels: channel means of
// 3, 6 and 0 give 3. An empty Mat as mask means the whole image; a mask with no pixel set gives 0.
double meanDifference(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  cv::Scalar m = cv::mean(diff, mask);
  return (m[0] + m[1] + m[2]) / 3;
}

}  // namespace

// Compares pixels in both directions: each label is found whole where the layout puts it, and
// outside the label rectangles nothing differs from the marked frame.
TEST(AnnotatedFrame, NamesEachFaceOnItsOwnFaceAndChangesNothingElse) {
  MarkedFrame marked = markedFrame(0, {{30, 30, 60, 60}, {200, 140, 70, 70}}, {"ada", "boris"});
  cv::Mat annotated = annotatedFrame(marked.frame, marked.faces);
  ASSERT_EQ(annotated.size(), kFrame);
  ASSERT_EQ(annotated.type(), CV_8UC3);

  // Called with the same faces and size as the drawing above. Layout and drawing must therefore
  // agree when computed independently, or the patch is not found at its box.
  std::vector<PlacedLabel> labels = placeFaceLabels(marked.faces, kFrame);
  ASSERT_EQ(labels.size(), 2u);
  cv::Mat labelled(kFrame, CV_8U, cv::Scalar(0));
  for (std::size_t i = 0; i < marked.faces.size(); i++) {
    const FaceResult& face = marked.faces[i];
    cv::Rect where = labels[i].box();
    EXPECT_EQ(exactly(annotated, labels[i].patch), where.tl()) << face.name;
    EXPECT_TRUE(onItsFace(where, face.rect, kFrame)) << face.name << " at " << where;
    // Both faces lie low enough to leave room over their circles, so the label has to start above
    // the circle's top row and not fall back to the inside.
    EXPECT_LT(where.y, faceMarker(face.rect).center.y - faceMarker(face.rect).radius) << "room above the circle";
    labelled(where).setTo(255);
    // The label is on its circle's colour, and its ink is what stands out.
    cv::Scalar circle = faceColors()[i];
    // The corner pixel of a patch is paper, not ink, so it shows the background colour. Colours go
    // by the face's index in the list, the same for circle and label.
    EXPECT_EQ(labels[i].patch.at<cv::Vec3b>(0, 0), cv::Vec3b(circle[0], circle[1], circle[2])) << face.name;
  }
  cv::Mat outside = changedMask(annotated, marked.frame) & ~labelled;
  EXPECT_EQ(cv::countNonZero(outside), 0);
  // Keeps the check above from passing on a frame returned without any drawing.
  EXPECT_GT(cv::countNonZero(changedMask(annotated, marked.frame)), 0);
}

// Faces against the frame's edges leave the label no room on at least one side, so it has to be
// shifted or moved into the circle without being cut off. The long name makes the label wide
// enough to matter.
TEST(AnnotatedFrame, LabelsStayWholeInsideTheFrameOnTheirFaces) {
  const cv::Size hd(1920, 1080);  // labels taller than the smallest faces
  struct Case {
    const char* where;
    cv::Rect face;
    cv::Size frame;
  } cases[] = {
      {"right edge", {260, 90, 60, 60}, kFrame},
      {"bottom right corner", {262, 184, 56, 56}, kFrame},
      {"top left corner", {0, 0, 50, 50}, kFrame},
      {"left edge", {0, 100, 60, 60}, kFrame},
      {"bottom edge, middle", {130, 190, 50, 50}, kFrame},
      {"HD, small face at the top", {900, 0, 30, 30}, hd},
      {"HD, small face in the bottom right corner", {1890, 1050, 30, 30}, hd},
  };
  for (const Case& c : cases) {
    MarkedFrame marked = markedFrame(0, {c.face}, {"Maximilian"}, c.frame);
    cv::Mat annotated = annotatedFrame(marked.frame, marked.faces);
    std::vector<PlacedLabel> labels = placeFaceLabels(marked.faces, c.frame);
    ASSERT_EQ(labels.size(), 1u);
    cv::Rect box = labels[0].box();
    // Intersecting with the frame returns the box unchanged only if it lies wholly inside.
    EXPECT_EQ(box & cv::Rect(cv::Point(), c.frame), box) << c.where;
    EXPECT_EQ(exactly(annotated, labels[0].patch), box.tl()) << c.where;
    EXPECT_TRUE(onItsFace(box, c.face, c.frame)) << c.where << " at " << box;
  }
}

// Faces close together (side by side, and one above another in the same
// columns): every label lies on its own face's column and none covers another.
TEST(AnnotatedFrame, LabelsOfCloseFacesNeitherOverlapNorLeaveTheirFaces) {
  const cv::Size vga(640, 480);
  struct Case {
    const char* what;
    std::vector<cv::Rect> faces;
  } cases[] = {
      {"three in a row, touching", {{100, 200, 60, 60}, {160, 200, 60, 60}, {220, 200, 60, 60}}},
      {"three in a row, overlapping", {{100, 200, 80, 80}, {150, 205, 80, 80}, {200, 195, 80, 80}}},
      {"three stacked", {{300, 100, 70, 70}, {300, 150, 70, 70}, {310, 200, 70, 70}}},
      {"three small ones at the top", {{10, 0, 40, 40}, {45, 5, 40, 40}, {80, 0, 40, 40}}},
  };
  // Names of different lengths give labels of different widths; each case has three faces to match
  // the three names.
  const std::vector<std::string> names = {"Maximilian", "none", "s18"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MarkedFrame marked = markedFrame(0, c.faces, names, vga);
    // The optional last argument is the frame's time in milliseconds, which adds a time label that
    // the face labels must also keep clear of.
    cv::Mat annotated = annotatedFrame(marked.frame, marked.faces, 12345.0);
    cv::Mat time = frameTimeLabel(12345.0, vga);
    EXPECT_EQ(exactly(annotated, time), cv::Point(0, 0));  // the time, top left
    // Starts as the area already taken by the time label and is handed to placeFaceLabels, as the
    // drawing has to do for the two layouts to agree. The loop then adds each face label, so every
    // box is checked against the time and all labels before it.
    std::vector<cv::Rect> boxes = {cv::Rect(0, 0, time.cols, time.rows)};
    // The empty colour list selects the default label colours.
    std::vector<PlacedLabel> labels = placeFaceLabels(marked.faces, vga, {}, boxes);
    ASSERT_EQ(labels.size(), 3u);
    for (std::size_t i = 0; i < labels.size(); i++) {
      cv::Rect box = labels[i].box();
      cv::Range column = faceColumn(c.faces[i], vga);
      EXPECT_GE(box.x, column.start) << names[i] << " at " << box;
      EXPECT_LE(box.br().x, column.end) << names[i] << " at " << box;
      EXPECT_EQ(box & cv::Rect(cv::Point(), vga), box) << names[i];
      for (const cv::Rect& other : boxes) EXPECT_EQ((box & other).area(), 0) << names[i] << " at " << box;
      boxes.push_back(box);
      EXPECT_EQ(exactly(annotated, labels[i].patch), box.tl()) << names[i];  // drawn where placed, whole
    }
  }
}

// Papers are matched to faces by index. One near-white and one near-black paper force the ink to
// differ between the two labels, since a single fixed ink would fail the contrast check on one of
// them.
TEST(AnnotatedFrame, LabelPaperFollowsTheColoursGivenAndItsInkContrasts) {
  MarkedFrame marked = markedFrame(0, {{30, 60, 60, 60}, {200, 60, 60, 60}}, {"ada", "boris"});
  const std::vector<cv::Scalar> papers = {cv::Scalar(250, 250, 250), cv::Scalar(20, 20, 20)};
  std::vector<PlacedLabel> labels = placeFaceLabels(marked.faces, kFrame, papers);
  for (std::size_t i = 0; i < 2; i++) {
    cv::Mat gray;
    cv::cvtColor(labels[i].patch, gray, cv::COLOR_BGR2GRAY);
    double darkest, lightest;
    cv::minMaxLoc(gray, &darkest, &lightest);
    EXPECT_EQ(labels[i].patch.at<cv::Vec3b>(0, 0), cv::Vec3b(papers[i][0], papers[i][1], papers[i][2]));
    // The gap between the darkest and lightest gray level in the patch stands for the contrast of
    // ink and paper. On paper of level 250 the ink must be darker than 100, on level 20 lighter
    // than 170.
    EXPECT_GT(lightest - darkest, 150) << i;  // black ink on light paper, white on dark
  }
}

// Names come from outside the drawing code, so length, script and invalid bytes must not break it.
// The label is held to half the frame's width, 160 of 320 pixels here, and has to appear whole.
TEST(AnnotatedFrame, AnyNameDrawsALegibleLabelInsideTheFrame) {
  const std::string names[] = {
      std::string(2000, 'M'),                // far wider than the frame
      "\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x99",  // no Latin letters at all
      "Zo\xC3\xAB\x01\x1B[31m",              // accent and control bytes
      "\xFF\xFE\xC3",                        // not UTF-8
      "",
  };
  for (const std::string& name : names) {
    MarkedFrame marked = markedFrame(0, {{130, 90, 60, 60}}, {name});
    cv::Mat annotated = annotatedFrame(marked.frame, marked.faces);
    cv::Mat label = placeFaceLabels(marked.faces, kFrame)[0].patch;
    EXPECT_LE(label.cols, kFrame.width / 2) << printableText(name);
    EXPECT_NE(exactly(annotated, label), cv::Point(-1, -1)) << printableText(name);
    // Something is written: more than the plain label colour.
    cv::Mat ink = changedMask(label, cv::Mat(label.size(), CV_8UC3, faceColors()[0]));
    // A name that leaves no drawable text has no ink to look for, so only its size and place are
    // checked.
    if (!hersheyText(name).empty()) {
      EXPECT_GT(cv::countNonZero(ink), 10) << printableText(name);
    }
  }
}

// Gray and BGRA input is converted, so the result is 3-channel BGR in both cases and the usual
// label patch can be found in it. A 16-bit or empty frame is refused by returning an empty Mat,
// without an exception.
TEST(AnnotatedFrame, TakesGrayAndFourChannelFramesAndRefusesOthers) {
  MarkedFrame marked = markedFrame(0, {{30, 30, 60, 60}}, {"ada"});
  cv::Mat gray, bgra;
  cv::cvtColor(marked.frame, gray, cv::COLOR_BGR2GRAY);
  cv::cvtColor(marked.frame, bgra, cv::COLOR_BGR2BGRA);
  for (const cv::Mat& frame : {gray, bgra}) {
    cv::Mat annotated = annotatedFrame(frame, marked.faces);
    EXPECT_EQ(annotated.type(), CV_8UC3);
    EXPECT_NE(exactly(annotated, placeFaceLabels(marked.faces, kFrame)[0].patch), cv::Point(-1, -1));
  }
  cv::Mat deep;
  marked.frame.convertTo(deep, CV_16UC3);
  EXPECT_TRUE(annotatedFrame(deep, marked.faces).empty());
  EXPECT_TRUE(annotatedFrame(cv::Mat(), marked.faces).empty());
}

// A reported rate is kept from at least 0.5 to 1000 frames per second. Zero, negative, NaN,
// infinite and absurdly high values such as 90000 give kDefaultFps instead.
TEST(AnnotatedFrame, FrameRateFallsBackWhereTheCaptureGivesNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double reported, used;
  } cases[] = {{29.97, 29.97}, {0.5, 0.5}, {1000, 1000}, {0, kDefaultFps}, {nan, kDefaultFps},
               {-25, kDefaultFps}, {inf, kDefaultFps}, {90000, kDefaultFps}};
  for (const Case& c : cases) EXPECT_EQ(usableFps(c.reported), c.used) << c.reported;
}

// A short run through AnnotatedOutput: frames 0..9 of kFrame, faces on 2, 5 and 9.
std::vector<MarkedFrame> shortRun() {
  std::vector<MarkedFrame> run;
  for (int i = 0; i < 10; i++) {
    if (i == 2 || i == 9) {
      // The face moves with the index, x = 60 on frame 2 and x = 130 on frame 9, so a picture or
      // video frame stored under the wrong index does not compare equal.
      run.push_back(markedFrame(i, {{40 + 10 * i, 60, 60, 60}}, {"ada"}));
    } else if (i == 5) {
      run.push_back(markedFrame(i, {{20, 20, 60, 60}, {200, 120, 80, 80}}, {"boris", "none"}));
    } else {
      // Frames without faces stay in the run, which keeps the position in the vector equal to the
      // frame index and lets the tests see that a video includes them while a directory leaves
      // them out.
      run.push_back(markedFrame(i, {}, {}));
    }
  }
  return run;
}

// Needs an output that is already open. Stops at the first frame that is refused and returns that
// error; finish is called only when every frame was accepted, and its own result is returned then.
std::string addAndFinish(AnnotatedOutput& output, const std::vector<MarkedFrame>& run) {
  std::string error;
  for (std::size_t i = 0; i < run.size() && error.empty(); i++) {
    error = output.addFrame(static_cast<int>(i), run[i].frame, run[i].faces);
  }
  return error.empty() ? output.finish() : error;
}

// Takes a whole run from open to finish on an output of its own, which is destroyed on return. A
// failed open skips the frames.
std::string writeRun(const std::string& out, const std::vector<MarkedFrame>& run) {
  AnnotatedOutput output;
  std::string error = output.open(out, kFrame, 10);
  return error.empty() ? addAndFinish(output, run) : error;
}

// The codec each ending gets, in the order tried: browsers play H.264 and VP8,
// so those come first where the container takes them; MPEG-4 Part 2 only as
// the .mp4 family's last resort, and it alone says why it was written.
TEST(VideoCodecs, EachEndingTriesItsCodecsInOrder) {
  using W = cv::VideoWriter;
  const int mjpg = W::fourcc('M', 'J', 'P', 'G'), avc1 = W::fourcc('a', 'v', 'c', '1'),
            h264 = W::fourcc('H', '2', '6', '4'), x264 = W::fourcc('X', '2', '6', '4'),
            mp4v = W::fourcc('m', 'p', '4', 'v'), vp8 = W::fourcc('V', 'P', '8', '0'), vp9 = W::fourcc('V', 'P', '9', '0');
  const std::vector<int> h264Family = {avc1, h264, x264, mp4v};
  struct Case {
    // `ending` is expected as spelled in the path, while the choice of codecs ignores case:
    // RUN.MKV gives ".MKV" but the same list as ".mkv". Only the last dot of the last path
    // component counts, so "dir.mp4/run" has no ending and "run.mp4.tmp" has ".tmp".
    std::string path, ending;
    std::vector<int> fourccs;
  } cases[] = {
      {"run.avi", ".avi", {mjpg}},           {"x/RUN.MKV", ".MKV", {mjpg}},
      {"run.mp4", ".mp4", h264Family},       {"run.M4v", ".M4v", h264Family},
      {"a.b/run.mov", ".mov", h264Family},   {"run.webm", ".webm", {vp8, vp9}},
      {"run.WEBM", ".WEBM", {vp8, vp9}},     {"run.xyz", ".xyz", {}},
      {"run", "", {}},                       {"dir.mp4/run", "", {}},
      {"run.mp4.tmp", ".tmp", {}},           {"run.mpg", ".mpg", {}},
  };
  for (const Case& c : cases) {
    std::string ending;
    std::vector<VideoCodec> codecs = videoCodecsFor(c.path, ending);
    EXPECT_EQ(ending, c.ending) << c.path;
    std::vector<int> fourccs;
    for (const VideoCodec& codec : codecs) fourccs.push_back(codec.fourcc);
    EXPECT_EQ(fourccs, c.fourccs) << c.path;
    // The single-codec function must agree with the head of the list, and returns 0 where the list
    // is empty.
    EXPECT_EQ(videoCodecFor(c.path, ending), c.fourccs.empty() ? 0 : c.fourccs.front()) << c.path;
    for (std::size_t i = 0; i < codecs.size(); i++) {
      bool lastResort = codecs[i].fourcc == mp4v;
      // An empty note means the codec is written without a warning, so only the last resort may
      // carry one.
      EXPECT_EQ(codecs[i].fallbackNote.empty(), !lastResort) << c.path << " codec " << i;
      if (lastResort) {
        EXPECT_NE(codecs[i].fallbackNote.find("browsers do not"), std::string::npos);
      }
    }
  }
}

TEST(AnnotatedOutput, VideoReadsBackWithEveryFrameItsSizeRateAndLabels) {
  // Debian's OpenCV writes H.264 through FFmpeg's libx264 (or openh264) and VP8
  // through libvpx; a build without them would fall back, which the run says.
  struct Case {
    const char* name;
    const char* codec;
  } cases[] = {{"run.avi", "Motion JPEG"}, {"run.mkv", "Motion JPEG"}, {"run.mp4", "H.264"},
               {"RUN.MOV", "H.264"},       {"run.m4v", "H.264"},       {"run.webm", "VP8"}};
  for (const Case& c : cases) {
    const std::string name = c.name;
    // A directory for each case, so that the listing after finish can be compared with the one
    // expected name.
    std::string dir = makeScratchDir("AnnotatedOutput.Video." + name);
    std::string out = dir + "/" + name;
    std::vector<MarkedFrame> run = shortRun();
    AnnotatedOutput output;
    ASSERT_EQ(output.open(out, kFrame, 10), "") << name;
    EXPECT_EQ(output.codec().name, c.codec) << name;
    EXPECT_EQ(output.fallbackWarning(), "") << name;
    ASSERT_EQ(addAndFinish(output, run), "") << name;
    EXPECT_EQ(filesIn(dir), std::set<std::string>{name});  // no temporary left beside it

    cv::VideoCapture capture(out);
    ASSERT_TRUE(capture.isOpened()) << name;
    EXPECT_DOUBLE_EQ(capture.get(cv::CAP_PROP_FPS), 10) << name;
    // The codec name above is what the output claims; this reads the tag from the finished file.
    if (std::string(c.codec) == "H.264") {
      EXPECT_EQ(static_cast<int>(capture.get(cv::CAP_PROP_FOURCC)), cv::VideoWriter::fourcc('a', 'v', 'c', '1'))
          << name;
    }
    cv::Mat decoded;
    std::size_t frames = 0;
    for (; capture.read(decoded); frames++) {
      // Must come before run[frames] is read: a file with extra frames would otherwise index past
      // the end of the run.
      ASSERT_LT(frames, run.size()) << name;
      ASSERT_EQ(decoded.size(), kFrame) << name;
      const MarkedFrame& source = run[frames];
      cv::Mat expected = annotatedFrame(source.frame, source.faces);
      cv::Mat labelled = changedMask(expected, source.frame);
      // Four passes of the default 3 x 3 element widen the label areas by four pixels on each
      // side. Compression smears the label edges into their surroundings, and those pixels must
      // not count as changes outside the labels.
      cv::dilate(labelled, labelled, cv::Mat(), cv::Point(-1, -1), 4);
      // Lossy codecs: close to the annotated frame everywhere, and only the
      // labels stand out from the frame as it came.
      EXPECT_LT(meanDifference(decoded, expected, cv::Mat()), 5) << name << " frame " << frames;
      EXPECT_LT(meanDifference(decoded, source.frame, ~labelled), 5) << name << " frame " << frames;
      if (!source.faces.empty()) {
        // The lower limit shows that the labels survived encoding. Without it, a video of
        // unlabelled frames might still pass the loose comparison with the annotated frame,
        // because labels cover little of it.
        EXPECT_GT(meanDifference(decoded, source.frame, labelled), 20) << name << " frame " << frames;
      }
    }
    // The loop also ends early if decoding stops, so the count is what shows that no frame was
    // lost.
    EXPECT_EQ(frames, run.size()) << name;
  }
}

// Where the writer opens none of the better codecs, the next one is written
// with one warning line, and nothing else of the writer's reaches standard
// error; where it opens none at all, the video is an error and leaves nothing.
TEST(AnnotatedOutput, ACodecTheWriterLacksFallsBackSayingSoOrFails) {
  // A made-up code that no encoder answers to, which makes the first attempt fail whatever codecs
  // the installed OpenCV has.
  const VideoCodec missing{cv::VideoWriter::fourcc('Z', 'Z', 'Z', 'Z'), "none such", ""};
  const VideoCodec mp4v{cv::VideoWriter::fourcc('m', 'p', '4', 'v'), "MPEG-4 Part 2", "written as MPEG-4 Part 2"};
  std::string dir = makeScratchDir("AnnotatedOutput.Fallback");
  std::vector<MarkedFrame> run = shortRun();
  {
    AnnotatedOutput output;
    // Replaces the list that the path's ending would give. It has to come before open, because
    // open is where the codecs are tried and one is settled on.
    output.tryCodecs({missing, mp4v});
    testing::internal::CaptureStderr();
    std::string opened = output.open(dir + "/run.mp4", kFrame, 10);
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened, "");
    // Comparing the whole captured text, not searching in it, shows that the failed first attempt
    // printed nothing of its own.
    EXPECT_EQ(said, "Warning: " + dir + "/run.mp4: written as MPEG-4 Part 2\n");
    EXPECT_EQ(output.fallbackWarning() + "\n", said);
    EXPECT_EQ(output.codec().name, "MPEG-4 Part 2");
    ASSERT_EQ(addAndFinish(output, run), "");
    cv::VideoCapture capture(dir + "/run.mp4");
    EXPECT_EQ(static_cast<int>(capture.get(cv::CAP_PROP_FOURCC)), mp4v.fourcc);
    EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_COUNT), run.size());
  }
  AnnotatedOutput output;
  output.tryCodecs({missing});
  testing::internal::CaptureStderr();
  std::string error = output.open(dir + "/none.mp4", kFrame, 10);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(error, "Error: " + dir + "/none.mp4: the video writer cannot write this kind of video");
  // run.mp4 is left from the first half of the test; the failed output added neither a video nor a
  // temporary.
  EXPECT_EQ(filesIn(dir), std::set<std::string>{"run.mp4"});
}

TEST(AnnotatedOutput, VideoAppearsUnderItsNameOnlyWhenFinished) {
  std::string dir = makeScratchDir("AnnotatedOutput.Commit");
  std::string out = dir + "/run.avi";
  std::vector<MarkedFrame> run = shortRun();
  {
    AnnotatedOutput output;
    ASSERT_EQ(output.open(out, kFrame, 10), "");
    // Three frames and no finish: the output is destroyed at the end of this block with its video
    // incomplete.
    for (int i = 0; i < 3; i++) ASSERT_EQ(output.addFrame(i, run[i].frame, run[i].faces), "");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(filesIn(dir).size(), 1u);  // the temporary beside it
  }  // abandoned: an interrupted run
  // The destructor has removed the temporary, so an abandoned run leaves neither a partial video
  // nor a stray file.
  EXPECT_TRUE(filesIn(dir).empty());

  // The same name is still free after the abandoned run, and a complete run puts the video there.
  ASSERT_EQ(writeRun(out, run), "");
  EXPECT_TRUE(cv::VideoCapture(out).isOpened());
  EXPECT_EQ(filesIn(dir), std::set<std::string>{"run.avi"});
}

TEST(AnnotatedOutput, UnknownRateAndSizeTakeTheDefaultAndTheFirstFrame) {
  std::string dir = makeScratchDir("AnnotatedOutput.Unknown");
  std::vector<MarkedFrame> run = shortRun();
  AnnotatedOutput output;
  // An empty size and a NaN rate stand for a capture that reports neither. The rate is settled at
  // open, as the next check shows, while the size has to wait for the first frame.
  ASSERT_EQ(output.open(dir + "/run.avi", cv::Size(), std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(output.framesPerSecond(), kDefaultFps);
  for (int i = 0; i < 3; i++) ASSERT_EQ(output.addFrame(i, run[i].frame, run[i].faces), "");
  ASSERT_EQ(output.finish(), "");
  cv::VideoCapture capture(dir + "/run.avi");
  EXPECT_DOUBLE_EQ(capture.get(cv::CAP_PROP_FPS), kDefaultFps);
  EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_WIDTH), kFrame.width);
  EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_COUNT), 3);
}

// A directory target gets one PNG for each frame that has faces, named by the six-digit frame
// index. Frame 5 has two faces but gives one picture, and files already in the directory stay
// untouched.
TEST(AnnotatedOutput, DirectoryHoldsExactlyTheFramesWithFacesAsAnnotated) {
  std::string scratch = makeScratchDir("AnnotatedOutput.Pictures");
  fs::create_directory(scratch + "/existing");
  writeTextFile(scratch + "/existing/notes.txt", "keep");
  struct Case {
    std::string out, dir;
    std::set<std::string> others;
  } cases[] = {
      {scratch + "/fresh/", scratch + "/fresh", {}},  // made by open
      {scratch + "/existing", scratch + "/existing", {"notes.txt"}},
  };
  std::vector<MarkedFrame> run = shortRun();
  for (const Case& c : cases) {
    ASSERT_EQ(writeRun(c.out, run), "") << c.out;
    std::set<std::string> expected = c.others;
    expected.insert({"000002.png", "000005.png", "000009.png"});
    EXPECT_EQ(filesIn(c.dir), expected) << c.out;
    for (int i : {2, 5, 9}) {
      char name[32];
      std::snprintf(name, sizeof name, "/%06d.png", i);
      // Unchanged reading keeps the stored depth and channels, so a picture written in another
      // format is not quietly converted. PNG is lossless, which allows a difference of exactly
      // zero below.
      cv::Mat picture = cv::imread(c.dir + name, cv::IMREAD_UNCHANGED);
      cv::Mat expectedPicture = annotatedFrame(run[i].frame, run[i].faces);
      ASSERT_EQ(picture.size(), kFrame) << name;
      EXPECT_EQ(cv::countNonZero(changedMask(picture, expectedPicture)), 0) << name;
    }
  }
  EXPECT_EQ(readAll(scratch + "/existing/notes.txt"), "keep");
}

TEST(AnnotatedOutput, BadOutputsGiveOneErrorLineAndLeaveNoVideo) {
  std::string dir = makeScratchDir("AnnotatedOutput.Errors");
  writeTextFile(dir + "/plain-file", "keep");
  writeTextFile(dir + "/kept.avi", "keep");
  fs::create_directory(dir + "/taken");
  // Takes the name of frame 5's picture. The run gets past open and frame 2 before it meets this
  // file, so the error comes from addFrame.
  writeTextFile(dir + "/taken/000005.png", "keep");
  fs::create_directory(dir + "/linked");
  // A link under the name of frame 2's picture. Writing through it would overwrite plain-file,
  // whose content is checked at the end.
  fs::create_symlink(dir + "/plain-file", dir + "/linked/000002.png");
  struct Case {
    std::string out, named;  // the error names this
    // True where open itself must refuse the path, false where the fault shows only when a picture
    // is about to be written.
    bool atOpen;
  } cases[] = {
      {dir + "/run.xyz", ".xyz", true},
      {dir + "/run.mpg", ".mpg", true},
      {dir + "/run", "run", true},
      {dir + "/missing/run.avi", "missing/run.avi", true},
      {dir + "/missing/deeper/", "missing/deeper/", true},
      {dir + "/plain-file/sub/", "plain-file/sub/", true},
      {dir + "/taken/", "000005.png", false},
      {dir + "/linked", "000002.png", false},
      {dir + "/kept.avi", "kept.avi exists already", true},  // a video never replaces a file
  };
  std::vector<MarkedFrame> run = shortRun();
  for (const Case& c : cases) {
    // Taken anew for each case, so the later comparison shows what that case alone added to or
    // removed from the top directory, such as a temporary or a newly made "missing".
    std::set<std::string> before = filesIn(dir);
    AnnotatedOutput output;
    std::string opened = output.open(c.out, kFrame, 10);
    std::string error = opened.empty() ? addAndFinish(output, run) : opened;
    EXPECT_EQ(!opened.empty(), c.atOpen) << c.out;
    // rfind with position 0 matches only at the start, so this tests for the prefix.
    EXPECT_EQ(error.rfind("Error: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(filesIn(dir), before) << c.out;
    // Later calls repeat the error and write nothing.
    if (!opened.empty()) {
      EXPECT_EQ(output.addFrame(2, run[2].frame, run[2].faces), opened);
      EXPECT_EQ(output.finish(), opened);
    }
  }
  EXPECT_EQ(readAll(dir + "/plain-file"), "keep");
  EXPECT_EQ(readAll(dir + "/kept.avi"), "keep");
  EXPECT_EQ(readAll(dir + "/taken/000005.png"), "keep");
}

// A video has one frame size, fixed here at open, so a frame of another size is an error and is
// not scaled to fit. The message gives width before height.
TEST(AnnotatedOutput, FrameOfAnotherSizeStopsTheVideo) {
  std::string dir = makeScratchDir("AnnotatedOutput.Resized");
  std::vector<MarkedFrame> run = shortRun();
  AnnotatedOutput output;
  ASSERT_EQ(output.open(dir + "/run.mp4", kFrame, 10), "");
  ASSERT_EQ(output.addFrame(0, run[0].frame, run[0].faces), "");
  MarkedFrame wider = markedFrame(1, {{30, 30, 60, 60}}, {"ada"}, cv::Size(400, 240));
  std::string error = output.addFrame(1, wider.frame, wider.faces);
  EXPECT_NE(error.find("frame 1 is 400 x 240, the video is 320 x 240"), std::string::npos) << error;
  // finish must not turn the accepted frame 0 into a short video: it repeats the error from
  // addFrame.
  EXPECT_EQ(output.finish(), error);
  // `output` is still alive here, so the temporary must already be gone after the failure and
  // finish, without help from the destructor.
  EXPECT_TRUE(filesIn(dir).empty());
}
