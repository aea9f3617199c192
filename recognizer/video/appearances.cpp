#include "recognizer/video/appearances.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <set>

#include <opencv2/imgcodecs.hpp>


namespace {

struct TrackState {
  Appearance appearance;
  std::unique_ptr<TrackPool> pool;  // named by track: its faces' evidence, in frame order
  double scoreSum = 0;  // of the faces' own scores, for an appearance named by its faces
  long long scored = 0;
};

// A frame whose names are not final yet.
struct Waiting {
  SearchedFrame frame;
  std::vector<unsigned char> picture;  // PNG, when kept compressed
  long long rawBytes = 0;              // of frame.frame, when kept as it is
};

class AppearanceStage {
 public:
  AppearanceStage(const AppearanceSettings& settings, const NamingRoute& route,
                  std::vector<AppearanceConsumer> outputs, AppearanceKeeping keeping)
      : settings_(settings), keeping_(std::move(keeping)), route_(route), tracker_(settings.tracks),
        outputs_(std::move(outputs)) {}

  std::string take(const SearchedFrame& searched) {
    std::vector<cv::Rect> rects;
    for (const FaceResult& face : searched.faces) rects.push_back(face.rect);
    std::vector<int> ended;
    std::vector<int> tracks = tracker_.follow(searched.stamp.index, rects, ended);
    for (int id : ended) end(id);
    if (!kept_.empty()) return kept_;
    Waiting waiting;
    SearchedFrame& kept = waiting.frame;
    kept.stamp = searched.stamp;
    if (!settings_.nameByTrack) kept.frame = searched.frame;
    if (settings_.nameByTrack && settings_.keepPictures) keepPicture(searched.frame, waiting);
    for (size_t i = 0; i < searched.faces.size(); i++) {
      FaceResult face = searched.faces[i];
      face.track = tracks[i];
      if (settings_.nameByTrack) face.crop = face.crop.clone();
      addFace(face);
      kept.faces.push_back(face);
    }
    pending_.push_back(std::move(waiting));
    if (settings_.nameByTrack &&
        searched.stamp.timeMs - pending_.front().frame.stamp.timeMs > settings_.longestWaitMs) {
      nameOpenTracksProvisionally();
    }
    std::string error = release();
    provisional_.clear();
    return error;
  }

  std::string finish() {
    for (int id : tracker_.endAll()) end(id);
    if (!kept_.empty()) return kept_;
    std::string error = release();
    for (const AppearanceConsumer& output : outputs_) {
      if (!output.finish) continue;
      std::string failed = output.finish();
      if (error.empty()) error = failed;
    }
    return error;
  }

  // The tracks end where the frames stopped, as at the end of the run; only the
  // outputs that keep what was seen are ended, marked with `note`.
  std::string cutShort(const std::string& note) {
    for (int id : tracker_.endAll()) end(id);
    std::string error = release();
    for (const AppearanceConsumer& output : outputs_) {
      if (!output.cutShort) continue;
      std::string failed = output.cutShort(note);
      if (error.empty()) error = failed;
    }
    return error;
  }

 private:
  void addFace(const FaceResult& face) {
    TrackState& state = open_[face.track];
    Appearance& a = state.appearance;
    if (a.faces == 0) {
      a.track = face.track;
      a.firstFrame = face.frameIndex;
      a.startMs = face.timeMs;
    }
    a.lastFrame = face.frameIndex;
    a.endMs = face.timeMs;
    a.faces++;
    a.faceNames[face.name]++;
    if (face.score) {
      state.scoreSum += *face.score;
      state.scored++;
    }
    if (!settings_.nameByTrack && !keeping_.looks) return;
    if (!state.pool) state.pool = route_.trackPool();
    if (face.evidence) state.pool->add(*face.evidence);
  }

  // Up to rawPictureBytes of waiting frames stay as they are; beyond, each is
  // PNG-compressed until it is handed on.
  void keepPicture(const cv::Mat& frame, Waiting& waiting) {
    const long long bytes = static_cast<long long>(frame.total() * frame.elemSize());
    // With the default 256 MiB, 291 colour frames of 640 x 480 (921,600 bytes each) stay raw and
    // the next is compressed, until a release makes room.
    if (rawBytes_ + bytes <= settings_.rawPictureBytes) {
      waiting.frame.frame = frame.clone();  // the loop may reuse the frame's memory
      waiting.rawBytes = bytes;
      rawBytes_ += bytes;
    } else if (!frame.empty()) {
      cv::imencode(".png", frame, waiting.picture, {cv::IMWRITE_PNG_COMPRESSION, 1});
    }
  }

  // The track's name becomes final.
  void end(int id) {
    auto found = open_.find(id);
    if (found == open_.end()) return;
    TrackState& state = found->second;
    Appearance& a = state.appearance;
    if (a.faces < settings_.tracks.minFaces) {
      ownAnswers_.insert(id);
    } else if (settings_.nameByTrack) {
      PooledName pooled = state.pool ? state.pool->decide() : PooledName();
      a.name = pooled.name;
      a.score = pooled.score;
    } else {
      long long most = 0;
      for (const auto& [name, count] : a.faceNames) {
        if (count > most) a.name = name, most = count;
      }
      if (state.scored > 0) a.score = state.scoreSum / static_cast<double>(state.scored);
    }
    if (!ownAnswers_.count(id) && keeping_.keep && kept_.empty()) {
      kept_ = keeping_.keep(a, state.pool ? state.pool->look() : TrackLook());
    }
    if (!ownAnswers_.count(id)) finalNames_[id] = {a.name, a.stranger};
    endedInOrder_.push_back(a);
    open_.erase(found);
  }

