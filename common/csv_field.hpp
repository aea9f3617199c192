// One field of the CSV files both programs write (lorvex --format csv and
// --timeline, tessaly's manifest), as RFC 4180 quotes it and as a spreadsheet
// may safely open it.
//
// A spreadsheet runs a cell that starts with "=", "+", "-" or "@" as a formula
// (and one starting with a tab or a carriage return, which it drops first), so
// a name from a listing or a folder such as =HYPERLINK(...) would run there.
// Such a field is written with a leading apostrophe, which spreadsheets show
// as text and do not display (the guidance of OWASP on CSV injection). So that
// the guard reads back exactly, a field that is apostrophes before such a
// character gets one apostrophe more, and readers of these files take exactly
// one off (csvFieldRead): every text reads back as it was written.
//
// Ensures: csvFieldRead(unquoted csvField(text)) == text for every text.
#pragma once

#include <string>

// Whether `text` is apostrophes (none or more) and then a character a
// spreadsheet would start a formula with.
inline bool startsLikeAFormula(const std::string& text) {
  const std::string::size_type first = text.find_first_not_of('\'');
  return first != std::string::npos && std::string("=+-@\t\r").find(text[first]) != std::string::npos;
}

// `text` guarded against formulas, then in double quotes (each inner one
// doubled) when it holds a comma, a double quote or a line end.
inline std::string csvField(const std::string& text) {
  const std::string guarded = startsLikeAFormula(text) ? "'" + text : text;
  if (guarded.find_first_of(",\"\r\n") == std::string::npos) return guarded;
  std::string quoted = "\"";
  for (char c : guarded) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A field as read (already unquoted), the guard taken off.
inline std::string csvFieldRead(const std::string& field) {
  return !field.empty() && field[0] == '\'' && startsLikeAFormula(field) ? field.substr(1) : field;
}
