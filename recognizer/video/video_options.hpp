// The options of the frames and how their faces are followed, defined once
// here: their usage lines, what they fill, and their checks. Tracks are also
// turned on by the outputs that follow appearances; the program joins the two.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/command_line.hpp"
#include "recognizer/video/scaled_search.hpp"
#include "recognizer/video/tracks.hpp"

// The shortest track that is an appearance when the outputs that follow
// appearances set the default (--min-track-faces).
constexpr int kAppearanceMinFaces = 3;

// Filled in two steps: the parse writes the lists and flags straight into it, then
// checkFrameOptions converts the options held as text and derives `video`, `videoGiven` and
// `tracks`. Those three, and every number here, are not to be relied on before that check has
// returned "".
struct FrameOptions {
  std::string video;                // anything cv::VideoCapture opens by name
  std::vector<std::string> videos;  // every --video, in order; several make a batch
  int camera = -1;                  // >= 0: this capture device instead of `video`
  bool videoGiven = false;          // --video or --camera was given
  std::vector<std::string> images;  // --images: still photos (files or folders) instead of a video
  SearchWidth searchWidth;          // full: the designed search of the whole frame
  long long frameMemoryMB = 0;      // 0: half of the machine's memory
  bool tracks = false;              // faces followed across frames into appearances
  // Keeps the defaults of TrackSettings for each option not given. The larger minimum,
  // kAppearanceMinFaces, is not applied by the functions here, so minFaces stays 1 without
  // --min-track-faces.
  TrackSettings trackSettings;
  bool nameByTrack = false;  // each face carries its appearance's pooled name
  bool strangers = false;    // each stranger's appearances get an id of their own, by their look
  bool fastVote = false;     // the bounded vote: the same names and votes from fewer machines
  bool fullVote = false;     // every machine asked, as designed, though options are given
  int detectEvery = 1;       // > 1: every K-th frame searched whole, its faces followed between
};

