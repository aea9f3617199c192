// Common: what both programs share where the logic is really the same. Where
// the files read at run time are found (data_files); the face detector that
// both search with, as one interface (face_detector; the detectors themselves
// and their registry are the rooms under common/detectors/); files written
// whole or not at all, never over another's file or through a link
// (safe_file); a published network's weight files read (network_weights);
// outside text made printable (printable_text); image files sized from their
// headers before any decoding (image_header); CSV fields quoted and guarded
// against spreadsheet formulas (csv_field); the ordered
// pipeline that runs work on threads and hands results on in input order
// (ordered_pipeline); one-thread numeric libraries (single_thread);
// command-line parsing with CLI11 (command_line); progress lines (progress);
// OpenCV's log kept quiet (library_log), and standard error for a moment
// (quiet_stderr); and the last resort that turns an escaping exception into
// one line (last_resort). Depends on nothing of ours.
#pragma once

#include "common/command_line.hpp"
#include "common/csv_field.hpp"
#include "common/data_files.hpp"
#include "common/face_detector.hpp"
#include "common/image_header.hpp"
#include "common/last_resort.hpp"
#include "common/library_log.hpp"
#include "common/network_weights.hpp"
#include "common/ordered_pipeline.hpp"
#include "common/printable_text.hpp"
#include "common/progress.hpp"
#include "common/quiet_stderr.hpp"
#include "common/safe_file.hpp"
#include "common/single_thread.hpp"
