// Video: frames in, named faces out. Where the frames come from (frame_source);
// one frame searched, marked, cut and named (frame_search); frames spread over
// workers and handed on in their order (frame_workers); the loop that feeds every
// face to the run's consumers (frame_loop) as a FaceResult (face_result). Built
// on naming; it writes nothing itself: outputs are consumers (output/).
#pragma once

#include "recognizer/video/face_result.hpp"
#include "recognizer/video/frame_source.hpp"
#include "recognizer/video/frame_search.hpp"
#include "recognizer/video/frame_workers.hpp"
#include "recognizer/video/frame_loop.hpp"
