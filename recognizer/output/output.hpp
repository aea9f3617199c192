// Output: what a run shows its user, as consumers of the frame loop's results.
// The designed text lines (text_output); JSON and CSV records and the standard
// output they need to themselves (jsonl_output, csv_output, record_stream), every
// write checked (checked_output); appearances as records, a timeline and an HTML
// report (appearance_records, timeline, report); the pictures — the
// annotated video or PNG frames, the contact sheet, their label text
// (picture_output, annotated_video, contact_sheet, label_text); and the trade-off
// plot of the stranger rules (tradeoff_plot); and the outputs' options
// (output_options). Built on video/; every file it writes is written whole or
// not at all (common/safe_file.hpp).
#pragma once

#include "recognizer/output/text_output.hpp"
#include "recognizer/output/jsonl_output.hpp"
#include "recognizer/output/record_stream.hpp"
#include "recognizer/output/picture_output.hpp"
#include "recognizer/output/annotated_video.hpp"
#include "recognizer/output/contact_sheet.hpp"
#include "recognizer/output/label_text.hpp"
#include "recognizer/output/tradeoff_plot.hpp"
#include "recognizer/output/checked_output.hpp"
#include "recognizer/output/csv_output.hpp"
#include "recognizer/output/appearance_records.hpp"
#include "recognizer/output/timeline.hpp"
#include "recognizer/output/report.hpp"
#include "recognizer/output/output_options.hpp"
