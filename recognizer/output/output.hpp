// Output: what a run shows its user, as consumers of the frame loop's results.
// The designed text lines (text_output); JSON records and the standard output
// they need to themselves (jsonl_output, record_stream); the pictures — the
// annotated video or PNG frames, the contact sheet, their label text
// (picture_output, annotated_video, contact_sheet, label_text); and the trade-off
// plot of the stranger rules (tradeoff_plot). Built on video/; every file it
// writes is written whole or not at all (common/safe_file.hpp).
#pragma once

#include "recognizer/output/text_output.hpp"
#include "recognizer/output/jsonl_output.hpp"
#include "recognizer/output/record_stream.hpp"
#include "recognizer/output/picture_output.hpp"
#include "recognizer/output/annotated_video.hpp"
#include "recognizer/output/contact_sheet.hpp"
#include "recognizer/output/label_text.hpp"
#include "recognizer/output/tradeoff_plot.hpp"
