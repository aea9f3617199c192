// JSON lines of a tracked run (--format jsonl with --tracks): the face records
// of jsonl_output.hpp with the face's "track" (a stranger's "stranger": K
// after it, with --strangers, and, named by track, its own answer
// "faceName"), an appearance record when a track ends
//   {"type":"appearance","track":N,"name":"NAME","start":MS,"end":MS,"firstFrame":F,
//    "lastFrame":L,"faces":K,"score":S|null,"votes":{"NAME":COUNT,...}}
// (a stranger's with "stranger": K after its name "none")
// ("votes": how many of its faces were answered so on their own), and the
// summary with per name its appearances and its time on screen in ms (the sum
// of its appearances' end - start).
//
// Ensures: every write is checked (checked_output.hpp): the first that fails
// is the error line of the call that made it, so the run stops there.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

#include "recognizer/output/jsonl_output.hpp"
#include "recognizer/video/appearances.hpp"

nlohmann::ordered_json trackedFaceRecord(const FaceResult& face);
nlohmann::ordered_json appearanceRecord(const Appearance& appearance);

// `runStart`: when the run began, for the summary's seconds; `tagged`, when
// given, turns each record into the one written (a batch adds its source).
using RecordTag = std::function<nlohmann::ordered_json(const nlohmann::ordered_json&)>;
AppearanceConsumer trackedJsonLines(std::FILE* out, std::chrono::steady_clock::time_point runStart,
                                    RecordTag tagged = {});
