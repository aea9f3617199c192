// Appearances (--tracks): the ordered frames of the loop go through a tracker
// (tracks.hpp) before they reach the outputs that want them. Each face gets its
// track; when a track ends, its appearance (who, from when to when, how many
// faces) goes to the outputs after the frames that hold its faces.
//
// With `nameByTrack` every face carries its track's pooled name (its route's
// track pool, fed each face's evidence in frame order) and its own answer as
// `faceName`. A name is final only
// when its track ends, so a frame is handed on once every track of its faces
// has ended: with a camera, records of an open track come when the person has
// been gone for more than the gap, or at the end of the run. The frames waiting
// keep their faces' crops, and their pictures only when asked (keepPictures).
// The wait is bounded: once the oldest frame waiting is `longestWaitMs` of
// video older than the newest one, every open track is named provisionally from
// the evidence it has so far, the frames waiting go on with those names (each
// such face marked `provisional`), and the wait starts again; the track's
// final name, and its appearance, still come when it ends. So the frames held
// are at most those of that span. Without it, frames go on at
// once and an appearance is named after the most frequent of its faces' names
// (of names as frequent, the first in byte order, "none" among them).
//
// With `keep`, every appearance (name final) is handed to it with its track's
// look when its track ends; the stranger id it gives goes on the appearance
// and, named by track, on its faces.
//
// A track of fewer than `tracks.minFaces` faces (a false detection seldom
// lasts) is no appearance: its faces keep their own answers (and their track)
// and the outputs get `dropped` for it where `ended` would have come.
//
// Ensures: the outputs see the frames in frame order and each appearance once,
// in the order the tracks ended (at the end of the run, in the order they
// started); the first error line of an output stops the run.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "recognizer/naming/naming_route.hpp"
#include "recognizer/video/frame_loop.hpp"
#include "recognizer/video/tracks.hpp"

struct Appearance {
  int track = 0;
  std::string name = "none";
  double startMs = 0, endMs = 0;  // times of its first and last face
  int firstFrame = 0, lastFrame = 0;
  long long faces = 0;
  std::optional<double> score;                // the pooled stranger score, when a rule gave one
  std::map<std::string, long long> faceNames;  // its faces' own answers, counted
  int stranger = 0;                            // its stranger id (--strangers), 0 for none
};

inline std::string shownName(const Appearance& a) { return shownName(a.name, a.stranger); }

// What follows the appearances: frames (names final) and ended appearances.
// Each returns "" or an error line; `ended` and `finish` may be empty.
struct AppearanceConsumer {
  std::function<std::string(const SearchedFrame&)> take;
  std::function<std::string(const Appearance&)> ended;
  std::function<std::string()> finish;
  std::function<void(int track)> dropped = {};  // a track too short to be an appearance; may be empty
  // Ends it when the frames were cut short (frame_loop.hpp), marked with `note`; may be empty.
  std::function<std::string(const std::string& note)> cutShort = {};
};

inline AppearanceConsumer framesOnly(FrameConsumer consumer) {
  return {consumer.take, {}, consumer.finish, {}, consumer.cutShort};
}

struct AppearanceSettings {
  TrackSettings tracks;
  bool nameByTrack = false;
  // Named by track, the waiting frames keep their pictures too (for the
  // annotated video): rawPictureBytes of them as they are, the rest
  // PNG-compressed (about 10 ms a 640 x 480 frame), which gives the same pictures.
  bool keepPictures = false;
  long long rawPictureBytes = 256LL << 20;
  double longestWaitMs = 60000;  // named by track: the longest a frame waits for its tracks' names
};

// Each appearance as its track ends, with the track's look, before any output
// sees it: a gallery keeps it and may give it a stranger id, which its faces
// then carry (named by track). `keep` returns "" or an error line, which stops
// the run; it may be empty.
struct AppearanceKeeping {
  std::function<std::string(Appearance&, const TrackLook&)> keep;
  bool looks = false;  // the tracks' looks are pooled also when they are not named by track
};

// `route` outlives the run (its pools name the tracks).
FrameConsumer followAppearances(const AppearanceSettings& settings, const NamingRoute& route,
                                std::vector<AppearanceConsumer> outputs, AppearanceKeeping keeping = {});