// The default overlap as the help shows it: %g prints 0.2 where std::to_string would print
// 0.200000. Sixteen characters hold the longest %g result, sign and three-digit exponent included.
inline std::string trackIouText() {
  char text[16];
  std::snprintf(text, sizeof text, "%g", kDefaultTrackIou);
  return text;
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The defaults of --track-iou and --track-gap are taken from their constants, but the
// 960 of --search-width and the 3 of --min-track-faces are written out in the text: whoever
// changes kAutoSearchWidth or kAppearanceMinFaces must change the wording too. An option added to
// addFrameOptions needs its entry here as well.
inline const std::vector<OptionDoc>& frameOptionDocs() {
  static const std::vector<OptionDoc> docs = {
      {"--video", usageLines("--video SOURCE", "a video file, an image sequence such as frames/%04d.png, or a "
                                               "stream address")},
      {"--camera", usageLines("--camera INDEX", "read capture device INDEX instead of a video")},
      {"--images", usageLines("--images PATH ...", "name the faces of still photos instead of a video: each "
                                                   "PATH a photo or a folder of them (inner folders too, in "
                                                   "sorted order); text lines \"file,name,distance\", jsonl "
                                                   "and csv with the file")},
      {"--search-width", usageLines("--search-width full|auto|W",
                                    "search faces on frames brought down to width W, then mark and cut them "
                                    "from the full frame (auto: frames wider than 960 at the larger of 960 and "
                                    "a third of their width; default full)")},
      {"--detect-every", usageLines("--detect-every K",
                                     "search the whole frame every K-th frame only, and in the frames between "
                                     "follow each face found near where it was (a face lost there: that frame "
                                     "is searched whole); default 1, every frame")},
      {"--frame-memory", usageLines("--frame-memory MB", "with several workers, use fewer when large frames and "
                                                         "their searches would not fit MB (default half of the "
                                                         "memory)")},
      {"--tracks", usageLines("--tracks", "follow faces across frames: every face gets a track, one track per "
                                          "appearance of a person (with jsonl: \"track\" per face and an "
                                          "\"appearance\" record when a track ends)")},
      {"--track-iou", usageLines("--track-iou X", "least overlap (intersection over union, 0 to 1) of a face "
                                                  "with the track's last face to continue it (default " +
                                                      trackIouText() + ")")},
      {"--track-gap", usageLines("--track-gap N", "frames a face may be missing before its track ends "
                                                  "(default " +
                                                      std::to_string(kDefaultTrackGap) + ")")},
      {"--name-by", usageLines("--name-by face|track",
                               "face: each face's own name; track: one name per appearance from the pooled "
                               "evidence of all its faces, the face's own as \"faceName\"; a name is final "
                               "when its track ends, so the lines of an open track come then (or at the end "
                               "of the run); default face, track with --report, --timeline or --sheet-by "
                               "appearance")},
      {"--min-track-faces", usageLines("--min-track-faces N",
                                       "a track of fewer than N faces is no appearance: its faces keep their "
                                       "own names, it gets no appearance record, timeline row, report bar or "
                                       "sheet row (default 1: every track is one; 3 with --report, --timeline "
                                       "or --sheet-by appearance)")},
      {"--strangers", usageLines("--strangers",
                                 "give each stranger an id of their own by how their faces look: \"stranger\": K "
                                 "in the records, stranger-K in the lines, the timeline, the report, the sheet "
                                 "and the video, one id for one person in every video of a batch (--features "
                                 "embedding; turns on --tracks, named by track)")},
      {"--fast-vote", usageLines("--fast-vote", "find each face's vote asking only the machines that can still "
                                                "change it: the same names and votes, far faster with many "
                                                "people (the default whenever any option is given)")},
      {"--full-vote", usageLines("--full-vote", "ask every pairwise machine for each face's vote, as the run "
                                                "without options does")},
  };
  return docs;
}

// Options that need a range or wording check, kept as the text typed so that the error line can
// quote it. checkFrameOptions turns each into its member of FrameOptions.
struct FrameOptionValues {
  std::string camera, searchWidth, frameMemory, trackIou, trackGap, nameBy, minTrackFaces, detectEvery;
};

// CLI11 keeps references to the members bound here and writes to them during the parse, so
// `options` and `values` must both outlive it and must not move in between.
inline void addFrameOptions(CLI::App& app, FrameOptions& options, FrameOptionValues& values) {
  // TakeAll gathers repeated uses in order instead of refusing them or keeping one: --video a.mp4
  // --video b.mp4 gives both names.
  app.add_option("--video", options.videos)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--camera", values.camera);
  app.add_option("--images", options.images)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--search-width", values.searchWidth);
  app.add_option("--frame-memory", values.frameMemory);
  app.add_option("--detect-every", values.detectEvery);
  app.add_flag("--tracks", options.tracks);
  app.add_option("--track-iou", values.trackIou);
  app.add_option("--track-gap", values.trackGap);
  app.add_option("--name-by", values.nameBy);
  app.add_option("--min-track-faces", values.minTrackFaces);
  app.add_flag("--fast-vote", options.fastVote);
  app.add_flag("--full-vote", options.fullVote);
  app.add_flag("--strangers", options.strangers);
}

// After the parse: "" or the usage error line. The tracking options turn
// tracking on.
inline std::string checkFrameOptions(const CLI::App& app, const FrameOptionValues& values, FrameOptions& options) {
  // The count, not the text, says whether an option was given, so an absent one leaves its default
  // alone. The checks return at the first problem, so their order decides which error a user with
  // several sees.
  if (app.count("--search-width")) {
    std::string error = parseSearchWidth(values.searchWidth, options.searchWidth);
    if (!error.empty()) return error;
  }
  if (app.count("--frame-memory")) {
    // parseWholeNumber fills an int while the member is a long long, hence the local. The 0 that
    // means half of the memory cannot be typed, since the least value accepted is 64.
    int megabytes = 0;
    if (!parseWholeNumber(values.frameMemory, 64, megabytes)) {
      return "Error: --frame-memory expects megabytes (at least 64), found \"" + values.frameMemory + "\"";
    }
    options.frameMemoryMB = megabytes;
  }
  // The parse runs only when the option was given, thanks to the short circuit, and then writes
  // straight into the member; the default of 1 stands otherwise.
  if (app.count("--detect-every") && !parseWholeNumber(values.detectEvery, 1, options.detectEvery)) {
    return "Error: --detect-every expects a number of frames (1, 2, ...), found \"" + values.detectEvery + "\"";
  }
  if (app.count("--video") && app.count("--camera")) return "Error: --video and --camera cannot be used together";
  if (options.fastVote && options.fullVote) return "Error: --fast-vote and --full-vote cannot be used together";
  // --video and --camera together were refused above, so at most one of them is present here and
  // the message can name it.
  if (app.count("--images") && (app.count("--video") || app.count("--camera"))) {
    return std::string("Error: --images and ") + (app.count("--video") ? "--video" : "--camera") +
           " cannot be used together";
  }
  if (app.count("--images")) {
    // Tracks follow a face from frame to frame of one video; photos stand alone.
    for (const char* option :
         {"--tracks", "--track-iou", "--track-gap", "--name-by", "--min-track-faces", "--detect-every"}) {
      // Asking for the count refuses these options even when they state the default:
      // --detect-every 1 is an error with --images, though it changes nothing for a video.
      if (app.count(option)) {
        return std::string("Error: ") + option + " follows faces through a video; --images names each photo's faces alone";
      }
    }
  }
  // Device 0 is valid, which is why -1 and not 0 stands for no camera in `camera`.
  if (app.count("--camera") && !parseWholeNumber(values.camera, 0, options.camera)) {
    return "Error: --camera expects a device number (0, 1, ...), found \"" + values.camera + "\"";
  }
  options.videoGiven = app.count("--video") || app.count("--camera");
  // The last --video wins for code that reads a single name: after a.mp4 and b.mp4, `video` is
  // b.mp4 while `videos` holds both.
  if (!options.videos.empty()) options.video = options.videos.back();
  if (app.count("--track-iou")) {
    char* end = nullptr;
    double iou = std::strtod(values.trackIou.c_str(), &end);
    // The range is written as a negated test so that "nan", which strtod accepts, is refused too:
    // every comparison with NaN is false. "0.5x" fails because `end` stops at the x. Zero is
    // excluded because a least overlap of 0 would be met even by rectangles that do not touch.
    if (values.trackIou.empty() || *end != '\0' || !(iou > 0 && iou <= 1)) {
      return "Error: --track-iou expects a number above 0 and at most 1, found \"" + values.trackIou + "\"";
    }
    options.trackSettings.minIou = iou;
  }
  // A gap of 0 is allowed and ends a track at the first frame without its face; the default of 1
  // lets a face miss one frame and still continue.
  if (app.count("--track-gap") && !parseWholeNumber(values.trackGap, 0, options.trackSettings.gap)) {
    return "Error: --track-gap expects a number of frames (0, 1, ...), found \"" + values.trackGap + "\"";
  }
  if (app.count("--name-by")) {
    if (values.nameBy != "face" && values.nameBy != "track") {
      return "Error: --name-by expects face or track, found \"" + values.nameBy + "\"";
    }
    // Both values are assigned, so "face" sets this to false explicitly. Whether --name-by was
    // given at all is known only from its count, which the --strangers check below relies on.
    options.nameByTrack = values.nameBy == "track";
  }
  if (app.count("--min-track-faces") && !parseWholeNumber(values.minTrackFaces, 1, options.trackSettings.minFaces)) {
    return "Error: --min-track-faces expects a number of faces (1, 2, ...), found \"" + values.minTrackFaces + "\"";
  }
  // Must follow the --name-by block, which sets nameByTrack. Only an explicit --name-by face is
  // refused: --strangers without --name-by passes, and nameByTrack is left false here.
  if (options.strangers && app.count("--name-by") && !options.nameByTrack) {
    return "Error: --strangers gives each appearance of a stranger one id, from all its faces: it names by track, "
           "not --name-by face";
  }
  // Comes last because it reads nameByTrack. Giving a tracking option is enough, whatever its
  // value: --track-gap 1 repeats the default and still turns tracking on. --name-by face is not in
  // the list, since naming each face by itself needs no tracks, and --tracks given with it still
  // holds.
  options.tracks = options.tracks || options.nameByTrack || options.strangers || app.count("--track-iou") ||
                   app.count("--track-gap") || app.count("--min-track-faces");
  return "";
}
