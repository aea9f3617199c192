// Video: frames in, named faces out. Where the frames come from (frame_source);
// one frame searched, marked, cut and named (frame_search), a large frame on a
// smaller copy (scaled_search); frames spread over workers, as many as the
// frames' memory allows, and handed on in their order (frame_workers,
// frame_memory); the loop that feeds every face to the run's consumers
// (frame_loop) as a FaceResult (face_result); faces followed across frames into
// appearances (tracks, appearances); and the options of all of it
// (video_options). Built on the naming interface and the face detector's: it
// knows no route or detector by name, and writes nothing itself: outputs are
// consumers (output/).
#pragma once

#include "recognizer/video/face_result.hpp"
#include "recognizer/video/frame_source.hpp"
#include "recognizer/video/frame_search.hpp"
#include "recognizer/video/frame_workers.hpp"
#include "recognizer/video/frame_loop.hpp"
#include "recognizer/video/scaled_search.hpp"
#include "recognizer/video/frame_memory.hpp"
#include "recognizer/video/tracks.hpp"
#include "recognizer/video/appearances.hpp"
#include "recognizer/video/video_options.hpp"
