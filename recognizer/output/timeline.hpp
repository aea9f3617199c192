// The per-person timeline of a tracked run (--timeline OUT.csv): a header
//   name,start_ms,end_ms,duration_ms,faces,score
// then one row per appearance, sorted by start (by track on a tie): its name
// ("none" for people the recognizer does not know), its first and last face's
// times into the video and their difference, in milliseconds (the columns say
// so, as a spreadsheet shows only the header), its face count and its pooled stranger
// score (empty without one). A name with a comma, a quote or a line break is
// quoted as CSV quotes fields, and one a spreadsheet would run as a formula
// starts with an apostrophe (common/csv_field.hpp).
//
// Ensures: written once, at the end of the run, whole or not at all, and only
// under a name that was free (or, with `replace`, in one step over the file
// there); finish returns "" or one error line. A run cut short (a signal)
// writes the appearances seen, the open ones ended where the frames stopped,
// and a last line "# cut short by SIGINT" (CSV readers that take comments skip it).
#pragma once

#include <string>
#include <vector>

#include "recognizer/output/csv_output.hpp"
#include "recognizer/video/appearances.hpp"

// `note`: "" for a whole run, else why it was cut short.
std::string timelineCsv(std::vector<Appearance> appearances, const std::string& note = "");
AppearanceConsumer timelineFile(const std::string& path, bool replace = false);
