// The HTML report of a tracked run (--report OUT.html): one self-contained page
// (styles inline, every picture a data: URI, no script, nothing fetched) with
// the run's summary; a timeline with one lane per person (the people as
// people sort names, nameSortKey, then "none", the strangers' lane), one bar
// per appearance whose title gives its start, end, faces and score, and a time
// axis under the lanes (timelineTicks); per appearance
// a strip of its faces (the first, the last and evenly spaced ones between, at
// most kReportFacesPerAppearance, in one JPEG) with their times; and per known
// person the training faces beside faces named as them, one per appearance
// (at most kReportNamedFaces), so that a wrong name shows at a glance. The
// summary's names and the known people are in the lanes' order. Times are
// m:ss.s into the video, h:mm:ss.s from one hour on (videoTime), as the page
// says. Every name shown is isolated from the text around it (<bdi>, or the
// Unicode isolates in a title or an alt text), so that a right-to-left
// override in a label reorders nothing after it. Each appearance's element
// carries data-track="N" and data-name="NAME" (HTML-escaped, the name exact);
// nothing else does.
//
// Memory stays flat in the video's length: an open track keeps at most
// 2 x kReportFacesPerAppearance + 1 crops (a face every `stride` faces, the
// stride doubling as the track grows), an ended one its strip.
//
// Ensures: written once, at the end of the run, whole or not at all, and only
// under a name that was free (or, with `replace`, in one step over the file
// there); finish returns "" or one error line.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "recognizer/video/appearances.hpp"

constexpr int kReportFacesPerAppearance = 5;
constexpr int kReportNamedFaces = 12;  // per known person

struct ReportPerson {
  std::string name;
  std::vector<cv::Mat> trainingFaces;  // 8-bit, gray or BGR; none for a model that keeps none
};

// The known people as the recognizer holds them, with up to `faces` training
// faces each (a loaded model keeps none).
std::vector<ReportPerson> reportPeople(const TrainedRecognizer& recognizer, int faces = 5);

// The time axis under the lanes: ticks at whole seconds from 0:00 to the
// video's end (`lastMs`), at the first step of 1, 2, 5, 10, 15 or 30 seconds,
// 1, 2, 5, 10, 15 or 30 minutes, 1, 2, 3, 6 or 12 hours or a day (then whole
// days) that needs at most kMostTimelineTicks ticks; labelled m:ss, and
// h:mm:ss from one hour on.
constexpr int kMostTimelineTicks = 11;
struct TimelineTick {
  double ms;
  std::string label;
};
std::vector<TimelineTick> timelineTicks(double lastMs);

std::string htmlEscaped(const std::string& text);

AppearanceConsumer htmlReport(const std::string& path, std::vector<ReportPerson> people, bool replace = false);

// The report of still photos (--images --report), self-contained and written
// as the video's is: the photos and faces counted; per name (as people sort
// names, "none" last) the first kReportPhotoFaces faces named so, each with its
// photo's file name; each known person's training faces; and a table of every
// photo with the names of its faces, in the order they were named. It keeps
// a name per face and a line per photo, and at most kReportPhotoFaces crops a name.
constexpr int kReportPhotoFaces = 24;
FrameConsumer photoReport(const std::string& path, std::vector<ReportPerson> people, bool replace = false);
