// The lines and records of still photos (--images), one per face, in the order
// the photos are named:
//   text   FILE,NAME,DISTANCE         (DISTANCE the route's distance to the
//                                      nearest person, 4 decimals)
//   jsonl  {"type":"face","file":FILE,"photo":I,"rect":{...},"name":..., the
//          rest as a video's face record}, after a photo's faces
//          {"type":"photo","file":FILE,"faces":N}, and last
//          {"type":"summary","photos":P,"faces":M,"names":{...},"seconds":S}
//   csv    file,x,y,width,height,name,distance,score
// FILE is the path as listed; in text and csv FILE and NAME are quoted as
// RFC 4180 says (csvField); rects are in the photo's own pixels. A photo with
// no face found gives no text or csv line: it is said on `notes`.
//
// Ensures: every write is checked (checked_output.hpp); the csv header is
// written even when no face is found.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "recognizer/video/frame_loop.hpp"

extern const char* const kPhotoCsvHeader;  // with its line end

std::string photoTextLine(const FaceResult& face);
nlohmann::ordered_json photoFaceRecord(const FaceResult& face);

FrameConsumer photoTextLines(std::FILE* out, std::FILE* notes);
FrameConsumer photoJsonLines(std::FILE* out, std::chrono::steady_clock::time_point runStart);
FrameConsumer photoCsvLines(std::FILE* out, std::FILE* notes);