  // Every open track named from what it has so far, for the frames waiting now.
  void nameOpenTracksProvisionally() {
    for (const auto& [id, state] : open_) {
      if (state.appearance.faces < settings_.tracks.minFaces) {
        provisional_[id] = "";  // its faces keep their own answers, for now
      } else {
        provisional_[id] = state.pool ? state.pool->decide().name : state.appearance.name;
      }
    }
  }

  bool isFinal(const SearchedFrame& frame) const {
    if (!settings_.nameByTrack) return true;
    return std::all_of(frame.faces.begin(), frame.faces.end(), [this](const FaceResult& face) {
      return finalNames_.count(face.track) > 0 || ownAnswers_.count(face.track) > 0 ||
             provisional_.count(face.track) > 0;
    });
  }

  // Hands on, in frame order, every frame whose names are final, each ended
  // appearance as soon as the frames of all its faces have gone.
  std::string release() {
    std::string error;
    for (;;) {
      // With no frame waiting, the largest int lets every ended appearance go.
      int waiting = pending_.empty() ? std::numeric_limits<int>::max() : pending_.front().frame.stamp.index;
      // Runs before the check that may leave the loop, so appearances freed by the last frame
      // handed on still go out.
      keepFirst(error, handOnAppearances(waiting));
      if (pending_.empty() || !isFinal(pending_.front().frame)) break;
      SearchedFrame& frame = pending_.front().frame;
      if (settings_.nameByTrack) nameByTrack(frame);
      if (!pending_.front().picture.empty()) frame.frame = cv::imdecode(pending_.front().picture, cv::IMREAD_UNCHANGED);
      rawBytes_ -= pending_.front().rawBytes;
      // The output is called before keepFirst looks at the error, so the other outputs get the
      // frame even when one has failed.
      for (const AppearanceConsumer& output : outputs_) keepFirst(error, output.take(frame));
      pending_.pop_front();
    }
    return error;
  }

  // A track last seen in frame 12 waits while frame 12 is at the front and goes once 13 is. Only
  // the oldest ended track is tested, which keeps the order of ending.
  std::string handOnAppearances(int waitingFrame) {
    std::string error;
    while (!endedInOrder_.empty() && endedInOrder_.front().lastFrame < waitingFrame) {
      const Appearance& a = endedInOrder_.front();
      // The erase both forgets the short track and tells whether it was one.
      bool dropped = ownAnswers_.erase(a.track) > 0;
      for (const AppearanceConsumer& output : outputs_) {
        if (dropped && output.dropped) output.dropped(a.track);
        if (!dropped && output.ended) keepFirst(error, output.ended(a));
      }
      // The frames that needed this name have gone, so the map doesn't grow with the length of the
      // run.
      finalNames_.erase(a.track);
      endedInOrder_.pop_front();
    }
    return error;
  }

  static void keepFirst(std::string& error, const std::string& failed) {
    if (error.empty()) error = failed;
  }

  void nameByTrack(SearchedFrame& frame) const {
    for (FaceResult& face : frame.faces) {
      if (ownAnswers_.count(face.track)) continue;
      auto final = finalNames_.find(face.track);
      if (final == finalNames_.end()) {
        const std::string& name = provisional_.at(face.track);
        if (name.empty()) continue;
        face.faceName = face.name;
        face.name = name;
        face.provisional = true;
        continue;
      }
      face.faceName = face.name;
      face.name = final->second.first;
      face.stranger = final->second.second;
    }
  }

  AppearanceSettings settings_;
  AppearanceKeeping keeping_;
  const NamingRoute& route_;
  FaceTracker tracker_;
  std::vector<AppearanceConsumer> outputs_;
  std::map<int, TrackState> open_;
  std::map<int, std::pair<std::string, int>> finalNames_;  // name and stranger id of ended tracks whose frames may still wait
  std::map<int, std::string> provisional_;  // of open tracks, while the frames that waited too long go ("": own answers)
  std::string kept_;  // the first error line of keeping_.keep
  std::set<int> ownAnswers_;               // ended tracks too short to be appearances, until handed on
  std::deque<Appearance> endedInOrder_;
  std::deque<Waiting> pending_;
  long long rawBytes_ = 0;
};

}  // namespace

FrameConsumer followAppearances(const AppearanceSettings& settings, const NamingRoute& route,
                                std::vector<AppearanceConsumer> outputs, AppearanceKeeping keeping) {
  auto stage = std::make_shared<AppearanceStage>(settings, route, std::move(outputs), std::move(keeping));
  return {[stage](const SearchedFrame& searched) { return stage->take(searched); },
          [stage] { return stage->finish(); },
          [stage](const std::string& note) { return stage->cutShort(note); }};
}
