// The annotated videos of a demo run play in a real browser (Chromium,
// headless): a page with a <video> element loads each one, plays it to its end
// and writes what it saw (the video's size and length, or the browser's
// MediaError code) into the page, which --dump-dom reads back once the
// page's virtual time has run. An MPEG-4 Part 2 file, what .mp4 used to be,
// is the control: the same page reports that the browser cannot play it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "testing/demo_clips.hpp"
#include "testing/headless_chromium.hpp"
#include "testing/run_program.hpp"

namespace {

// The video named after '#' in the page's address, played muted; the outcome
// goes into #outcome and the title.
const char* kPlayerPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>pending</title></head><body>
<video id="video" muted preload="auto"></video><p id="outcome">pending</p>
<script>
const video = document.getElementById('video');
const say = text => { document.getElementById('outcome').textContent = text; document.title = text; };
let loaded = false;
video.addEventListener('loadeddata', () => {
  loaded = video.readyState >= 2;
  video.play().catch(e => say('refused ' + e.name));
});
// Headless Chromium's virtual time may stop before 'ended' is sent: the play
// position reaching the end is what counts.
const atEnd = () => {
  if (video.currentTime < video.duration) return;
  say((loaded ? 'played ' : 'ended unloaded ') + video.videoWidth + 'x' + video.videoHeight + ' ' +
      video.duration.toFixed(1) + 's');
};
video.addEventListener('timeupdate', atEnd);
video.addEventListener('ended', atEnd);
video.addEventListener('error', () => say('error ' + (video.error ? video.error.code : 'unknown')));
video.src = decodeURIComponent(location.hash.slice(1));
</script></body></html>
)";

// What the page said of `video` (a name beside the page) in one run.
std::string pageOutcome(const std::string& chromium, const std::string& dir, const std::string& video) {
  ProgramRun dom = openInChromium(chromium, dir, "file://" + dir + "/player.html#" + video,
                                  {"--autoplay-policy=no-user-gesture-required", "--virtual-time-budget=20000",
                                   "--dump-dom"});
  if (dom.status != 0) return "chromium ended with status " + std::to_string(dom.status) + ": " + dom.err;
  std::smatch said;
  if (!std::regex_search(dom.out, said, std::regex("<p id=\"outcome\">([^<]*)</p>"))) return "no outcome: " + dom.out;
  return said[1];
}

// On a loaded machine the browser's time budget can run out while the video is
// still playing ("pending"): only that is tried again, never an error.
std::string playedInChromium(const std::string& chromium, const std::string& dir, const std::string& video) {
  std::string outcome;
  for (int attempt = 0; attempt < 3; attempt++) {
    outcome = pageOutcome(chromium, dir, video);
    if (outcome != "pending") break;
  }
  return outcome;
}

}  // namespace

TEST(AnnotatedVideoInChromium, Mp4AndWebmPlayToTheirEnd) {
  std::string chromium = chromiumPath();
  ASSERT_FALSE(chromium.empty()) << "chromium is not installed: the videos cannot be played in a browser "
                                    "(scripts/setup.sh installs it)";
  std::string dir = makeScratchDir("AnnotatedVideoInChromium");
  writeTextFile(dir + "/player.html", kPlayerPage);
  // Every third frame of the demo video at 10 frames a second: 30 frames, 3 s.
  std::string clip = demoClip(dir, 3, 10.0);
  ASSERT_FALSE(clip.empty());

  struct Case {
    std::string video, outcome;
  } cases[] = {{"named.mp4", "played 640x480 3.0s"}, {"named.webm", "played 640x480 3.0s"}};
  for (const Case& c : cases) {
    ProgramRun run = runProgram({LORVEX_BIN, "--training", kDemoTrainingList, "--video", clip, "--annotate",
                                 dir + "/" + c.video, "--progress=false"},
                                dir, {}, 600);
    ASSERT_EQ(run.status, 0) << c.video << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.video << ": no fallback warning, nothing of the writer's own";
    EXPECT_EQ(playedInChromium(chromium, dir, c.video), c.outcome) << c.video;
  }

  // The control: MPEG-4 Part 2 does not play (MEDIA_ERR_SRC_NOT_SUPPORTED).
  {
    cv::VideoCapture source(clip);
    cv::VideoWriter writer(dir + "/part2.mp4", cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 10,
                           cv::Size(640, 480));
    ASSERT_TRUE(writer.isOpened());
    for (cv::Mat frame; source.read(frame);) writer.write(frame);
  }
  EXPECT_EQ(playedInChromium(chromium, dir, "part2.mp4"), "error 4");
}
