// Batches: many videos named in one run with one trained model. The sources of
// the command line and of a video list, a shard of them (video_list); each
// video's result files in a result folder, named after the video and written
// whole, so that a rerun skips the videos already done (batch_run), as far as
// each video's completion record vouches for its files (completion_record); and
// a batch's options (batch_options). Built on output/; the command line uses it.
#pragma once

#include "recognizer/batch/batch_options.hpp"
#include "recognizer/batch/completion_record.hpp"
#include "recognizer/batch/video_list.hpp"
#include "recognizer/batch/batch_run.hpp"
